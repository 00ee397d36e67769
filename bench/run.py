# The speed benchmark of the success estimate and the base-unit search: ns per spin of the bare
# spin loop, the extension module, the plain-Python baseline and that baseline compiled with
# Cython, on the same spins; then the module's allocations and the search's own overhead.
import argparse
import collections
import contextlib
import gc
import hashlib
import importlib.util
import itertools
import os
import platform
import random
import shutil
import subprocess
import sys
import time
import types
from decimal import Decimal
from pathlib import Path

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
for folder in (ROOT / "host", BENCH):
    if str(folder) not in sys.path:
        sys.path.insert(0, str(folder))

import Amber_Ladder  # noqa: E402
import baseline  # noqa: E402

SEED = 20240517
WHEEL = 37          # a European wheel: 0..36
CYCLE_LENGTH = 10007

# (name, amounts as (base_unit, initial_balance, goal, max_loss), what the amounts are)
CASES = [
    ("int", (5, 1000, 100, 300), "int"),
    ("float", (0.35, 250.75, 7.15, 40.45), "float"),
    ("mixed", (2, 500.25, 40, 150), "mixed"),
    ("long goal", (1, 10000, 200, 250), "int"),
    ("Decimal", (Decimal("0.50"), Decimal("200.00"), Decimal("10.00"), Decimal("30.00")),
     "Decimal"),
]

# Amounts for the allocation check: int and float, a short and a long goal (goal / unit >= 200).
ALLOCATION_CASES = [
    ("int, short goal", (5, 1000, 100, 300)),
    ("int, long goal", (1, 10000, 200, 250)),
    ("float, short goal", (0.35, 250.75, 7.15, 40.45)),
    ("float, long goal", (0.5, 10000.25, 125.0, 500.5)),
]
# For comparison: an estimate whose runs make no spin at all (the goal is already reached).
ALLOCATION_REFERENCE = ("no spin (goal 0)", (5, 1000, 0, 300))
ALLOCATION_LIMIT = 4  # blocks: "a few", whatever the goal

# The search: a host that offers these candidates for every table; 500 does not fit the goal.
SEARCH_CANDIDATES = [1, 2, 5, 500]
SEARCH_AMOUNTS = (1000, 20, 100)  # initial_balance, goal, max_loss
SEARCH_NOISE_MS = 1.0             # the constant: a fixed allowance for timer noise, plus...
SEARCH_NOISE_SHARE = 0.02         # ...this share of the estimates' time

TARGETS_C_FLOOR = {"int": 1.25, "float": 1.4, "mixed": 1.4}
TARGET_PYTHON_OVER_PROJECT = 4.0
TARGET_CYTHON_OVER_PROJECT = 1.5
TARGET_PYTHON_SOURCE = 1.3


class Sink:
    """A console that swallows the estimate's waiting line without allocating for it."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


SINK = Sink()


# ---------------------------------------------------------------------------------------------
# Spin sources: each call of a maker starts the same sequence of spins afresh.

def wheel_numbers():
    rng = random.Random(SEED)
    numbers = [rng.randrange(WHEEL) for _ in range(CYCLE_LENGTH)]
    assert len(set(numbers)) == WHEEL, "the fixed draws must cover the whole wheel"
    return numbers


NUMBERS = wheel_numbers()


def c_source():
    """A spin source in C: the fixed draws, over and over."""
    return itertools.cycle(NUMBERS).__next__


def python_source():
    """A spin source in Python, drawing like the host's wheel."""
    rng = random.Random(SEED)

    def spin_wheel():
        return rng.randrange(37)

    return spin_wheel


SOURCES = [("C-level", c_source), ("Python", python_source)]


def host_wheel(spin):
    """A `Percentages` module whose spin_wheel is `spin`."""
    module = types.ModuleType("Percentages")
    module.spin_wheel = spin
    return module


def counted(spin):
    """`spin` wrapped so that its calls are counted in `wrapper.calls`."""
    def wrapper():
        wrapper.calls += 1
        return spin()

    wrapper.calls = 0
    return wrapper


# ---------------------------------------------------------------------------------------------
# The Cython build of the baseline, cached under bench/_build by source and tool versions.

def cython_baseline():
    import Cython

    source = (BENCH / "baseline.py").read_bytes()
    key = hashlib.sha256(source + Cython.__version__.encode() + sys.version.encode()).hexdigest()
    folder = BENCH / "_build" / f"cython-{key[:16]}"
    name = "baseline_cython"
    built = sorted(folder.glob(f"{name}.*.so")) if folder.is_dir() else []
    if not built:
        print(f"== compiling the baseline with Cython {Cython.__version__} into {folder}",
              flush=True)
        work = folder.with_name(folder.name + f".tmp{os.getpid()}")
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        (work / f"{name}.py").write_bytes(source)
        subprocess.run([sys.executable, "-m", "Cython.Build.Cythonize", "-i", "-3", "-q",
                        f"{name}.py"], cwd=work, check=True)
        shutil.rmtree(folder, ignore_errors=True)
        work.rename(folder)
        built = sorted(folder.glob(f"{name}.*.so"))
    spec = importlib.util.spec_from_file_location(name, built[0])
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    assert not hasattr(module, "__code__") and module.__file__.endswith(".so")
    return module


# ---------------------------------------------------------------------------------------------
# Measurement

def timed(call):
    """(ns, result) of one call, with the console line swallowed."""
    gc.collect()
    with contextlib.redirect_stdout(SINK):
        start = time.perf_counter_ns()
        result = call()
        stop = time.perf_counter_ns()
    return stop - start, result


def estimate_with(module, amounts, spin):
    module.Percentages = host_wheel(spin)
    return lambda: module.Amber_Ladder_Percentage(*amounts)


def floor_with(spins, spin):
    return lambda: collections.deque(itertools.islice(iter(spin, None), spins), 0)


def count_spins(module, amounts, make_source):
    spin = counted(make_source())
    _, result = timed(estimate_with(module, amounts, spin))
    return spin.calls, result


def measure(plan, contenders, repeat):
    """Best ns per spin of the floor and each contender, for every (amounts, source) of `plan`.

    The spins are counted first, through the module and through the baseline, and must agree.
    Then each round measures every entry once, so that the repetitions of one entry are spread
    over the whole benchmark and a passing burst of load on the machine spoils only one of them.
    """
    spins, expected = [], []
    for amounts, make_source in plan:
        count, result = count_spins(Amber_Ladder, amounts, make_source)
        baseline_count, _ = count_spins(baseline, amounts, make_source)
        if count != baseline_count:
            raise SystemExit(f"spin counts differ for {amounts}: module {count}, "
                             f"baseline {baseline_count}")
        spins.append(count)
        expected.append(result)
    names = ["floor"] + list(contenders)
    best = [dict.fromkeys(names, float("inf")) for _ in plan]
    results = [{} for _ in plan]
    for rep in range(repeat):
        for i, (amounts, make_source) in enumerate(plan):
            # A rotating order, so that no contender always runs first or last.
            shift = (rep + i) % len(names)
            for name in names[shift:] + names[:shift]:
                spin = make_source()
                call = (floor_with(spins[i], spin) if name == "floor"
                        else estimate_with(contenders[name], amounts, spin))
                ns, result = timed(call)
                best[i][name] = min(best[i][name], ns)
                if name != "floor":
                    results[i][name] = result
        print(f"  round {rep + 1} of {repeat} done", file=sys.stderr, flush=True)
    per_spin = [{name: ns / n for name, ns in b.items()} for b, n in zip(best, spins)]
    return spins, per_spin, expected, results


def allocation_delta(amounts):
    """Blocks held after a whole estimate (after a warm-up) minus those held before it."""
    Amber_Ladder.Percentages = host_wheel(c_source())
    with contextlib.redirect_stdout(SINK):
        Amber_Ladder.Amber_Ladder_Percentage(*amounts)
        gc.collect()
        gc.disable()
        try:
            before = sys.getallocatedblocks()
            Amber_Ladder.Amber_Ladder_Percentage(*amounts)
            after = sys.getallocatedblocks()
        finally:
            gc.enable()
    return after - before


def search_overhead(repeat):
    """Best time of the search and the sum of the best times of its estimates run one by one."""
    initial_balance, goal, max_loss = SEARCH_AMOUNTS
    pilot = types.ModuleType("Wheel_Pilot")
    pilot.get_base_units = lambda casino, table, currency: list(SEARCH_CANDIDATES)
    Amber_Ladder.Wheel_Pilot = pilot
    fitting = [c for c in SEARCH_CANDIDATES if c <= goal and c <= initial_balance and c <= max_loss]
    best_search = float("inf")
    best_estimate = dict.fromkeys(fitting, float("inf"))
    for _ in range(repeat):
        Amber_Ladder.Percentages = host_wheel(c_source())
        ns, found = timed(lambda: Amber_Ladder.Amber_Ladder_Optimal_Base_Unit(
            "casino", "table", "EUR", initial_balance, goal, max_loss))
        best_search = min(best_search, ns)
        # The same spins: one source running on through the candidates in their order.
        Amber_Ladder.Percentages = host_wheel(c_source())
        scores = []
        for candidate in SEARCH_CANDIDATES:
            if candidate in fitting:
                ns, score = timed(lambda unit=candidate: Amber_Ladder.Amber_Ladder_Percentage(
                    unit, initial_balance, goal, max_loss))
                best_estimate[candidate] = min(best_estimate[candidate], ns)
            else:
                score = 0.0
            scores.append(score)
        best = max(scores)
        if found != (SEARCH_CANDIDATES[scores.index(best)], best):
            raise SystemExit(f"the search returned {found}, its estimates give {scores}")
    return best_search, sum(best_estimate.values()), len(fitting)


# ---------------------------------------------------------------------------------------------
# Report

def machine():
    model = "unknown CPU"
    with contextlib.suppress(OSError):
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    import Cython
    cores = os.cpu_count()
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else cores
    load = " / ".join(f"{x:.2f}" for x in os.getloadavg())
    return (f"{model}, {cores} cores ({usable} usable), {platform.system()} "
            f"{platform.machine()}; Python {platform.python_version()} "
            f"({platform.python_implementation()}), Cython {Cython.__version__}; "
            f"load average {load}")


def ratio(a, b):
    return a / b if b else float("inf")


def main():
    parser = argparse.ArgumentParser(
        description="Cost per spin of the success estimate, side by side with its baselines.")
    parser.add_argument("--repeat", type=int, default=5,
                        help="measurements per contender and case; the best is kept (default 5)")
    parser.add_argument("--markdown", type=Path, default=BENCH / "results.md",
                        help="where the Markdown table goes (default bench/results.md)")
    args = parser.parse_args()

    started = time.perf_counter()
    where = machine()
    print(f"Machine: {where}", flush=True)
    contenders = {"project": Amber_Ladder, "Python": baseline, "Cython": cython_baseline()}
    print(f"Spins: {CYCLE_LENGTH} fixed draws (seed {SEED}) cycled in C, or a Python function "
          f"drawing randrange(37) from random.Random({SEED}); best of {args.repeat}.",
          flush=True)

    plan = [(amounts, make_source) for _, amounts, _ in CASES for _, make_source in SOURCES]
    labels = [(case, kind, source) for case, _, kind in CASES for source, _ in SOURCES]
    spins, per_spin, expected, results = measure(plan, contenders, args.repeat)

    header = ["case", "source", "spins", "floor ns", "project ns", "Python ns", "Cython ns",
              "project/floor", "Python/project", "Cython/project"]
    widths = [10, 8, 10, 9, 11, 10, 10, 14, 15, 15]
    print("\n" + "  ".join(h.rjust(w) for h, w in zip(header, widths)))
    rows, checks, agree = [], [], True
    for (case, kind, source), count, ns, want, got in zip(labels, spins, per_spin, expected,
                                                          results):
        if any(result != want for result in got.values()):
            agree = False
            print(f"  results differ for {case}, {source}: {want} vs {got}")
        row = {
            "case": case, "kind": kind, "source": source, "spins": count, **ns,
            "project/floor": ratio(ns["project"], ns["floor"]),
            "Python/project": ratio(ns["Python"], ns["project"]),
            "Cython/project": ratio(ns["Cython"], ns["project"]),
        }
        rows.append(row)
        cells = [case, source, str(count)] + [
            f"{row[k]:.1f}" for k in ("floor", "project", "Python", "Cython")] + [
            f"{row[k]:.2f}" for k in ("project/floor", "Python/project", "Cython/project")]
        print("  ".join(c.rjust(w) for c, w in zip(cells, widths)))

    for row in rows:
        label = f"{row['case']}, {row['source']} source"
        if row["source"] == "C-level" and row["kind"] in TARGETS_C_FLOOR:
            limit = TARGETS_C_FLOOR[row["kind"]]
            checks.append((f"project/floor <= {limit} ({label})",
                           row["project/floor"], row["project/floor"] <= limit))
        if row["source"] == "C-level" and row["kind"] in ("int", "float"):
            checks.append((f"Python/project >= {TARGET_PYTHON_OVER_PROJECT} ({label})",
                           row["Python/project"],
                           row["Python/project"] >= TARGET_PYTHON_OVER_PROJECT))
            checks.append((f"Cython/project >= {TARGET_CYTHON_OVER_PROJECT} ({label})",
                           row["Cython/project"],
                           row["Cython/project"] >= TARGET_CYTHON_OVER_PROJECT))
        if row["source"] == "Python":
            checks.append((f"Python/project >= {TARGET_PYTHON_SOURCE} ({label})",
                           row["Python/project"],
                           row["Python/project"] >= TARGET_PYTHON_SOURCE))

    print("\nAllocated blocks after a whole estimate minus before it (after a warm-up):")
    allocations = []
    for label, amounts in ALLOCATION_CASES:
        delta = allocation_delta(amounts)
        allocations.append((label, amounts, delta))
        print(f"  {label:18} {str(amounts):34} {delta:+d}")
        checks.append((f"allocated blocks moved by <= {ALLOCATION_LIMIT} ({label})", delta,
                       abs(delta) <= ALLOCATION_LIMIT))
    label, amounts = ALLOCATION_REFERENCE
    delta = allocation_delta(amounts)
    allocations.append((label, amounts, delta))
    print(f"  {label:18} {str(amounts):34} {delta:+d}  (for comparison)")

    # A search costs about a tenth of a second here: more repetitions cost little.
    search_ns, sum_ns, estimates = search_overhead(3 * args.repeat)
    difference_ms = (search_ns - sum_ns) / 1e6
    allowance_ms = SEARCH_NOISE_MS + SEARCH_NOISE_SHARE * sum_ns / 1e6
    search_line = (f"search over {SEARCH_CANDIDATES} ({estimates} fit): {search_ns / 1e6:.1f} ms; "
                   f"its {estimates} estimates one by one: {sum_ns / 1e6:.1f} ms; "
                   f"difference {difference_ms:+.2f} ms")
    print(f"\nBase-unit {search_line}")
    checks.append((f"search - sum of estimates <= {SEARCH_NOISE_MS:g} ms + "
                   f"{SEARCH_NOISE_SHARE:.0%} of it (noise allowance {allowance_ms:.2f} ms)",
                   difference_ms, difference_ms <= allowance_ms))
    checks.append(("every contender returns the same percentage on the same spins",
                   None, agree))

    print("\nTargets:")
    for text, value, ok in checks:
        shown = "" if value is None else (f" = {value:+d}" if isinstance(value, int)
                                          else f" = {value:.2f}")
        print(f"  {'PASS' if ok else 'FAIL'}  {text}{shown}")
    elapsed = time.perf_counter() - started
    print(f"\n{sum(ok for *_, ok in checks)} of {len(checks)} targets met; "
          f"benchmark took {elapsed:.0f} s; load average at the end "
          f"{' / '.join(f'{x:.2f}' for x in os.getloadavg())}")

    write_markdown(args.markdown, where, args.repeat, rows, allocations, search_line, checks)
    print(f"Markdown table written to {args.markdown}")
    return 0 if agree else 1


def write_markdown(path, where, repeat, rows, allocations, search_line, checks):
    lines = [
        "# Benchmark results",
        "",
        f"Machine: {where}.",
        "",
        f"ns per spin, best of {repeat}; the same spins for every column. Floor: a C loop that "
        "only calls the spin source as often as the estimate does. Sources: "
        f"`itertools.cycle(numbers).__next__` over {CYCLE_LENGTH} fixed draws (C-level), or a "
        "Python function calling `random.Random(seed).randrange(37)` (Python).",
        "",
        "| case | source | spins | floor | project | Python | Cython | project/floor "
        "| Python/project | Cython/project |",
        "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |",
    ]
    for r in rows:
        lines.append(
            f"| {r['case']} | {r['source']} | {r['spins']} | {r['floor']:.1f} | "
            f"{r['project']:.1f} | {r['Python']:.1f} | {r['Cython']:.1f} | "
            f"{r['project/floor']:.2f} | {r['Python/project']:.2f} | {r['Cython/project']:.2f} |")
    lines += ["", "Allocated blocks after a whole estimate minus before it:", "",
              "| amounts | blocks |", "| --- | ---: |"]
    lines += [f"| {label} | {delta:+d} |" for label, _, delta in allocations]
    lines += ["", f"Base-unit {search_line}.", "", "Targets:", ""]
    for text, value, ok in checks:
        shown = "" if value is None else (f" = {value:+d}" if isinstance(value, int)
                                          else f" = {value:.2f}")
        lines.append(f"- {'PASS' if ok else 'FAIL'}: {text}{shown}")
    path.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
