"""A changed rule of the ladder, tried against the odds tests: the stake after a lost one tripled.

The change is an edit of the engine's rules (`odds/engine/rules.h`, with the operations it needs
in `odds/engine/number.h`) and of the tests' own models of the ladder, nothing else. It is made
in a copy of the tree as git's HEAD holds it, in a scratch folder: the engine is built there
from the copy (a build folder of its own, with the environment's compiler tools), and the odds
tests of the copy run against it. Every walk must then follow the changed rule or decline
through its choice test: the tests that still fail are those whose expected figures are the
doubling ladder's own, never a walk's wrong answer. The results, which tests failed and why,
and which walk each of the tests' plans took, go to `bench/rule_change_results.md`.

    .venv/bin/python scripts/rule_change.py            # build, run, write the results
    .venv/bin/python scripts/rule_change.py --list     # the edits and whether each applies

The user's tree is only read (its HEAD, through git); the run refuses a tree whose tracked
files have changes (they would not be in the copy) and removes only its scratch folder. Needs
the environment that `bash scripts/test.sh` makes (.venv). Not in CI: a build and the odds
tests take several minutes.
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
import tarfile
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

# What the scripts share stands beside them: their folder on the path however they are loaded
# (run as a script it is already there; loaded from its file by the tests it is not).
if str(Path(__file__).resolve().parent) not in sys.path:
    sys.path.insert(0, str(Path(__file__).resolve().parent))
from script_run import Refused, run_to_status, write_atomically

ROOT = Path(__file__).resolve().parent.parent
RULES = "odds/engine/rules.h"
NUMBER = "odds/engine/number.h"
ODDS_MODEL = "tests/odds_model.py"
SPIN_MODEL = "tests/spin_model.py"
PLAN = "odds/amber_ladder_odds/_plan.py"


@dataclass(frozen=True)
class Edit:
    file: str
    old: str
    new: str
    count: int  # how many times `old` occurs in the file: each is replaced
    why: str


# The operations the tripled ladder needs: three times a stake, and 3 ** k times the base unit
# as the interpreter computes it (an exact int, or the double nearest 3 ** k times a double).
NEW_OPERATIONS = """\
/// a * 3, the tripled stake.
inline Num thrice(const Num& a) {
    if (!a.is_float) {
        std::int64_t v = 0;
        if (__builtin_mul_overflow(a.i, std::int64_t(3), &v)) detail::too_large();
        return Num::integer(detail::checked(v));
    }
    return Num::real(a.f * 3.0);
}
/// 3 ** k * a: an exact int, or the double nearest 3 ** k (held exactly up to k = 80) times a.
inline Num pow3_times(int k, const Num& a) {
    if (!a.is_float) {
        Num v = a;
        for (int j = 0; j < k && v.i != 0; ++j) v = thrice(v);
        return v;
    }
    if (k > 80) detail::too_large();
    __extension__ typedef unsigned __int128 Wide;  // 3 ** 80 < 2 ** 127
    Wide p = 1;
    for (int j = 0; j < k; ++j) p *= 3u;
    return Num::real(static_cast<double>(p) * a.f);
}
"""

EDITS: tuple[Edit, ...] = (
    Edit(NUMBER, "/// a * x for a double factor x", NEW_OPERATIONS + "/// a * x for a double factor x",
         1, "the operations: thrice, pow3_times"),
    Edit(RULES, "inline Num stake_above(const Num& stake) { return twice(stake); }",
         "inline Num stake_above(const Num& stake) { return thrice(stake); }", 1,
         "the simulated run: the stake above a lost one is three times it"),
    Edit(RULES, "return pow2_times(counter, base_unit);", "return pow3_times(counter, base_unit);",
         1, "the live session: rung k's stake is 3 ** k * base_unit"),
    Edit(ODDS_MODEL, "lost = play(balance, bet * 2)", "lost = play(balance, bet * 3)", 1,
         "the brute-force model's simulated run"),
    Edit(ODDS_MODEL, "bet = bet * 2", "bet = bet * 3", 1,
         "the model of the simulated run by levels"),
    Edit(ODDS_MODEL, "2 ** counter * base_unit", "3 ** counter * base_unit", 3,
         "the brute-force model's live rungs"),
    Edit(ODDS_MODEL, "2 ** (counter + 1) * base_unit", "3 ** (counter + 1) * base_unit", 1,
         "the brute-force model's rung above"),
    Edit(SPIN_MODEL, "lost = (balance, bet_amount * 2)", "lost = (balance, bet_amount * 3)", 1,
         "the spin model's simulated run"),
    Edit(SPIN_MODEL, "rungs[counter] = 2 ** counter * base_unit",
         "rungs[counter] = 3 ** counter * base_unit", 1, "the spin model's live rungs"),
    # The commands' check before the engine is built (plain Python, read from its file) walks
    # the ladder again; tests/test_odds_exact.py holds its stakes to the engine's.
    Edit(PLAN, "    return stake * 2\n", "    return stake * 3\n", 1,
         "the commands' check before the engine is built: the simulated run's stake above"),
    Edit(PLAN, "    return 2**counter * base_unit\n", "    return 3**counter * base_unit\n", 1,
         "the commands' check before the engine is built: the live rungs"),
)

RESULTS = ROOT / "bench" / "rule_change_results.md"


def edit_status(e: Edit, root: Path = ROOT) -> str | None:
    """None where the edit applies, else why it does not."""
    path = root / e.file
    n = path.read_text().count(e.old) if path.is_file() else 0
    return None if n == e.count else f"found {n} times in {e.file}, not {e.count}"


def apply_edits(root: Path, edits: tuple[Edit, ...] = EDITS) -> None:
    """Every edit made in the tree at `root` (a scratch copy)."""
    for e in edits:
        problem = edit_status(e, root)
        if problem:
            raise Refused(f"the edit for {e.why!r} does not apply: {problem}")
    for e in edits:
        path = root / e.file
        path.write_text(path.read_text().replace(e.old, e.new))


def dirty_files(root: Path = ROOT) -> list[str]:
    """The tracked files of the tree that differ from git's HEAD."""
    out = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=root,
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise Refused(f"git cannot read the work tree at {root}: {out.stderr.strip()}")
    return [line[3:] for line in out.stdout.splitlines()]


def copy_head(root: Path, into: Path) -> None:
    """The tree as git's HEAD holds it, written into `into` (git archive: no git state)."""
    with tempfile.TemporaryFile() as tar:
        out = subprocess.run(["git", "archive", "--format=tar", "HEAD"], cwd=root, stdout=tar,
                             stderr=subprocess.PIPE)
        if out.returncode != 0:
            raise Refused(f"git cannot archive HEAD: {out.stderr.decode().strip()}")
        tar.seek(0)
        with tarfile.open(fileobj=tar) as t:
            t.extractall(into, filter="data")


def tool(venv: Path, name: str) -> str:
    path = venv / "bin" / name
    return str(path) if path.exists() else name


def build_engine(venv: Path, src: Path, build: Path, jobs: int) -> None:
    """The engine of the copy `src` configured and built in `build`."""
    configure = [tool(venv, "cmake"), "-S", str(src), "-B", str(build), "-G", "Ninja",
                 f"-DCMAKE_MAKE_PROGRAM={tool(venv, 'ninja')}",
                 f"-DPython_EXECUTABLE={venv / 'bin' / 'python'}", "-DCMAKE_BUILD_TYPE=Release"]
    for cmd in (configure, [tool(venv, "cmake"), "--build", str(build), "--target", "_engine",
                            "-j", str(jobs)]):
        out = subprocess.run(cmd, capture_output=True, text=True)
        if out.returncode != 0:
            tail = "\n".join((out.stdout + out.stderr).strip().splitlines()[-20:])
            raise Refused(f"the changed engine does not build:\n{tail}")


def overlay_package(src: Path, build: Path, overlay: Path) -> None:
    """The copy's package with the engine just built, in `overlay` (first on PYTHONPATH)."""
    package = overlay / "amber_ladder_odds"
    shutil.copytree(src / "odds" / "amber_ladder_odds", package,
                    ignore=shutil.ignore_patterns("__pycache__"))
    built = sorted(build.glob("_engine*.so"))
    if not built:
        raise Refused(f"no engine was built in {build}")
    for path in built + sorted(build.glob("_engine*.pyi")):
        shutil.copy2(path, package / path.name)


# Written into the copy's tests/ (its conftest.py is left as it is): each test's outcome, and
# the walk of every result an engine call gave while it ran.
RECORDER = '''\
import functools, json, os, resource, signal, threading
import pytest

_RECORD = os.environ["RULE_CHANGE_RECORD"]
_walks = []


def _tap(module):
    import amber_ladder_odds as odds
    for name in ("simulated_run", "live_run", "simulated_distribution", "live_distribution"):
        real = getattr(odds, name)

        @functools.wraps(real)
        def wrapped(*args, _real=real, _name=name, **kwargs):
            result = _real(*args, **kwargs)
            walk = getattr(result, "walk", None)
            plan = repr(args) + (repr(kwargs) if kwargs else "")
            _walks.append([_name, plan[:120], getattr(walk, "name", str(walk))])
            return result

        setattr(odds, name, wrapped)


def pytest_configure(config):
    _tap(None)
    # A plan whose walk grows past this under tripling fails with MemoryError, not the machine.
    most = int(os.environ["RULE_CHANGE_BYTES"])
    resource.setrlimit(resource.RLIMIT_AS, (most, most))


class OverTime(Exception):
    """A test ran past the run's time for one test (the engine's calls let signals in)."""


def _over_time(signum, frame):
    raise OverTime(f"the test ran past {_SECONDS} s")


_SECONDS = int(os.environ["RULE_CHANGE_SECONDS"])


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    # SIGUSR1 from a timer thread: the tests keep SIGALRM for their own.
    old = signal.signal(signal.SIGUSR1, _over_time)
    main = threading.main_thread().ident
    timer = threading.Timer(_SECONDS, signal.pthread_kill, (main, signal.SIGUSR1))
    timer.daemon = True
    timer.start()
    try:
        yield
    finally:
        timer.cancel()
        signal.signal(signal.SIGUSR1, old)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call" or report.outcome != "passed":
        first = ""
        if report.outcome == "failed":
            text = str(report.longrepr)
            lines = [ln for ln in text.splitlines() if ln.startswith("E ")]
            first = " ".join(ln[1:].strip() for ln in lines[:3])[:300]
        with open(_RECORD, "a") as f:
            f.write(json.dumps({"test": item.nodeid, "when": report.when,
                                "outcome": report.outcome, "why": first,
                                "walks": _walks[:]}) + "\\n")
    if report.when == "teardown":
        _walks.clear()
'''


def run_tests(venv: Path, src: Path, overlay: Path, record: Path, tests: list[str],
              seconds: int, most_bytes: int, timeout: float) -> tuple[int, str]:
    """The copy's odds tests against the overlay, each outcome recorded; pytest's status and
    the last lines of its output."""
    pythonpath = os.pathsep.join([str(overlay), str(src / "tests"), str(src / "host")])
    plugin = src / "tests" / "rule_change_recorder.py"
    plugin.write_text(RECORDER)
    cmd = [str(venv / "bin" / "python"), "-m", "pytest", "-q", "-p", "no:cacheprovider",
           "-p", "rule_change_recorder", "-o", "addopts=", *tests]
    env = {**os.environ, "PYTHONPATH": pythonpath, "RULE_CHANGE_RECORD": str(record),
           "RULE_CHANGE_SECONDS": str(seconds), "RULE_CHANGE_BYTES": str(most_bytes)}
    proc = subprocess.Popen(cmd, cwd=src, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        stdout, _ = proc.communicate(timeout=timeout)
    except BaseException:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise
    return proc.returncode, "\n".join(stdout.strip().splitlines()[-15:])


def read_record(record: Path) -> list[dict]:
    if not record.is_file():
        return []
    return [json.loads(line) for line in record.read_text().splitlines() if line.strip()]


def test_file(nodeid: str) -> str:
    return nodeid.split("::")[0]


# Why a test may fail under the tripled ladder without a walk being wrong, by the start of its
# id: its reference is the strategy module (which the change leaves doubling), its figures are
# the doubling ladder's own, it names the walk doubling's plan takes (the choice test now
# declines it for a general walk), or its plan takes longer than it allows. A test that holds
# two of the engine's figures to each other or to a model has no reason here: the figures are
# summed so that they agree under any rule, and its failure is unexplained.
HOST = "host"
FIGURE = "figure"
CHOICE = "choice"
TIME = "time"
UNEXPLAINED = "unexplained"
REASONS = {
    HOST: "its reference is the strategy module's own runs, which keep doubling (the host "
          "modules are not changed)",
    FIGURE: "its expected figures are the doubling ladder's own",
    CHOICE: "it names the walk doubling's plan takes; under tripling the choice test declines "
            "it for a general walk",
    TIME: "its plan takes longer (or more memory) under tripling than the test, the command's "
          "time or the run's bounds allow",
    UNEXPLAINED: "not a reason above: a walk that gave a wrong answer or failed",
}
KNOWN: tuple[tuple[str, str], ...] = (
    ("tests/test_odds_agreement.py::", HOST),
    ("tests/test_odds_cli.py::", FIGURE),
    ("tests/test_odds_cli_planner.py::", FIGURE),
    ("tests/test_odds_cancel.py::", FIGURE),
    ("tests/test_odds_distribution_live.py::test_won_within_is_the_joint", FIGURE),
    ("tests/test_odds_distribution_simulated.py::test_cdf_and_quantile_on_a_real_spread", FIGURE),
    ("tests/test_odds_distribution_live.py::test_each_walk_is_the_general_walk", CHOICE),
    ("tests/test_odds_distribution_simulated.py::test_the_grid_walk_equals", CHOICE),
    ("tests/test_odds_distribution_simulated.py::test_the_walk_by_levels_holds", CHOICE),
    ("tests/test_odds_distribution_simulated.py::test_the_walk_by_classes_equals", CHOICE),
    ("tests/test_odds_distribution_simulated.py::test_stakes_off_the_grid_are", CHOICE),
    ("tests/test_odds_walks.py::test_each_plan_is_walked_as_its_choice_says", CHOICE),
    ("tests/test_odds_live_cents.py::test_dense_walk_gives_the_replays_odds", CHOICE),
    ("tests/test_odds_readme.py::test_examples_hold", FIGURE),
    ("tests/test_odds_search.py::test_the_main_plan_picks_its_exact_best", FIGURE),
    # The table's half cent a rounding may move a balance by is doubling's: 2.675 tripled is
    # 8.025, off whole cents.
    ("tests/test_odds_staked.py::test_the_total_staked_is_37_times_the_expected_loss_up_to_the_"
     "roundings[live-", FIGURE),
)
# A failure that says one of these is never explained by its test's reason.
WALK_FAILED = ("RuntimeError", "left its proofs", "Segmentation", "Fatal Python error",
               "Overflow")


def reason(row: dict) -> str:
    """The category of a failed row (see KNOWN)."""
    why = row["why"]
    if any(word in why for word in ("OverTime", "left out, the exact", "MemoryError",
                                     "bad_alloc")):
        return TIME
    if any(word in why for word in WALK_FAILED):
        return UNEXPLAINED
    for start, category in KNOWN:
        if row["test"].startswith(start):
            return category
    return UNEXPLAINED


def summary(rows: list[dict]) -> tuple[list[dict], dict[str, dict[str, list]]]:
    """The failed rows, and by entry point each walk's count of calls with a few of their
    plans."""
    failed = [r for r in rows if r["outcome"] == "failed"]
    walks: dict[str, dict[str, list]] = {}
    for r in rows:
        for name, plan, walk in r["walks"]:
            held = walks.setdefault(name, {}).setdefault(walk, [0, []])
            held[0] += 1
            if plan not in held[1] and len(held[1]) < 4:
                held[1].append(plan)
    return failed, walks


def report_text(rows: list[dict], status: int, seconds: float, head: str, tail: str = "") -> str:
    """The results as Markdown; pytest's last lines where it did not finish (a crash)."""
    failed, walks = summary(rows)
    passed = sum(r["outcome"] == "passed" and r["when"] == "call" for r in rows)
    skipped = sum(r["outcome"] == "skipped" for r in rows)

    def cell(s: str) -> str:
        return s.replace("|", "\\|").replace("\n", " ")

    lines = [
        "# The stake after a lost one tripled",
        "",
        f"Written by `scripts/rule_change.py` from commit {head}: the edits below made in a copy "
        "of the tree, the engine built from it, the copy's `tests/test_odds_*.py` run against "
        f"it (pytest status {status}, {seconds / 60:.1f} min).",
        "",
        "| file | edit |",
        "|---|---|",
    ]
    for e in EDITS:
        lines.append(f"| {e.file} | {cell(e.why)} |")
    lines += ["", f"{passed} passed, {len(failed)} failed, {skipped} skipped.", ""]
    if status not in (0, 1):
        lines += [f"The tests did not finish (pytest status {status}): an unexplained failure. "
                  "Their last lines:", "", "```", tail, "```", ""]
    counts = {c: sum(reason(r) == c for r in failed) for c in REASONS}
    lines += ["| failed because | tests |", "|---|---|"]
    lines += [f"| {c}: {REASONS[c]} | {n} |" for c, n in counts.items()]
    lines += ["", "## The tests that failed", "",
              "| test | why | walks its calls took | first lines |", "|---|---|---|---|"]
    for r in failed:
        taken = sorted({f"{name}: {walk}" for name, _, walk in r["walks"]})
        lines.append(f"| `{cell(r['test'])}` | {reason(r)} | {cell(', '.join(taken)) or '-'} "
                     f"| {cell(r['why'])} |")
    lines += ["", "## The walks the tests' calls took", "",
              "| function | walk | calls | some of their plans |", "|---|---|---|---|"]
    for name in sorted(walks):
        for walk, (n, plans) in sorted(walks[name].items()):
            shown = ", ".join(f"`{cell(plan)}`" for plan in plans)
            lines.append(f"| {name} | {walk} | {n} | {shown} |")
    return "\n".join(lines) + "\n"


def main(argv: list[str] | None = None) -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--list", action="store_true", help="print the edits and stop")
    p.add_argument("--venv", type=Path, default=ROOT / ".venv")
    p.add_argument("--jobs", type=int, default=3, help="parallel compile jobs (default 3)")
    p.add_argument("--seconds", type=int, default=120,
                   help="seconds one test may take before it is stopped (default 120)")
    p.add_argument("--gigabytes", type=float, default=6.0,
                   help="the tests' address space at most (default 6 GiB)")
    p.add_argument("--timeout", type=float, default=3600.0,
                   help="seconds the odds tests may take in all (default 3600)")
    p.add_argument("--out", type=Path, default=RESULTS, help="where the results go")
    p.add_argument("tests", nargs="*", help="test paths of the copy (default tests/test_odds_*.py)")
    args = p.parse_args(argv)
    if args.list:
        for e in EDITS:
            print(f"{e.file:36} {edit_status(e) or 'applies'}: {e.why}")
        return 0
    return run_to_status(lambda: run_all(args))


def run_all(args) -> int:
    python = args.venv / "bin" / "python"
    if not python.exists():
        raise Refused(f"no environment at {args.venv}: run bash scripts/test.sh first")
    dirty = dirty_files()
    if dirty:
        raise Refused("tracked files differ from git's HEAD, and the copy is HEAD's (commit "
                      f"or restore them first): {', '.join(dirty)}")
    head = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT,
                          capture_output=True, text=True).stdout.strip()
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="amber-rule-change-") as scratch:
        src, build, overlay = Path(scratch, "src"), Path(scratch, "build"), Path(scratch, "pkg")
        src.mkdir()
        copy_head(ROOT, src)
        apply_edits(src)
        print("== building the changed engine", file=sys.stderr, flush=True)
        build_engine(args.venv, src, build, args.jobs)
        overlay_package(src, build, overlay)
        tests = args.tests or sorted(str(t.relative_to(src))
                                     for t in (src / "tests").glob("test_odds_*.py"))
        print("== running the odds tests against it", file=sys.stderr, flush=True)
        record = Path(scratch, "record.jsonl")
        status, tail = run_tests(args.venv, src, overlay, record, tests, args.seconds,
                                 int(args.gigabytes * 2**30), args.timeout)
        rows = read_record(record)
    if not rows:
        raise Refused(f"the odds tests gave no results (pytest status {status}):\n{tail}")
    text = report_text(rows, status, time.monotonic() - started, head, tail)
    print(text)
    write_atomically(args.out, text.encode())
    return 0


if __name__ == "__main__":
    sys.exit(main())
