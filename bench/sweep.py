# The engine over a grid of plans a player can set: each of simulated_run, live_run,
# simulated_distribution and live_distribution on every plan, each call in a fresh interpreter
# of its own (its time, and the growth of its peak memory, VmHWM), stopped after a time limit;
# then the worst per goal size, against the engine's bounds (a goal of at most 2,000 base
# units and a loss limit of at most 100,000: under 2 s and 1 GB; up to 10,000 base units of
# goal: under 20 s and 2 GB). It rewrites bench/sweep_results.md.
import argparse
import concurrent.futures
import json
import os
import platform
import subprocess
import sys
import time
from fractions import Fraction
from pathlib import Path

BENCH = Path(__file__).resolve().parent

BASE_UNITS = (0.01, 0.05, 0.1, 0.5, 1, 5)
BALANCES = (100, 1000, 10000)
GOAL_SHARES = (Fraction(1, 20), Fraction(1, 5), Fraction(1))
LOSS_SHARES = (Fraction(1, 2), Fraction(1))
FUNCTIONS = ("simulated_run", "live_run", "simulated_distribution", "live_distribution")
# The live functions are also run at a la partage table.
LIVE = ("live_run", "live_distribution")
# (largest goal in base units, seconds, MiB): the bounds, the first that a plan's goal fits.
BOUNDS = ((2000, 2.0, 1024), (10000, 20.0, 2048))
MAX_LOSS_UNITS = 100_000

CHILD = r"""
import json, re, sys, time
import amber_ladder_odds as odds
def peak():
    with open('/proc/self/status') as status:
        return int(re.search(r'VmHWM:\s+(\d+)', status.read()).group(1))
name, amounts, partage = json.loads(sys.argv[1])
call = getattr(odds, name)
kwargs = {"la_partage": True} if partage else {}
before = peak()
start = time.perf_counter()
result = call(*amounts, **kwargs)
elapsed = time.perf_counter() - start
print(json.dumps({"seconds": elapsed, "kib": peak() - before}))
"""


def amount(value):
    """A grid amount as a player types it: an int when whole."""
    value = Fraction(value)
    return int(value) if value.denominator == 1 else float(value)


def plans():
    """(base unit, balance, goal, loss limit) of the grid, with the goal and the loss limit
    in base units."""
    for unit in BASE_UNITS:
        for balance in BALANCES:
            for goal_share in GOAL_SHARES:
                for loss_share in LOSS_SHARES:
                    goal, loss = amount(balance * goal_share), amount(balance * loss_share)
                    yield (unit, balance, goal, loss), round(goal / unit), round(loss / unit)


def measure(name, amounts, partage, limit):
    """One call in a fresh interpreter: {"seconds", "kib"}, or {"stopped": limit}, or
    {"error": text}."""
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, json.dumps([name, amounts, partage])],
                              capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return {"stopped": limit}
    if done.returncode != 0:
        return {"error": done.stderr.strip().splitlines()[-1] if done.stderr else "failed"}
    return json.loads(done.stdout)


def cell(found):
    if "stopped" in found:
        return f"> {found['stopped']:g} s"
    if "error" in found:
        return "refused"
    return f"{found['seconds']:.3g} s, {found['kib'] / 1024:.0f} MiB"


def bound_of(goal_units, loss_units):
    """The bound a plan must meet: (seconds, MiB), or None beyond the bounds."""
    if loss_units > MAX_LOSS_UNITS:
        return None
    for most, seconds, mib in BOUNDS:
        if goal_units <= most:
            return seconds, mib
    return None


def meets(found, bound):
    if bound is None or "error" in found:
        return None
    if "stopped" in found:
        return False
    return found["seconds"] < bound[0] and found["kib"] / 1024 < bound[1]


def parse_cell(text):
    """A cell of an earlier results file as measure() found it, and whether it was over."""
    over = text.endswith(" **over**")
    text = text.removesuffix(" **over**")
    if text.startswith("> "):
        return {"stopped": float(text[2:-2])}, over
    if text == "refused":
        return {"error": "refused"}, over
    seconds, mib = text.split(", ")
    return {"seconds": float(seconds.removesuffix(" s")),
            "kib": float(mib.removesuffix(" MiB")) * 1024}, over


def earlier(path, columns):
    """The calls of an earlier results file: {(amounts, column): (found, over)}."""
    found = {}
    for line in path.read_text().splitlines():
        if not line.startswith("| ("):
            continue
        cells = [c.strip() for c in line.strip("|").split(" | ")]
        if len(cells) != 3 + len(columns):
            continue  # a row of the table of the slowest calls
        amounts = tuple(json.loads("[" + cells[0][1:-1] + "]"))
        for column, text in zip(columns, cells[3:]):
            found[(amounts, column)] = parse_cell(text)
    return found


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--limit", type=float, default=60.0,
                   help="seconds after which a call is stopped (default: %(default)s)")
    p.add_argument("--jobs", type=int, default=1,
                   help="calls measured at once; more than 1 loads the machine and the times "
                        "with it (default: %(default)s)")
    p.add_argument("--out", type=Path, default=BENCH / "sweep_results.md")
    p.add_argument("--rerun-over", action="store_true",
                   help="measure again only the calls that --out marks over their bound, and "
                        "keep every other call's figures from it")
    p.add_argument("--rerun-function", choices=[f"{name}{' (la partage)' if partage else ''}"
                                                for name in FUNCTIONS
                                                for partage in ((False, True) if name in LIVE
                                                                else (False,))],
                   help="with --rerun-over: measure again every call of this function too "
                        "(after a change to it), e.g. 'live_distribution (la partage)'")
    args = p.parse_args()
    columns = [(name, partage) for name in FUNCTIONS
               for partage in ((False, True) if name in LIVE else (False,))]
    kept = earlier(args.out, columns) if args.rerun_over else {}
    tasks = []
    for amounts, goal_units, loss_units in plans():
        for name in FUNCTIONS:
            for partage in ((False, True) if name in LIVE else (False,)):
                tasks.append((amounts, goal_units, loss_units, name, partage))
    again = args.rerun_function

    def named(t):
        return f"{t[3]}{' (la partage)' if t[4] else ''}" == again

    rerun = [t for t in tasks if not args.rerun_over or named(t)
             or kept.get((tuple(t[0]), (t[3], t[4])), (None, True))[1]]
    started = time.time()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        measured = dict(zip(map(id, rerun), pool.map(
            lambda t: measure(t[3], list(t[0]), t[4], args.limit), rerun)))
    results = [measured[id(t)] if id(t) in measured else kept[(tuple(t[0]), (t[3], t[4]))][0]
               for t in tasks]
    by_plan = {}
    for (amounts, goal_units, loss_units, name, partage), found in zip(tasks, results):
        by_plan.setdefault((amounts, goal_units, loss_units), {})[(name, partage)] = found
    heads = [f"`{name}`{' (la partage)' if partage else ''}" for name, partage in columns]
    lines = ["# The engine over a grid of plans", "",
             f"{platform.python_implementation()} {platform.python_version()}, "
             f"{os.cpu_count()} cores, each call in a fresh interpreter, stopped after "
             f"{args.limit:g} s, {args.jobs} at a time; {time.time() - started:.0f} s in all"
             + (f" (the {len(rerun)} calls over their bound in the run before"
                + (f" or of `{again.split()[0]}`{again[len(again.split()[0]):]}"
                   if again else "")
                + " measured again, the others' figures kept)" if args.rerun_over else "") + ". "
             "Time of the call, and the growth of the interpreter's peak memory (VmHWM) over it, "
             "the result included. A bound: a goal of at most 2,000 base units and a loss limit "
             "of at most 100,000, under 2 s and 1 GiB; a goal of up to 10,000 base units, under "
             "20 s and 2 GiB.", "",
             "| plan (base unit, balance, goal, loss limit) | goal, loss (base units) | bound | "
             + " | ".join(heads) + " |",
             "| --- | ---: | --- | " + " | ".join("---:" for _ in heads) + " |"]
    worst = {}
    for (amounts, goal_units, loss_units), found in by_plan.items():
        bound = bound_of(goal_units, loss_units)
        marks = []
        for column in columns:
            ok = meets(found[column], bound)
            marks.append(cell(found[column]) + ("" if ok is None else "" if ok else " **over**"))
            if bound is not None and "error" not in found[column]:
                key = (bound, column)
                seconds = found[column].get("seconds", float("inf"))
                if key not in worst or seconds > worst[key][0]:
                    worst[key] = (seconds, amounts, found[column])
        shown = "beyond" if bound is None else f"{bound[0]:g} s, {bound[1]} MiB"
        lines.append(f"| {tuple(amounts)} | {goal_units}, {loss_units} | {shown} | "
                     + " | ".join(marks) + " |")
    lines += ["", "The slowest call within each bound:", "",
              "| bound | function | plan | found | met |", "| --- | --- | --- | --- | --- |"]
    for (bound, column), (_, amounts, found) in sorted(worst.items(), key=lambda kv: kv[0]):
        name, partage = column
        lines.append(f"| {bound[0]:g} s, {bound[1]} MiB | `{name}`"
                     f"{' (la partage)' if partage else ''} | {tuple(amounts)} | {cell(found)} | "
                     f"{'yes' if meets(found, bound) else 'no'} |")
    args.out.write_text("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
