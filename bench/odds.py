# The speed of the exact odds, side by side with the estimate they replace: simulated_run
# against Amber_Ladder_Percentage (10000 runs on a C-level spin source) on the benchmark's
# plans and on a long float plan whose balances split most; live_run for a goal of 100 base
# units, beside the same sessions replayed balance by balance; and how the engine's memory
# grows with the number of balances alive at once; search_pick_odds over 10 candidates, and
# its memory at many runs; simulated_distribution beside simulated_run; simulated_run, live_run
# and live_distribution beside a build of the package at an earlier commit (what the figures
# added since cost); the planner's functions (needed_max_loss and largest_goal beside
# live_run, flat_run, series_distribution, best_plans).
import argparse
import contextlib
import gc
import hashlib
import importlib.util
import io
import itertools
import json
import math
import os
import platform
import random
import shutil
import signal
import statistics
import subprocess
import sys
import time
import types
from pathlib import Path

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
if str(ROOT / "host") not in sys.path:
    sys.path.insert(0, str(ROOT / "host"))

import Amber_Ladder  # noqa: E402
import amber_ladder_odds as odds  # noqa: E402
from amber_ladder_odds import _engine  # noqa: E402

SEED = 20240517
# (name, (base_unit, initial_balance, goal, max_loss)): the speed benchmark's plans with int
# and float amounts, and the long float plan.
PLANS = [
    ("int", (5, 1000, 100, 300)),
    ("float", (0.35, 250.75, 7.15, 40.45)),
    ("mixed", (2, 500.25, 40, 150)),
    ("long goal", (1, 10000, 200, 250)),
    ("long float", (0.01, 1000, 20, 1000)),
]
# live_run for a goal of 100 base units: (name, amounts, table maximum, la partage).
LIVE_PLANS = [
    ("int, 100 units", (1, 1000, 100, 500), 2000, False),
    ("float, 100 units", (0.1, 100, 10, 50), 200, False),
    ("float, 100 units, la partage", (0.35, 250.75, 35, 100), 500, True),
    ("int, 100 units, la partage", (1, 1000, 100, 500), 2000, True),
]
# live_run from a state mid-session of the same plans (name -> LiveState fields): sitting out
# after three lost stakes, or ready on rung 2 after two.
LIVE_STATES = {
    "int, 100 units": (993, 3, True, 4),
    "float, 100 units": (99.3, 2, True, 0.4),
    "float, 100 units, la partage": (249.7, 2, False, 0.7),
    "int, 100 units, la partage": (997, 2, False, 2),
}
# live_distribution for the int and the la partage session of LIVE_PLANS, with its target (ms).
DISTRIBUTION_TARGETS_MS = {"int, 100 units": 10.0, "float, 100 units, la partage": 100.0}
TARGET_RATIO = 1000.0
TARGET_LIVE_MS = 10.0
# search_pick_odds: the main job's plan (balance 200, goal 20, loss limit 100) with the ten
# candidates 0.1 to 1.0, at the host's 10000 runs; its memory at these runs.
SEARCH_PLAN = ([k / 10 for k in range(1, 11)], 200, 20, 100)
SEARCH_MEMORY_RUNS = (10**4, 10**7)
TARGET_SEARCH_MS = 50.0
# simulated_distribution beside simulated_run: within DIST_RATIO times it on the int plans,
# under DIST_LONG_MS on the long float plan.
DIST_PLANS = [name for name, _ in PLANS if name != "float"]
DIST_RATIO = 20.0
DIST_LONG_MS = 2000.0
DIST_BUDGET_S = 10.0  # a call still going after this is stopped (as Ctrl-C stops it)
# simulated_run, live_run and live_distribution beside the package built at this commit, the
# last before each run's total staked (expected_staked) and each session's chance of "Won" by
# spins (won_spins, won_within): together they may cost at most BEFORE_RATIO times the calls
# without them.
BEFORE_COMMIT = "95870f7"
BEFORE_RATIO = 1.2


# The planner: its plans (name, (base_unit, initial_balance, goal, max_loss), table maximum,
# la partage): the main job's and the la partage session of LIVE_PLANS.
PLANNER_PLANS = [
    ("main job", (1, 200, 20, 100), math.inf, False),
    ("float", (0.1, 100, 10, 50), 200, False),
    ("float, la partage", (0.35, 250.75, 35, 100), 500, True),
]
# needed_max_loss and largest_goal for this chance of "Won": within SEARCH_CALLS live_run calls
# of the same plan.
PLANNER_CHANCE = 0.75
SEARCH_CALLS = 30
# series_distribution of SERIES_SESSIONS sessions, without a bankroll and with ten loss limits
# behind them: under these ms.
SERIES_SESSIONS = 100
SERIES_TARGETS_MS = {"main job": 50.0, "float, la partage": 2000.0}
# best_plans over the main job's grid: base units 0.1 to 1.0, goals 5 to 100, loss limits 10
# to 200, from the balance 200; under BEST_PLANS_MS.
BEST_PLANS_GRID = (200, [k / 10 for k in range(1, 11)], [5 * k for k in range(1, 21)],
                   [10 * k for k in range(1, 21)])
BEST_PLANS_MS = 1000.0


def best_ns(call, repeat):
    """The fastest of `repeat` calls, in ns."""
    best = None
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter_ns()
        call()
        elapsed = time.perf_counter_ns() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def mean_ns(call, repeat=5, budget_ns=200_000_000):
    """ns per call of back-to-back calls filling about 0.2 s, the best of `repeat` such
    rounds: for calls of microseconds, where one call alone measures the timer and a cold
    cache more than the call."""
    once = best_ns(call, 3)
    count = max(1, min(100_000, budget_ns // max(once, 1)))
    best = None
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter_ns()
        for _ in range(count):
            call()
        elapsed = (time.perf_counter_ns() - start) / count
        best = elapsed if best is None else min(best, elapsed)
    return best


def side_by_side_ns(first, second, rounds=7, budget_ns=100_000_000):
    """Two calls timed in turns, each round back-to-back calls of each filling about 0.1 s:
    the best ns per call of each, and the median of the rounds' ratios second / first. On a
    machine whose speed drifts from second to second, a ratio of one round's two timings,
    taken a moment apart, holds where two bests taken apart do not."""
    counts = [max(1, min(100_000, budget_ns // max(best_ns(call, 3), 1)))
              for call in (first, second)]
    bests, ratios = [None, None], []
    for _ in range(rounds):
        took = []
        for i, call in enumerate((first, second)):
            gc.collect()
            start = time.perf_counter_ns()
            for _ in range(counts[i]):
                call()
            took.append((time.perf_counter_ns() - start) / counts[i])
            bests[i] = took[i] if bests[i] is None else min(bests[i], took[i])
        ratios.append(took[1] / took[0])
    return bests[0], bests[1], statistics.median(ratios)


def estimate_call(amounts):
    rng = random.Random(SEED)
    numbers = [rng.randrange(37) for _ in range(10007)]
    wheel = types.ModuleType("Percentages")

    def call():
        wheel.spin_wheel = itertools.cycle(numbers).__next__
        Amber_Ladder.Percentages = wheel
        with contextlib.redirect_stdout(io.StringIO()):  # the estimate's waiting line
            return Amber_Ladder.Amber_Ladder_Percentage(*amounts)

    return call


def peak_memory(amounts):
    """The most balances one level held during a simulated_run, and its time in ms."""
    start = time.perf_counter_ns()
    found = odds.simulated_run(*amounts)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    return found.walk.peak, elapsed


def fresh_peak_kib(call):
    """How much a fresh interpreter's peak memory grows while it evaluates `call`, an expression
    on the package `odds`, in KiB. Read as VmHWM, the high-water mark of the interpreter's own
    memory: ru_maxrss carries over the parent's peak through fork and exec, so that in this
    benchmark, grown by the calls before, it showed no growth at all."""
    code = (
        "import re, amber_ladder_odds as odds\n"
        "def peak():\n"
        "    with open('/proc/self/status') as status:\n"
        "        return int(re.search(r'VmHWM:\\s+(\\d+)', status.read()).group(1))\n"
        "before = peak()\n"
        f"{call}\n"
        "print(peak() - before)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                         text=True).stdout
    return int(out)


def search_peak_kib(runs):
    """How much a fresh interpreter's peak memory grows while it computes the pick odds of
    SEARCH_PLAN's candidates at `runs` runs, in KiB."""
    return fresh_peak_kib(f"odds.search_pick_odds(*{SEARCH_PLAN!r}, runs={runs})")


def search_rows():
    """search_pick_odds on SEARCH_PLAN: ms per call, of which the engine's sum over the
    counts (from the candidates' successes), and the peak memory's growth by runs."""
    candidates, *amounts = SEARCH_PLAN
    call_ns = mean_ns(lambda: odds.search_pick_odds(candidates, *amounts))
    successes = [odds.simulated_run(c, *amounts).success for c in candidates]
    sum_ns = mean_ns(lambda: _engine.search_pick_odds(successes, 10000))
    chances = odds.search_pick_odds(candidates, *amounts)
    best = max(range(len(candidates)), key=chances.__getitem__)
    growth = [(runs, search_peak_kib(runs)) for runs in SEARCH_MEMORY_RUNS]
    return call_ns / 1e6, sum_ns / 1e6, (candidates[best], chances[best]), growth


def package_at(commit):
    """The package amber_ladder_odds built at `commit` of this repository, imported as
    amber_ladder_odds_before; built once into bench/_build (by the commit's full hash) with the
    environment's build tools, or None where the repository does not hold the commit."""
    found = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--verify", "-q",
                            f"{commit}^{{commit}}"], capture_output=True, text=True)
    if found.returncode != 0:
        return None
    full = found.stdout.strip()
    key = hashlib.sha256((full + sys.version).encode()).hexdigest()[:16]
    folder = BENCH / "_build" / f"before-{key}"
    if not (folder / "amber_ladder_odds" / "__init__.py").is_file():
        print(f"== building the package at {commit} into {folder}", flush=True)
        work = folder.with_name(folder.name + f".tmp{os.getpid()}")
        shutil.rmtree(work, ignore_errors=True)
        (work / "src").mkdir(parents=True)
        archive = subprocess.run(["git", "-C", str(ROOT), "archive", full], check=True,
                                 capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", str(work / "src")], input=archive, check=True)
        subprocess.run([sys.executable, "-m", "pip", "install", "--quiet",
                        "--disable-pip-version-check", "--no-build-isolation", "--no-deps",
                        "--target", str(work / "site"), str(work / "src")], check=True,
                       env=dict(os.environ, SKBUILD_BUILD_DIR=str(work / "build")))
        shutil.rmtree(folder, ignore_errors=True)
        (work / "site").rename(folder)
        shutil.rmtree(work)
    name = "amber_ladder_odds_before"
    package = folder / "amber_ladder_odds"
    spec = importlib.util.spec_from_file_location(name, package / "__init__.py",
                                                  submodule_search_locations=[str(package)])
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


def before_after_rows(before):
    """simulated_run on PLANS, live_run on LIVE_PLANS and live_distribution on the plans of
    DISTRIBUTION_TARGETS_MS, each with the package `before` and with this one, in turns: (call,
    name, ms before, ms now, the median ratio now / before). The distribution's call now reads
    its chance of "Won" within its median spin count too."""
    rows = []
    for name, amounts in PLANS:
        was, now, ratio = side_by_side_ns(lambda a=amounts: before.simulated_run(*a),
                                          lambda a=amounts: odds.simulated_run(*a))
        rows.append(("simulated_run", name, was / 1e6, now / 1e6, ratio))
    for name, amounts, maximum, partage in LIVE_PLANS:
        options = {"table_maximum": maximum, "la_partage": partage}
        was, now, ratio = side_by_side_ns(
            lambda a=amounts, o=options: before.live_run(*a, **o),
            lambda a=amounts, o=options: odds.live_run(*a, **o).expected_staked)
        rows.append(("live_run", name, was / 1e6, now / 1e6, ratio))
    for name, amounts, maximum, partage in LIVE_PLANS:
        if name not in DISTRIBUTION_TARGETS_MS:
            continue
        options = {"table_maximum": maximum, "la_partage": partage}
        median = odds.live_distribution(*amounts, **options).spins.quantile(0.5)

        was, now, ratio = side_by_side_ns(
            lambda a=amounts, o=options: before.live_distribution(*a, **o),
            lambda a=amounts, o=options, n=median: odds.live_distribution(*a, **o).won_within(n))
        rows.append(("live_distribution", name, was / 1e6, now / 1e6, ratio))
    return rows


class _OverBudget(Exception):
    pass


def within_budget(call):
    """call() in ns, or None when it was stopped after DIST_BUDGET_S seconds: the engine polls
    for signals, so an alarm's handler stops it as Ctrl-C would."""
    def stop(signum, frame):
        raise _OverBudget

    previous = signal.signal(signal.SIGALRM, stop)
    signal.setitimer(signal.ITIMER_REAL, DIST_BUDGET_S)
    try:
        start = time.perf_counter_ns()
        call()
        return time.perf_counter_ns() - start
    except _OverBudget:
        return None
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def simulated_distribution_rows():
    """simulated_distribution on DIST_PLANS: (name, amounts, ms or None when stopped,
    simulated_run's ms, the ratio of the two timed side by side, the most paths alive at one
    spin, final balances listed, spin counts listed, the walk, the peak memory's growth in a
    fresh interpreter in KiB, the KiB the returned arrays hold)."""
    rows = []
    for name, amounts in PLANS:
        if name not in DIST_PLANS:
            continue
        once = within_budget(lambda a=amounts: odds.simulated_distribution(*a))
        if once is None:
            run_ns = mean_ns(lambda a=amounts: odds.simulated_run(*a))
            rows.append((name, amounts, None, run_ns / 1e6, None, None, None, None, None, None,
                         None))
            continue
        run_ns, ns, ratio = side_by_side_ns(lambda a=amounts: odds.simulated_run(*a),
                                            lambda a=amounts: odds.simulated_distribution(*a))
        spread = odds.simulated_distribution(*amounts)
        walk = {"cells": "grid", "levels": "by levels", "classes": "by classes"}.get(
            spread.walk.name, "by balances")
        returned = sum(d.values.nbytes + d.probabilities.nbytes
                       for d in (spread.final_balance, spread.spins))
        rows.append((name, amounts, ns / 1e6, run_ns / 1e6, ratio, spread.walk.peak,
                     len(spread.final_balance.values), len(spread.spins.values), walk,
                     fresh_peak_kib(f"odds.simulated_distribution(*{amounts!r})"),
                     returned / 1024))
    return rows


def planner_rows():
    """The planner's rows: (markdown lines, checks, lines printed)."""
    from amber_ladder_odds import _planner

    lines, checks, said = [], [], []
    probes = []
    counted = _planner._won

    def counting(*args):
        probes.append(args)
        return counted(*args)

    search_rows, flat_rows, series_rows = [], [], []

    def one_plan(name, unit, balance, goal, limit, maximum, partage):
        options = dict(table_maximum=maximum, la_partage=partage)
        run_ns = mean_ns(lambda: odds.live_run(unit, balance, goal, limit, **options))
        for what, call in (
            ("needed_max_loss",
             lambda: odds.needed_max_loss(unit, balance, goal, PLANNER_CHANCE, **options)),
            ("largest_goal",
             lambda: odds.largest_goal(unit, balance, limit, PLANNER_CHANCE, **options)),
        ):
            _planner._won = counting
            try:
                probes.clear()
                found = call()
                calls = len(probes)
            finally:
                _planner._won = counted
            ns = best_ns(call, 5)
            ratio = ns / run_ns
            search_rows.append((what, name, found, calls, ns / 1e6, run_ns / 1e6, ratio))
            said.append(f"{what} {name:18} {found!r:>8} in {calls} live_run calls: "
                        f"{ns / 1e6:8.3f} ms, {ratio:.1f} times live_run")
            checks.append((f"{what} <= {SEARCH_CALLS} live_run calls ({name})", ratio,
                           ratio <= SEARCH_CALLS))
        flat_ns = mean_ns(lambda: odds.flat_run(unit, balance, goal, limit, la_partage=partage))
        flat_rows.append((name, flat_ns / 1e6, run_ns / 1e6))
        said.append(f"flat_run {name:18} {flat_ns / 1e6:8.3f} ms "
                    f"(live_run {run_ns / 1e6:.3f} ms)")
        if name not in SERIES_TARGETS_MS:
            return
        for bankroll in (None, 10 * limit):
            code = (f"odds.series_distribution(*{(unit, balance, goal, limit)!r}, "
                    f"{SERIES_SESSIONS}, bankroll={bankroll!r}, table_maximum={maximum!r}, "
                    f"la_partage={partage!r})")
            ns = best_ns(lambda b=bankroll: odds.series_distribution(
                unit, balance, goal, limit, SERIES_SESSIONS, bankroll=b, **options), 3)
            series = odds.series_distribution(unit, balance, goal, limit, SERIES_SESSIONS,
                                              bankroll=bankroll, **options)
            spread = series.total
            kib = fresh_peak_kib(code.replace("inf", "float('inf')"))
            series_rows.append((name, bankroll, ns / 1e6, len(spread.values),
                                spread.values[-1] - spread.values[0], series.ruined, kib))
            said.append(f"series_distribution {name:18} bankroll {bankroll!r}: "
                        f"{ns / 1e6:8.1f} ms, {len(spread.values)} totals, ruined "
                        f"{series.ruined:.4f}, peak memory +{kib} KiB")
            target = SERIES_TARGETS_MS[name]
            with_it = "no bankroll" if bankroll is None else f"bankroll {bankroll}"
            checks.append((f"series_distribution of {SERIES_SESSIONS} < {target:g} ms ({name}, "
                           f"{with_it})", ns / 1e6, ns / 1e6 < target))
    for name, (unit, balance, goal, limit), maximum, partage in PLANNER_PLANS:
        one_plan(name, unit, balance, goal, limit, maximum, partage)
    grid_ns = best_ns(lambda: odds.best_plans(*BEST_PLANS_GRID), 3)
    frontier = odds.best_plans(*BEST_PLANS_GRID)
    plans = len(BEST_PLANS_GRID[1]) * len(BEST_PLANS_GRID[2]) * len(BEST_PLANS_GRID[3])
    said.append(f"best_plans over {plans} plans: {grid_ns / 1e6:.1f} ms, {len(frontier)} on the "
                "frontier")
    checks.append((f"best_plans < {BEST_PLANS_MS:g} ms ({plans} plans)", grid_ns / 1e6,
                   grid_ns / 1e6 < BEST_PLANS_MS))
    lines += ["", f"`needed_max_loss` and `largest_goal` for a chance of \"Won\" of "
              f"{PLANNER_CHANCE:g} beside `live_run` of the same plan (best of 5; `live_run` back "
              "to back for about 0.2 s): each step tried is one `live_run`, of a loss limit or "
              "goal that may cost more or less than the plan's:", "",
              "| function | plan | answer | live_run calls | ms | live_run (ms) | ratio |",
              "| --- | --- | ---: | ---: | ---: | ---: | ---: |"]
    lines += [f"| {w} | {n} | {f!r} | {c} | {ms:.3f} | {r:.3f} | {x:.1f} |"
              for w, n, f, c, ms, r, x in search_rows]
    lines += ["", "`flat_run`, the flat baseline solved over its staked balances, beside "
              "`live_run` (each back to back for about 0.2 s):", "",
              "| plan | flat_run (ms) | live_run (ms) |", "| --- | ---: | ---: |"]
    lines += [f"| {n} | {f:.3f} | {r:.3f} |" for n, f, r in flat_rows]
    lines += ["", f"`series_distribution` of {SERIES_SESSIONS} sessions, without a bankroll and "
              "with ten loss limits behind them (best of 3): the totals listed, their span in "
              "amounts, and the peak memory's growth of a fresh interpreter (VmHWM) over one "
              "call, the session's distribution and the lists returned included:", "",
              "| plan | bankroll | ms | totals listed | span | ruined | peak memory growth (KiB) |",
              "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
    lines += [f"| {n} | {b} | {ms:.1f} | {v} | {w:g} | {r:.4f} | {k} |"
              for n, b, ms, v, w, r, k in series_rows]
    lines += ["", f"`best_plans` over the main job's grid ({len(BEST_PLANS_GRID[1])} base units, "
              f"{len(BEST_PLANS_GRID[2])} goals, {len(BEST_PLANS_GRID[3])} loss limits from the "
              f"balance {BEST_PLANS_GRID[0]}; best of 3): {grid_ns / 1e6:.1f} ms, "
              f"{len(frontier)} plans on the frontier."]
    return lines, checks, said


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repeat", type=int, default=5,
                        help="rounds per plan, each timing the estimate and simulated_run")
    parser.add_argument("--markdown", type=Path, default=BENCH / "odds_results.md")
    parser.add_argument("--before", default=BEFORE_COMMIT, metavar="COMMIT",
                        help="the commit whose package simulated_run, live_run and "
                        f"live_distribution are timed beside (default {BEFORE_COMMIT}; '' leaves "
                        "them out)")
    args = parser.parse_args()
    where = (f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores; "
             f"Python {platform.python_version()}")
    saved = Amber_Ladder.Percentages
    rows, checks = [], []
    try:
        for name, amounts in PLANS:
            exact, estimate, ratio = side_by_side_ns(lambda a=amounts: odds.simulated_run(*a),
                                                     estimate_call(amounts), rounds=args.repeat)
            found = odds.simulated_run(*amounts)
            rows.append((name, amounts, estimate / 1e6, exact / 1e6, ratio, found.success))
            print(f"{name:12} {str(amounts):28} estimate {estimate / 1e6:10.2f} ms  "
                  f"exact {exact / 1e6:9.4f} ms  ratio {ratio:9.0f}  success {found.success:.6f}",
                  flush=True)
            checks.append((f"estimate / simulated_run >= {TARGET_RATIO:g} ({name})", ratio,
                           ratio >= TARGET_RATIO))
    finally:
        Amber_Ladder.Percentages = saved
    live_rows, state_rows, live_dist_rows = [], [], []
    for name, amounts, maximum, partage in LIVE_PLANS:
        ns = mean_ns(lambda a=amounts, m=maximum, p=partage:
                     odds.live_run(*a, table_maximum=m, la_partage=p))
        walk = odds.live_run(*amounts, table_maximum=maximum, la_partage=partage).walk.name
        # The same session replayed balance by balance, for comparison.
        replayed = best_ns(lambda a=amounts, m=maximum, p=partage:
                           _engine.live_run(*a, m, p, replay=True), 3)
        live_rows.append((name, amounts, maximum, partage, ns / 1e6, walk, replayed / 1e6))
        print(f"live {name:30} {ns / 1e6:8.3f} ms ({walk}; "
              f"replayed {replayed / 1e6:8.3f} ms)")
        checks.append((f"live_run < {TARGET_LIVE_MS:g} ms ({name})", ns / 1e6,
                       ns / 1e6 < TARGET_LIVE_MS))
        state = LIVE_STATES[name]
        ns = mean_ns(lambda a=amounts, m=maximum, p=partage, s=state:
                     odds.live_run(*a, table_maximum=m, la_partage=p, state=s))
        walk = odds.live_run(*amounts, table_maximum=maximum, la_partage=partage,
                             state=state).walk.name
        state_rows.append((name, state, ns / 1e6, walk, live_rows[-1][4]))
        print(f"live {name:30} {ns / 1e6:8.3f} ms from {state} ({walk})")
        if name in DISTRIBUTION_TARGETS_MS:
            target = DISTRIBUTION_TARGETS_MS[name]
            ns = best_ns(lambda a=amounts, m=maximum, p=partage:
                         _engine.live_distribution(*a, m, p), 5)
            spread = _engine.live_distribution(*amounts, maximum, partage)
            walk, peak = spread[-1][:2]
            live_dist_rows.append((name, ns / 1e6, walk, len(spread[2][0]), len(spread[5]),
                                   peak, live_rows[-1][4]))
            print(f"live_distribution {name:30} {ns / 1e6:8.3f} ms "
                  f"({walk}; {len(spread[2][0])} final balances, "
                  f"{len(spread[5])} spin counts, at most {peak} states at once)")
            checks.append((f"live_distribution < {target:g} ms ({name})", ns / 1e6,
                           ns / 1e6 < target))
    memory = []
    for goal in (5, 10, 20, 50, 100, 200):
        amounts = (0.01, 1000, goal, 1000)
        held, ms = peak_memory(amounts)
        memory.append((amounts, held, ms))
        print(f"memory {amounts}: at most {held} balances in one level "
              f"({held * 8 / 1024:.0f} KiB of weights), {ms:.1f} ms")
    search_ms, search_sum_ms, (best, chance), growth = search_rows()
    print(f"search_pick_odds, 10 candidates, 10000 runs: {search_ms:.3f} ms "
          f"(the sum over the counts {search_sum_ms:.3f} ms); most often picked {best} "
          f"({chance:.4f}); peak memory grows by "
          + ", ".join(f"{kib} KiB at {runs} runs" for runs, kib in growth))
    checks.append((f"search_pick_odds < {TARGET_SEARCH_MS:g} ms (10 candidates, 10000 runs)",
                   search_ms, search_ms < TARGET_SEARCH_MS))
    dist_rows = simulated_distribution_rows()
    for name, amounts, ms, run_ms, ratio, peak, balances, spins, walk, kib, held in dist_rows:
        if ms is None:
            print(f"simulated_distribution {name:12} stopped after {DIST_BUDGET_S:g} s "
                  f"(simulated_run {run_ms:8.4f} ms)")
        else:
            print(f"simulated_distribution {name:12} {ms:9.3f} ms (simulated_run {run_ms:8.4f} "
                  f"ms, x{ratio:.1f}; {walk}); {peak} paths alive at most, {balances} "
                  f"final balances, {spins} spin counts; peak memory +{kib} KiB, "
                  f"{held:.0f} KiB returned")
        if name == "long float":
            shown = DIST_BUDGET_S * 1000 if ms is None else ms
            checks.append((f"simulated_distribution < {DIST_LONG_MS:g} ms ({name})", shown,
                           ms is not None and ms < DIST_LONG_MS))
        else:
            ratio = math.inf if ms is None else ratio
            checks.append((f"simulated_distribution / simulated_run <= {DIST_RATIO:g} ({name})",
                           ratio, ratio <= DIST_RATIO))
    before = package_at(args.before) if args.before else None
    if args.before and before is None:
        print(f"before/after left out: the repository does not hold {args.before}")
    before_rows = before_after_rows(before) if before else []
    for call, name, was, now, ratio in before_rows:
        print(f"{call} {name:30} {was:9.4f} ms at {args.before}, {now:9.4f} ms now "
              f"(x{ratio:.3f})")
        checks.append((f"{call} now / at {args.before} <= {BEFORE_RATIO:g} ({name})", ratio,
                       ratio <= BEFORE_RATIO))
    planner_lines, planner_checks, said = planner_rows()
    print("\n".join(said))
    checks += planner_checks
    print("\nTargets:")
    for text, value, ok in checks:
        print(f"  {'PASS' if ok else 'FAIL'}  {text} = {value:.2f}")
    lines = [
        "# Exact odds: benchmark results", "", f"Machine: {where}.", "",
        "`simulated_run` against `Amber_Ladder_Percentage` (10000 simulated runs, spins from "
        "`itertools.cycle(numbers).__next__`, a C-level source), the two in turns for "
        f"{args.repeat} rounds, each calling one back to back for about 0.1 s (at least once): "
        "the best of each, and the median of the rounds' ratios; `live_run` per call, back to "
        "back for about 0.2 s, best of 5 such rounds.", "",
        "| plan | amounts | estimate (ms) | simulated_run (ms) | ratio | exact success |",
        "| --- | --- | ---: | ---: | ---: | ---: |",
    ]
    lines += [f"| {n} | {a} | {e:.2f} | {x:.4f} | {r:.0f} | {s:.6f} |"
              for n, a, e, x, r, s in rows]
    lines += ["", "`live_run`, a goal of 100 base units:", "",
              "| plan | amounts | table maximum | la partage | walk | ms | replayed (ms) |",
              "| --- | --- | ---: | --- | --- | ---: | ---: |"]
    lines += [f"| {n} | {a} | {m} | {'yes' if p else 'no'} | {d} "
              f"| {ms:.3f} | {r:.3f} |" for n, a, m, p, ms, d, r in live_rows]
    lines += ["", "`live_run` from a state mid-session of the same plans:", "",
              "| plan | state | walk | ms | from the start (ms) |",
              "| --- | --- | --- | ---: | ---: |"]
    lines += [f"| {n} | {s} | {d} | {ms:.3f} | {st:.3f} |"
              for n, s, ms, d, st in state_rows]
    lines += ["", "`live_distribution` (final balances and spin counts, tail at most 1e-12) of "
              "the same plans, best of 5:", "",
              "| plan | walk | ms | final balances | spin counts | states at once (at "
              "most) | live_run (ms) |", "| --- | --- | ---: | ---: | ---: | ---: | ---: |"]
    lines += [f"| {n} | {d} | {ms:.3f} | {b} | {c} | {p} | {r:.3f} |"
              for n, ms, d, b, c, p, r in live_dist_rows]
    lines += ["", "Memory of the long float plan by goal: the most balances one level held "
              "(dense slots and single balances; a slot is one double of weight), and the time "
              "of one computation:", "",
              "| amounts | balances in one level | weights (KiB) | ms |",
              "| --- | ---: | ---: | ---: |"]
    lines += [f"| {a} | {held} | {held * 8 / 1024:.0f} | {ms:.1f} |" for a, held, ms in memory]
    lines += ["", "`search_pick_odds`: the chance that the host's search picks each candidate, "
              f"for the plan {tuple(SEARCH_PLAN[1:])} with the candidates 0.1 to 1.0, at "
              "10000 runs per estimate; the peak memory's growth (VmHWM of a fresh "
              "interpreter) while it computes at many more runs:", "",
              "| candidates | runs | ms per call | of which the sum over the counts (ms) "
              "| most often picked | peak memory growth (KiB) |",
              "| ---: | ---: | ---: | ---: | ---: | --- |",
              f"| {len(SEARCH_PLAN[0])} | 10000 | {search_ms:.3f} | {search_sum_ms:.3f} "
              f"| {best} ({chance:.4f}) | "
              + ", ".join(f"{kib} at {runs} runs" for runs, kib in growth) + " |"]
    lines += ["", "`simulated_distribution` beside `simulated_run` (each per call, back to back "
              "for about 0.1 s, the two in turns for 7 rounds: the best of each, and the median "
              "of the rounds' ratios): the paths alive at one spin (cells by "
              "level and rung, walked by levels) bound its memory beside the distributions it "
              "returns; the peak memory's growth is a fresh interpreter's (VmHWM) over one "
              "call, the arrays returned included; those arrays (values and probabilities, "
              "16 bytes a value, handed over from the engine without a copy) hold what is "
              "returned:", "",
              "| plan | amounts | walk | simulated_distribution (ms) | simulated_run (ms) "
              "| ratio | paths alive at most | final balances | spin counts | peak memory growth "
              "(KiB) | returned (KiB) |",
              "| --- | --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
    lines += [f"| {n} | {a} | {w} | {ms:.3f} | {r:.4f} | {x:.1f} | {p} | {b} | {c} | {k} "
              f"| {h:.0f} |"
              if ms is not None else
              f"| {n} | {a} | by balances | stopped after {DIST_BUDGET_S:g} s | {r:.4f} | | | | "
              "| | |" for n, a, ms, r, x, p, b, c, w, k, h in dist_rows]
    if before_rows:
        lines += ["", f"`simulated_run`, `live_run` and `live_distribution` beside the package "
                  f"at {args.before} (before `expected_staked` and the chance of \"Won\" by "
                  "spins), the two in turns for 7 rounds, each back to back for about 0.1 s: "
                  "the best of each, and the median of the rounds' ratios; now, "
                  "`live_distribution` also reads `won_within` at its median spin count:", "",
                  f"| call | plan | at {args.before} (ms) | now (ms) | ratio |",
                  "| --- | --- | ---: | ---: | ---: |"]
        lines += [f"| `{c}` | {n} | {w:.4f} | {x:.4f} | {r:.3f} |"
                  for c, n, w, x, r in before_rows]
    lines += planner_lines
    lines += ["", "Targets:", ""]
    lines += [f"- {'PASS' if ok else 'FAIL'}: {text} = {value:.2f}" for text, value, ok in checks]
    args.markdown.write_text("\n".join(lines) + "\n")
    print(f"Markdown table written to {args.markdown}")
    print(json.dumps({"targets_met": sum(ok for *_, ok in checks), "targets": len(checks)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
