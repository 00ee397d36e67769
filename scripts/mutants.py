"""One-token mutants of the engine's rules and of each walk's choice test, run against the odds
tests.

Each row of MUTANTS names a file, a text found exactly once in it, its replacement and why the
change matters. For each mutant the file is changed in place while the engine is rebuilt
through the kept build folder (the environment's `build/`, where a one-file change rebuilds in
seconds) and while the odds tests run with `-x` under a timeout (the engine's native checks
compile the sources themselves), then written back byte for byte, however the run ends; where
it is killed outright, the next run writes it back first. The rebuilt module goes into a copy
of the installed package in a scratch folder, put first on PYTHONPATH, so the environment
itself is never changed. A row is caught (a test failed,
crashed or ran out of time), not caught, did not build, or its text was not found (or not
unique). The run refuses to start while any file of the table differs from git's HEAD, and at
its end rebuilds the engine from the restored sources.

    .venv/bin/python scripts/mutants.py            # every mutant, then bench/mutants_results.md
    .venv/bin/python scripts/mutants.py --list     # the table and whether each text is found
    .venv/bin/python scripts/mutants.py --only NAME [--only NAME ...]

Needs the environment that `bash scripts/test.sh` makes (.venv and its build folder).
"""

from __future__ import annotations

import argparse
import contextlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

# What the scripts share stands beside them: their folder on the path however they are loaded
# (run as a script it is already there; loaded from its file by the tests it is not).
if str(Path(__file__).resolve().parent) not in sys.path:
    sys.path.insert(0, str(Path(__file__).resolve().parent))
from script_run import Refused, run_to_status, terminate_as_interrupt, write_atomically

ROOT = Path(__file__).resolve().parent.parent
ENGINE = "odds/engine/"
RULES = ENGINE + "rules.h"
SIM_SPREAD = ENGINE + "simulated/distribution.cpp"
SIM_RUN = ENGINE + "simulated/run.cpp"
LIVE_RUN = ENGINE + "live/run.cpp"
LIVE_SPREAD = ENGINE + "live/distribution.cpp"
STRIP = ENGINE + "live/strip.h"
LADDER = ENGINE + "live/ladder.h"
SPREAD_CENTS = ENGINE + "live/spread_cents.cpp"


@dataclass(frozen=True)
class Mutant:
    name: str
    file: str
    old: str
    new: str
    reason: str
    # Why the mutant cannot change a result, where it is equivalent (the run still reports
    # whether the suite caught it).
    equivalent: str = ""


M = Mutant
MUTANTS: tuple[Mutant, ...] = (
    # -- rules.h: both runs
    M("moves-on-direction", RULES, "return rising ? less(from, won)",
      "return !rising ? less(from, won)",
      "a won climb moves on in the other direction: every rising run refused"),
    M("less-double", RULES, "inline auto less(const D& a, const D& b) {\n    return a < b;",
      "inline auto less(const D& a, const D& b) {\n    return a <= b;",
      "the fast paths' strict order becomes <=: a run on its target plays on"),
    # -- rules.h: the simulated run
    M("at-least-double", RULES, "inline auto at_least(const D& a, const D& b) {\n    return a >= b;",
      "inline auto at_least(const D& a, const D& b) {\n    return a > b;",
      "the fast paths' >= becomes >: a stake down to the floor exactly is refused"),
    M("at-least-num", RULES, "inline bool at_least(const Num& a, const Num& b) { return ge(a, b); }",
      "inline bool at_least(const Num& a, const Num& b) { return lt(b, a); }",
      "the exact >= becomes >: the replay's floor and target move by one value"),
    M("bottom-unrounded", RULES, "{ return round2(base_unit); }", "{ return base_unit; }",
      "the bottom stake keeps the base unit's third decimal"),
    M("stake-tripled", RULES, "inline Num stake_above(const Num& stake) { return twice(stake); }",
      "inline Num stake_above(const Num& stake) { return add(stake, twice(stake)); }",
      "a rung's factor: the stake after a lost one tripled"),
    M("never-spins-one", RULES, "return eq(bottom, Num::integer(0));",
      "return eq(bottom, Num::integer(1));",
      "a bottom stake of 1 taken for one that never spins"),
    M("keeps-playing-or", RULES, "return at_least(after, floor) && less(balance, target);",
      "return at_least(after, floor) || less(balance, target);",
      "the loop test's two conditions joined by or"),
    M("keeps-playing-floor", RULES, "return at_least(after, floor) && less(balance, target);",
      "return less(floor, after) && less(balance, target);",
      "a stake that leaves the floor exactly is refused"),
    M("won-num", RULES, "{ return add(after, payout(stake)); }",
      "{ return sub(after, payout(stake)); }", "a win takes the stake again instead of paying it"),
    M("won-double", RULES, "inline D won(const D& after, double stake) {\n    return after + ",
      "inline D won(const D& after, double stake) {\n    return after - ",
      "the fast paths' win takes the stake again"),
    M("reached-strict", RULES, "return at_least(balance, target);\n}",
      "return less(target, balance);\n}", "a run ending on its target exactly is not a success"),
    # -- rules.h: the live session
    M("live-rung-up", RULES, "return pow2_times(counter, base_unit);",
      "return pow2_times(counter + 1, base_unit);", "the loop and stop tests see the rung above"),
    M("live-stake-rung", RULES, "return counter == 0 ? round2(base_unit)",
      "return counter == 1 ? round2(base_unit)",
      "the rounded stake placed on rung 1 instead of the bottom rung"),
    M("live-staked-unrounded", RULES, "{ return round2(sub(balance, stake)); }",
      "{ return sub(balance, stake); }", "the staked balance not put to two decimals"),
    M("live-won-unrounded", RULES, "return round2(add(staked, payout(stake)));",
      "return add(staked, payout(stake));", "the balance after a win not put to two decimals"),
    M("live-won-payout", RULES, "return round2(add(staked, payout(stake)));",
      "return round2(add(staked, stake));", "a win pays the stake once instead of twice"),
    M("live-refund-quarter", RULES, "return round2(times(stake, 0.5));",
      "return round2(times(stake, 0.25));", "a zero gives a quarter of the stake back"),
    M("live-goal-strict", RULES, "return ge(balance, b.target);", "return lt(b.target, balance);",
      "a session on its target exactly has not reached the goal"),
    M("live-can-lose-strict", RULES, "return ge(sub(balance, stake), b.floor);",
      "return lt(b.floor, sub(balance, stake));",
      "a stake that can be lost down to the floor exactly is refused"),
    M("live-ties-floor", RULES, "return eq(balance, b.initial_balance);",
      "return eq(balance, b.floor);", "\"Tied\" read on the floor instead of the initial balance"),
    M("live-table-strict", RULES, "return le(stake, b.table_maximum);",
      "return lt(stake, b.table_maximum);", "the table refuses a stake of its maximum exactly"),
    M("live-goes-on-or", RULES, "return live_can_lose(b, balance, rung) && !live_reaches_goal",
      "return live_can_lose(b, balance, rung) || !live_reaches_goal",
      "the loop test plays on past the floor while the goal is not reached"),
    M("live-stops-and", RULES, "return !live_can_lose(b, balance, above) || !live_table_takes",
      "return !live_can_lose(b, balance, above) && !live_table_takes",
      "the session stops after a loss only where both the floor and the table refuse"),
    M("live-waits-not", RULES, "return !live_stops_after_loss(b, balance, above) && live_goes_on",
      "return !live_stops_after_loss(b, balance, above) || live_goes_on",
      "after a loss the session waits even where the loop test would end it"),
    M("flat-goes-on-or", RULES, "return live_can_lose(b, balance, stake) && !live_reaches_goal",
      "return live_can_lose(b, balance, stake) || !live_reaches_goal",
      "the flat baseline plays on past the floor"),
    M("live-outcome-lost", RULES, "if (has_last && !live_can_lose(b, balance, last))",
      "if (has_last || !live_can_lose(b, balance, last))",
      "\"Lost\" for a session that ended before its first stake"),
    M("live-outcome-order", RULES, "if (live_ties(b, balance)) return LiveOutcome::tied;",
      "if (live_ties(b, balance)) return LiveOutcome::lost;", "a tie reported as \"Lost\""),
    # -- the simulated run's choice
    M("sim-run-no-spin", SIM_RUN, "if (rules::never_spins(rules::bottom_stake(plan.base_unit)))",
      "if (!rules::never_spins(rules::bottom_stake(plan.base_unit)))",
      "every spinning run answered as one that makes no spin"),
    M("sim-run-replay", SIM_RUN, "if (replay_only) return", "if (!replay_only) return",
      "the replay taken unless asked for, the fast walk when asked for the replay"),
    # -- simulated_distribution's choice
    M("sim-spread-balances", SIM_SPREAD, "if (by_balances) return Walk::balances;",
      "if (!by_balances) return Walk::balances;",
      "the walk by balances taken unless asked for"),
    M("sim-spread-cells", SIM_SPREAD, "limits) ? Walk::cells : Walk::levels;",
      "limits) ? Walk::levels : Walk::cells;",
      "the grid of whole stakes taken where it does not fit, levels where it does"),
    M("sim-grid-float", SIM_SPREAD, "if (bottom.is_float || bottom.i <= 0) return false;",
      "if (bottom.is_float && bottom.i <= 0) return false;",
      "a float bottom stake put on the grid of whole stakes",
      equivalent="a float's `i` is 0 (Num::real), so the test still refuses every float stake; "
      "only a negative int stake gets past it, and its grid's bounds, computed with a negative "
      "stake, collapse onto the initial balance's one cell: the grid declines wherever that "
      "cell plays on, and where it does not every path ends at once: the same spread on either "
      "walk"),
    M("sim-grid-one", SIM_SPREAD, "if (bottom.is_float || bottom.i <= 0) return false;",
      "if (bottom.is_float || bottom.i <= 1) return false;",
      "a bottom stake of 1 goes by levels rather than the grid"),
    M("misplaced-allowance", SIM_SPREAD, "allowance ? *allowance : tail * kMisplacedShare",
      "allowance ? *allowance : tail / kMisplacedShare",
      "the walk by levels may misplace four times as much, beyond the tail"),
    M("misplaced-share", SIM_SPREAD, "tail - std::min(misplaced, tail * kMisplacedShare)",
      "tail - std::max(misplaced, tail * kMisplacedShare)",
      "the spins stop with half the tail left going even where nothing is misplaced"),
    M("levels-walk-name", SIM_SPREAD, "below == 0 || misplaced > 0.0 ? Walk::levels",
      "below == 0 && misplaced > 0.0 ? Walk::levels",
      "the walk by levels reported as by classes"),
    # -- live_run's choice
    M("live-run-proof", LIVE_RUN, "if (replay_only || !prove_ladder(",
      "if (replay_only || prove_ladder(", "the walk by cents on a ladder its proofs refused"),
    M("live-run-span", LIVE_RUN, "ladder.run_span(first) <= kMostSteps ? Walk::cents",
      "ladder.run_span(first) > kMostSteps ? Walk::cents",
      "the walk by cents only where its strip is too long"),
    M("live-run-first", LIVE_RUN, "static_cast<std::size_t>(st.counter) + (st.waiting ? 1 : 0);\n"
      "    return", "static_cast<std::size_t>(st.counter) + (st.waiting ? 0 : 1);\n    return",
      "the span measured from the wrong rung for a session that sits out"),
    # -- live_distribution's choice
    M("live-spread-proof", LIVE_SPREAD, "if (general_only || !live::prove_ladder(",
      "if (general_only || live::prove_ladder(", "the walks on cents on a ladder not proven"),
    M("live-spread-partage", LIVE_SPREAD, "if (!la_partage && ladder.net_min == ladder.net_max",
      "if (la_partage && ladder.net_min == ladder.net_max",
      "the walk by levels at a la partage table, where a zero gives half a stake back"),
    M("live-spread-net", LIVE_SPREAD, "ladder.net_min == ladder.net_max &&",
      "ladder.net_min <= ladder.net_max &&",
      "the walk by levels where won climbs move the balance on by different amounts"),
    M("live-spread-cells", LIVE_SPREAD, "<= live::kMostCells;", ">= live::kMostCells;",
      "the walk by cents only where its rows are too many"),
    M("live-row-bytes", LADDER, "kMostRowBytes = std::int64_t(768) << 20;",
      "kMostRowBytes = std::int64_t(768) << 10;",
      "the walk by cents' rows held to a thousandth of their budget, so that long rows go state "
      "by state"),
    M("live-first-rung", LIVE_SPREAD, "+ (st.waiting ? 1 : 0);", "+ (st.waiting ? 0 : 1);",
      "a session that sits out walked from its own rung"),
    M("int-refunds", LIVE_SPREAD, "return la_partage && !session.start().balance.is_float",
      "return la_partage && session.start().balance.is_float",
      "an int session's refunds walked as a float one's and the other way round"),
    M("trim-from", SPREAD_CENTS, "trims_ = size_ >= kTrimFrom;", "trims_ = size_ < kTrimFrom;",
      "the walk by cents leaves out negligible chances on short rows, keeps them on long ones",
      equivalent="within every bound the suite holds a walk to: the chances left out are below "
      "1e-30 each (1.4e-24 in all on (0.05, 100, 100, 50)), added to the tail, and the walk is "
      "held to the general one within 1e-12; short rows keep every chance only so that their "
      "walk gives the bits it gave before"),
    # -- the sum the live walk reads
    M("chance-going-fast", STRIP, "if (quick - margin > tail && quick + margin < read)",
      "if (quick - margin > tail || quick + margin < read)",
      "the eight-lane sum read where the in-order sum is meant"),
)

# In the environment: the original of the file a mutant is written into, while it is.
KEEP = "mutant-original.json"

STATUS_CAUGHT = "caught"
STATUS_MISSED = "not caught"
STATUS_NO_BUILD = "did not build"
STATUS_NOT_FOUND = "text not found"
STATUS_NOT_UNIQUE = "text not unique"


def occurrences(m: Mutant, root: Path = ROOT) -> int:
    """How many times the mutant's text occurs in its file (0 where the file is missing)."""
    path = root / m.file
    return path.read_text().count(m.old) if path.is_file() else 0


def text_status(m: Mutant, root: Path = ROOT) -> str | None:
    """None where the mutant applies, else why it does not."""
    n = occurrences(m, root)
    return None if n == 1 else STATUS_NOT_FOUND if n == 0 else STATUS_NOT_UNIQUE


@contextlib.contextmanager
def applied(m: Mutant, root: Path = ROOT, keep: Path | None = None):
    """The mutant written into its file while inside; the original bytes back on leaving,
    however it is left (an error, Ctrl-C, SIGTERM). Where the process is killed outright, the
    original waits in `keep` for the next run's `recover`."""
    path = root / m.file
    original = path.read_bytes()
    text = original.decode()
    if text.count(m.old) != 1:
        raise ValueError(f"{m.name}: the text is not found exactly once in {m.file}")
    with terminate_as_interrupt():
        if keep:
            write_atomically(keep, json.dumps({"file": m.file, "text": text}).encode())
        try:
            write_atomically(path, text.replace(m.old, m.new).encode())
            yield
        finally:
            # Ctrl-C twice must not stop the restore halfway.
            with signals_held():
                write_atomically(path, original)
                if keep:
                    keep.unlink()


def recover(keep: Path, root: Path = ROOT) -> str | None:
    """The file a killed run left mutated, written back from `keep`; its name, or None."""
    if not keep.is_file():
        return None
    saved = json.loads(keep.read_text())
    path = root / saved["file"]
    original = saved["text"].encode()
    if not path.is_file() or path.read_bytes() != original:
        write_atomically(path, original)
    keep.unlink()
    return saved["file"]


@contextlib.contextmanager
def signals_held():
    """SIGINT, SIGTERM and SIGHUP ignored while inside (the restore is a few milliseconds)."""
    sigs = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    old = {s: signal.signal(s, signal.SIG_IGN) for s in sigs}
    try:
        yield
    finally:
        for s, h in old.items():
            signal.signal(s, h)


def dirty_files(files: list[str], root: Path = ROOT) -> list[str]:
    """The files among `files` that differ from git's HEAD (or that git cannot tell about)."""
    out = subprocess.run(["git", "status", "--porcelain", "--", *files], cwd=root,
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise Refused(f"git cannot read the work tree at {root}: {out.stderr.strip()}")
    return [line[3:] for line in out.stdout.splitlines()]


@dataclass
class Env:
    """The environment the run rebuilds through and tests with."""

    venv: Path
    build: Path
    overlay: Path  # a scratch folder holding a copy of the installed package

    @property
    def python(self) -> Path:
        return self.venv / "bin" / "python"

    def module_name(self) -> str:
        found = sorted(p.name for p in self.build.glob("_engine*.so"))
        if not found:
            raise Refused(f"no built engine in {self.build}: run bash scripts/test.sh first")
        return found[0]


def installed_package(python: Path) -> Path:
    """The folder of the installed amber_ladder_odds, found without importing it."""
    code = ("import importlib.util, pathlib; s = importlib.util.find_spec('amber_ladder_odds'); "
            "print(pathlib.Path(s.origin).parent)")
    out = subprocess.run([str(python), "-c", code], capture_output=True, text=True,
                         env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    if out.returncode != 0:
        raise Refused("amber_ladder_odds is not installed: run bash scripts/test.sh first")
    return Path(out.stdout.strip())


def build(env: Env, jobs: int) -> tuple[bool, str]:
    """Rebuilds the engine in the kept build folder; (whether it built, its last output)."""
    cmake = env.venv / "bin" / "cmake"
    out = subprocess.run([str(cmake if cmake.exists() else "cmake"), "--build", str(env.build),
                          "--target", "_engine", "-j", str(jobs)],
                         capture_output=True, text=True)
    tail = (out.stdout + out.stderr).strip().splitlines()[-3:]
    return out.returncode == 0, "\n".join(tail)


def install_into_overlay(env: Env) -> None:
    """The module just built, into the overlay's copy of the package."""
    name = env.module_name()
    shutil.copy2(env.build / name, env.overlay / "amber_ladder_odds" / name)


def run_tests(env: Env, tests: list[str], timeout: float) -> tuple[str, str]:
    """The odds tests against the overlay: (caught or not caught, the first failure or why).
    The tests run in a process group of their own, ended whole on a timeout or an interrupt
    (the CLI tests start processes of their own)."""
    pythonpath = os.pathsep.join([str(env.overlay), str(ROOT / "host"),
                                  os.environ.get("PYTHONPATH", "")]).rstrip(os.pathsep)
    cmd = [str(env.python), "-m", "pytest", "-x", "-q", "-p", "no:cacheprovider",
           "-o", "addopts=", *tests]
    proc = subprocess.Popen(cmd, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, env={**os.environ, "PYTHONPATH": pythonpath},
                            start_new_session=True)
    try:
        stdout, _ = proc.communicate(timeout=timeout)
    except BaseException as e:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        if isinstance(e, subprocess.TimeoutExpired):
            return STATUS_CAUGHT, f"timed out after {timeout:.0f} s"
        raise
    if proc.returncode == 0:
        return STATUS_MISSED, ""
    if proc.returncode < 0:
        return STATUS_CAUGHT, f"the tests crashed (signal {-proc.returncode})"
    failed = [line for line in stdout.splitlines() if line.startswith(("FAILED", "ERROR"))]
    first = failed[0].split(" - ")[0] if failed else f"pytest status {proc.returncode}"
    return STATUS_CAUGHT, first.removeprefix("FAILED ").removeprefix("ERROR ")


def odds_tests() -> list[str]:
    return sorted(str(p.relative_to(ROOT)) for p in (ROOT / "tests").glob("test_odds_*.py"))


def check_overlay(env: Env) -> None:
    """The tests' interpreter imports the engine from the overlay, not the environment."""
    code = "import amber_ladder_odds._engine as e; print(e.__file__)"
    pythonpath = os.pathsep.join([str(env.overlay), str(ROOT / "host")])
    out = subprocess.run([str(env.python), "-c", code], capture_output=True, text=True,
                         cwd=ROOT, env={**os.environ, "PYTHONPATH": pythonpath})
    if not out.stdout.strip().startswith(str(env.overlay)):
        raise Refused(f"the tests would not import the mutated engine: {out.stdout}{out.stderr}")


def table(rows: list[tuple[Mutant, str, str]]) -> str:
    """The results as a Markdown table."""
    lines = ["| mutant | file | change | result | caught by, or why it cannot change a result |",
             "|---|---|---|---|---|"]

    def cell(s: str) -> str:
        return s.replace("|", "\\|").replace("\n", "⏎")

    for m, status, detail in rows:
        change = f"`{cell(m.old.strip())}` → `{cell(m.new.strip())}`"
        why = detail if status == STATUS_CAUGHT else m.equivalent or detail
        lines.append(f"| {m.name} ({cell(m.reason)}) | {m.file.removeprefix(ENGINE)} | {change} "
                     f"| {status} | {cell(why)} |")
    return "\n".join(lines) + "\n"


def run(mutants: list[Mutant], env: Env, timeout: float | None, jobs: int, baseline: bool,
        report) -> list[tuple[Mutant, str, str]]:
    """Every mutant in turn; each row (mutant, status, detail) reported as it is known. Without
    a `timeout`, a mutant's tests may take three times the unchanged engine's (at least 120 s;
    300 s without the baseline run)."""
    tests = odds_tests()
    rows = []
    ok, log = build(env, jobs)
    if not ok:
        raise Refused(f"the unchanged engine does not build:\n{log}")
    install_into_overlay(env)
    check_overlay(env)
    if baseline:
        started = time.monotonic()
        status, detail = run_tests(env, tests, timeout or 3600.0)
        if status != STATUS_MISSED:
            raise Refused(f"the odds tests fail on the unchanged engine: {detail}")
        timeout = timeout or max(120.0, 3 * (time.monotonic() - started))
    timeout = timeout or 300.0
    for m in mutants:
        problem = text_status(m)
        if problem:
            rows.append((m, problem, f"`{m.file}` changed: the row needs its text again"))
            report(rows[-1])
            continue
        # The file stays mutated while the tests run: the engine's native checks compile it.
        with applied(m, keep=env.venv / KEEP):
            ok, log = build(env, jobs)
            if ok:
                install_into_overlay(env)
                rows.append((m, *run_tests(env, tests, timeout)))
            else:
                rows.append((m, STATUS_NO_BUILD, log.splitlines()[-1] if log else ""))
        report(rows[-1])
    return rows


def main(argv: list[str] | None = None) -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--list", action="store_true", help="print the table's rows and stop")
    p.add_argument("--only", action="append", metavar="NAME", help="run only this mutant")
    p.add_argument("--timeout", type=float, default=None,
                   help="seconds the odds tests may take per mutant (default three times "
                   "their time on the unchanged engine, at least 120; 300 with --no-baseline)")
    p.add_argument("--jobs", type=int, default=2, help="parallel compile jobs (default 2)")
    p.add_argument("--venv", type=Path, default=ROOT / ".venv")
    p.add_argument("--out", type=Path, default=None,
                   help="where the table goes (by default bench/mutants_results.md, written "
                   "only by a run of every mutant)")
    p.add_argument("--no-baseline", action="store_true",
                   help="skip the run of the tests on the unchanged engine")
    args = p.parse_args(argv)
    names = {m.name for m in MUTANTS}
    for name in args.only or []:
        if name not in names:
            p.error(f"--only: no mutant named {name!r} (see --list)")
    chosen = [m for m in MUTANTS if not args.only or m.name in args.only]
    if args.list:
        for m in chosen:
            print(f"{m.name:24} {m.file.removeprefix(ENGINE):28} {text_status(m) or 'found'}")
        return 0
    out = args.out or (None if args.only else ROOT / "bench" / "mutants_results.md")
    return run_to_status(lambda: run_all(args, chosen, out))


def run_all(args, chosen: list[Mutant], out: Path | None) -> int:
    """The run main asks for, its table printed and written to `out`."""
    restored = recover(args.venv / KEEP)
    if restored:
        print(f"{restored}: written back as it was before a mutant of a run that was killed",
              file=sys.stderr)
    files = sorted({m.file for m in chosen})
    dirty = dirty_files(files)
    if dirty:
        raise Refused("files of the table differ from git's HEAD (commit or restore them "
                      f"first): {', '.join(dirty)}")
    build_dir = args.venv / "build"
    if not (build_dir / "CMakeCache.txt").is_file():
        raise Refused(f"no build folder at {build_dir}: run bash scripts/test.sh first")
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="amber-mutants-") as scratch:
        env = Env(args.venv, build_dir, Path(scratch))
        shutil.copytree(installed_package(env.python), env.overlay / "amber_ladder_odds",
                        ignore=shutil.ignore_patterns("__pycache__"))

        def report(row):
            m, status, detail = row
            print(f"{m.name:24} {status:15} {detail}", flush=True)

        try:
            rows = run(chosen, env, args.timeout, args.jobs, not args.no_baseline, report)
        finally:
            # The build folder back to the restored sources.
            build(env, args.jobs)
    seconds = time.monotonic() - started
    text = table(rows)
    caught = sum(status == STATUS_CAUGHT for _, status, _ in rows)
    summary = f"{caught} of {len(rows)} caught; the run took {seconds / 60:.1f} min"
    print()
    print(text + "\n" + summary)
    if out:
        write_atomically(out, (
            "# One-token mutants of the engine's rules and choice tests\n\n"
            "Written by `scripts/mutants.py` (each mutant rebuilt through the kept build folder "
            "and run against `tests/test_odds_*.py` with `-x`).\n\n" + text + "\n" + summary + "\n"
        ).encode())
    return 0


if __name__ == "__main__":
    sys.exit(main())
