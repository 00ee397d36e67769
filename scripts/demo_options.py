# The main job's command line: its options, their help and every check made before anything
# runs. Plain Python (the plan's rules read from their file, the stand-in's tables), so that
# scripts/demo.sh can check the arguments with the interpreter it found, before any set-up.
"""Plays a complete demonstration of the Amber Ladder strategy against the stand-in host:

  1. the success estimate of the plan: the share of 10000 simulated runs with
     --base-unit, --balance, --goal and --max-loss that reach the goal;
  2. the base-unit search: the best of the stand-in's candidate base units for
     --table, scored with the same --balance, --goal and --max-loss;
  3. a whole live session on the simulated --table, betting on --option with
     the base unit the search chose (not --base-unit), from --balance until the
     goal, the loss limit or the table maximum ends it; it leaves a balance
     chart, its balance history and run record (CSV) and a report mail;
  4. what that plan does beyond one session, exactly: its chance of "Won"
     within an hour, the money it stakes and wins or loses an hour, betting its
     base unit flat instead, 30 sessions in a row (with a bankroll of ten loss
     limits behind them), the loss limit a 90 % chance of "Won" needs, and the
     best plans for --balance among the table's candidates, goals and loss
     limits, with a chart of the 30 sessions and one of the best plans;
  5. the registration of the strategy in a copy of the stand-in's page.

Beside the estimate, the search and the session it shows the exact odds of
amber_ladder_odds (sums over every sequence of spins): the exact chance, the
band the 10000-run estimate falls in, the exact best candidate, the chance of
each outcome of the session, and a chart of the exact chance and expected
result of every candidate base unit.

Amounts are finite numbers, whole ones within 2**62; the base unit, the balance
and the loss limit are positive, and the loss limit is at most the balance (the
table holds no more). The plan's options, defaults and checks are those of
python -m amber_ladder_odds."""
import argparse
import hashlib
import importlib.util
import json
import os
import shutil
import sys
import tempfile
import textwrap
import uuid
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "host"))

import Live_Graph  # noqa: E402
import Wheel_Pilot  # noqa: E402

if __name__ == "__main__":
    # The check before the set-up: the package needs its built engine, its plan's rules do
    # not; they are read from their file.
    _spec = importlib.util.spec_from_file_location(
        "amber_ladder_odds_plan", ROOT / "odds" / "amber_ladder_odds" / "_plan.py")
    _plan = importlib.util.module_from_spec(_spec)
    _spec.loader.exec_module(_plan)
else:
    from amber_ladder_odds import _plan

CASINO = "Harbor Lights Casino"
TABLES = Wheel_Pilot.tables()
OPTIONS = ("red", "black", "even", "odd", "low", "high")
RUNS = 10000  # simulated runs per estimate
#: The check's status when it has answered the command itself (--help): nothing to run.
ANSWERED = 3


class Refused(Exception):
    """A plan or an output folder the command will not work with; the text says why."""


# ---------------------------------------------------------------------------
# The plan: options, their checks and what surprising values mean
# ---------------------------------------------------------------------------

amount = _plan.amount
AMOUNT_OPTIONS = _plan.AMOUNT_OPTIONS
negative_amounts_joined = _plan.negative_amounts_joined
OUTCOMES = _plan.OUTCOMES


def build_parser():
    la_partage = set(Wheel_Pilot.la_partage_tables())
    tables = ", ".join(f"{name} (la partage)" if name in la_partage else name for name in TABLES)
    epilog = "\n\n".join(textwrap.fill(text, 78) for text in (
        f"The stand-in's tables: {tables}.",
        "The output folder is a new or empty folder, or one this command wrote before: there "
        "it replaces only the files it wrote and keeps every other file. Any other folder is "
        "refused.",
        "Every value is checked before anything is set up or run. On a terminal a step that "
        "takes more than a second shows its progress on stderr, on one line that goes once "
        "the step is done.",
        "Exit status: 0 done; 2 a bad value or folder (one error line each, nothing run or "
        "written); 130 Ctrl-C; 141 stdout closed before the output was written."))
    epilog += "\n\nThe outcome words of a live session:\n" + "\n".join(
        textwrap.fill(f"{word}: {meaning}", 78, initial_indent="  ", subsequent_indent="    ")
        for word, meaning in OUTCOMES.items())
    parser = argparse.ArgumentParser(
        prog=os.environ.get("AMBER_DEMO_PROG"), description=__doc__, epilog=epilog,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    plan = parser.add_argument_group("the plan (amounts in the currency's units)")
    everywhere = "for the estimate, the search and the live session (default: %(default)s)"
    _plan.add_plan_arguments(plan, {
        "--base-unit": "first stake of the ladder, for the success estimate only "
                       "(default: %(default)s)",
        "--balance": f"starting balance (--initial-balance is the same), {everywhere}",
        "--goal": f"profit at which a run stops, {everywhere}",
        "--max-loss": f"largest loss allowed, {everywhere}"})
    table = parser.add_argument_group("the table (for the search and the live session)")
    table.add_argument("--table", default="European Roulette", metavar="TABLE",
                       type=_plan.lenient(_plan.choice(TABLES), "--table"),
                       help="one of the stand-in's tables, listed below; it sets the search's "
                            "candidates, the chips and the table maximum (default: %(default)s)")
    table.add_argument("--option", default="red", metavar="{" + ",".join(OPTIONS) + "}",
                       type=_plan.lenient(_plan.choice(OPTIONS), "--option"),
                       help="even-money chance the live session bets on (default: %(default)s)")
    table.add_argument("--currency", default="EUR",
                       help="currency named to the stand-in host and in the report mail "
                            "(default: %(default)s)")
    table.add_argument("--seconds-per-spin",
                       type=_plan.lenient(_plan.spin_seconds, "--seconds-per-spin"),
                       default=40, metavar="S",
                       help="the seconds a spin takes at a live table (at most a day), for "
                            "the time the session's spins take and the money an hour "
                            "(default: %(default)s)")
    _plan.add_spread_seconds(table, "the exact odds of the plan, of the candidates and of the "
                                    "live sessions, the search's pick odds, each distribution "
                                    "and the chance of \"Won\" after each spin; the host's own "
                                    "estimate, search and session are never left out")
    parser.add_argument("--seed", type=_plan.lenient(int, "--seed"), default=7,
                        help="seed of the simulated wheel and of the table, so that a run can "
                             "be repeated (default: %(default)s)")
    parser.add_argument("--out", type=Path, default=ROOT / "amber_output", metavar="DIR",
                        help="folder for the chart, the balance history, the run record, the "
                             "report mail and the page copy; made when it does not exist, in "
                             "a folder that does (default: %(default)s)")
    return parser


def plan_errors(args):
    """One line for each value the command cannot run with."""
    return _plan.plan_errors(args)


def plan_notes(args):
    """One line for each legal plan value that makes the figures shown read differently."""
    fitting = [unit for unit in Wheel_Pilot.get_base_units(CASINO, args.table, args.currency)
               if _plan.fits(unit, args.balance, args.goal, args.max_loss)]
    nothing_fits = None if fitting else (
        f"none of the candidates at {args.table!r} fits the goal, the balance and the loss "
        "limit: the search shows its first one at 0.0%, and the live session plays with it")
    return _plan.plan_notes(
        args, estimate="the estimate", runs=RUNS, nothing_fits=nothing_fits,
        goal_reached="the search fits no candidate to it and shows its first one at 0.0%, "
                     "and the live session ends 'Won' without a bet")


# ---------------------------------------------------------------------------
# The output folder
# ---------------------------------------------------------------------------

def _sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


class OutputFolder:
    """The folder the command writes into, keeping every file it did not write.

    It takes a new or empty folder, or one holding its marker (written there the first time),
    which lists each file the command wrote with its content hash. The sections write into a
    staging folder inside it; publish() then moves their files into place, removes the files
    of the earlier run that this run did not write again, and rewrites the marker. A file the
    marker does not list, or one changed since the command wrote it, is never touched.
    """

    MARKER = ".amber-demo-output.json"

    def __init__(self, path, outputs):
        self.path = Path(path).resolve()
        self.outputs = outputs  # the fixed names the sections write, relative to the folder
        self.owned = {}  # relative name -> hashes of the contents the command wrote there
        self.stage = None

    def check(self):
        """Raise Refused with the reason when the folder cannot be taken; writes nothing of
        the user's (whether it can be written is asked of the folder itself, by a file of
        the command's own made there and removed at once)."""
        try:
            self._check(f"--out {self.path}")
        except OSError as e:
            raise Refused(f"--out {self.path}: {e.strerror or e}") from None

    def claim(self):
        """Take the folder for this run (made when it does not exist, its parent must), or
        raise Refused with the reason."""
        try:
            self._check(f"--out {self.path}")
            if not self.path.exists():
                self.path.mkdir()
                self._write_marker(self.owned)
            self.stage = self.path / f".amber-demo-stage-{os.getpid()}-{uuid.uuid4().hex[:8]}"
            self.stage.mkdir()
            return self.stage
        except OSError as e:
            raise Refused(f"--out {self.path}: {e.strerror or e}") from None

    def _check(self, where):
        if not self.path.exists():
            # Only the last folder is made: a parent missing is most likely a mistyped path.
            if not self.path.parent.is_dir():
                raise Refused(f"{where}: the folder {self.path.parent} does not exist")
            self._probe(where, self.path.parent)
            return
        if not self.path.is_dir():
            raise Refused(f"{where}: not a folder")
        marker = self.path / self.MARKER
        if marker.is_file():
            try:
                files = json.loads(marker.read_text(encoding="utf-8"))["files"]
                self.owned = {str(name): list(hashes) for name, hashes in files.items()}
                for name in self.owned:
                    if Path(name).is_absolute() or ".." in Path(name).parts:
                        raise ValueError(f"{name!r} lies outside the folder")
            except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
                raise Refused(f"{where}: its marker {self.MARKER} cannot be read ({e}); "
                              "give a new or empty folder") from None
            changed = [name for name in self.owned if not self._ours(name)]
            if changed:
                raise Refused(f"{where}: {', '.join(sorted(changed))} changed since this "
                              "command wrote it; move it away or give another folder")
            taken = [name for name in self.outputs
                     if name not in self.owned and (self.path / name).exists()]
            if taken:
                raise Refused(f"{where}: {', '.join(taken)} was not written by this command "
                              "and would be replaced; move it away or give another folder")
        elif any(self.path.iterdir()):
            raise Refused(f"{where}: the folder holds files this command did not write; give "
                          "a new or empty folder, or one this command wrote before")
        self._probe(where, self.path)

    @staticmethod
    def _probe(where, folder):
        try:
            handle, probe = tempfile.mkstemp(prefix=".amber-demo-probe-", dir=folder)
        except OSError as e:
            raise Refused(f"{where}: the folder {folder} cannot be written "
                          f"({e.strerror or e})") from None
        os.close(handle)
        os.unlink(probe)

    def _ours(self, name):
        """True if name is missing or still holds a content the command wrote there."""
        path = self.path / name
        if not path.exists() and not path.is_symlink():
            return True
        return path.is_file() and not path.is_symlink() and _sha256(path) in self.owned[name]

    def _write_marker(self, files):
        marker = self.path / self.MARKER
        part = marker.with_name(f"{marker.name}.{uuid.uuid4().hex[:8]}.part")
        part.write_text(json.dumps({"written by": "bash scripts/demo.sh", "files": files},
                                   indent=1, sort_keys=True) + "\n", encoding="utf-8")
        os.replace(part, marker)

    def _free_name(self, name):
        """name, or the first 'stem-N.suffix' beside it that no file of the user's takes."""
        candidate, n = Path(name), 0
        while candidate.as_posix() not in self.owned and (self.path / candidate).exists():
            n += 1
            candidate = Path(name).with_stem(f"{Path(name).stem}-{n}")
        return candidate.as_posix()

    def publish(self):
        """Move the staged files into the folder; return where each went, by its name in the
        staging folder (a file of the user's in the way keeps its name, ours takes another)."""
        staged = sorted(p for p in self.stage.rglob("*") if p.is_file())
        moves = [(p, self._free_name(p.relative_to(self.stage).as_posix())) for p in staged]
        new = {name: [_sha256(p)] for p, name in moves}
        # While files move, the marker accepts both runs' contents, so a run cut short here
        # leaves a folder the next run still recognises.
        both = {name: self.owned.get(name, []) + new.get(name, [])
                for name in self.owned.keys() | new.keys()}
        self._write_marker(both)
        for source, name in moves:
            target = self.path / name
            target.parent.mkdir(parents=True, exist_ok=True)
            os.replace(source, target)
        for name in sorted(self.owned.keys() - new.keys()):
            path = self.path / name
            if path.exists() and self._ours(name):
                path.unlink()
                self._remove_empty_parents(path)
        self._write_marker(new)
        self.owned = new
        return {source.relative_to(self.stage).as_posix(): self.path / name
                for source, name in moves}

    def _remove_empty_parents(self, path):
        for parent in path.parents:
            if parent == self.path or not parent.is_relative_to(self.path):
                break
            try:
                parent.rmdir()
            except OSError:
                break

    def discard_stage(self):
        """Remove the staging folder and whatever a section left in it."""
        if self.stage is not None:
            shutil.rmtree(self.stage, ignore_errors=True)
            self.stage = None


# The sections' fixed file names, so that a file of the user's at one of them is refused
# before anything runs.
PAGE_FILES = ("index.html", "scripts.js")
ODDS_CHART = "odds_chart.png"
SERIES_CHART = "sessions_chart.png"
PLANS_CHART = "best_plans_chart.png"
OUTPUTS = (Wheel_Pilot.BALANCE_FILE, Wheel_Pilot.RECORDS_FILE, Live_Graph.CHART_FILE, ODDS_CHART,
           SERIES_CHART, PLANS_CHART, *(f"ui/{name}" for name in PAGE_FILES))


def check(argv=None):
    """The parser and the options of the command line; every value it cannot run with,
    the output folder's included, is refused with one line each and status 2."""
    parser = build_parser()
    args = parser.parse_args(negative_amounts_joined(sys.argv[1:] if argv is None else argv))
    errors = plan_errors(args)
    try:
        OutputFolder(args.out, OUTPUTS).check()
    except Refused as e:
        errors.append(str(e))
    if errors:
        _plan.refuse(parser, errors)
    return parser, args


def main(argv=None):
    """The check alone: status 0 when the command may run, ANSWERED after --help."""
    try:
        check(argv)
    except SystemExit as stop:
        if stop.code in (0, None):
            return ANSWERED
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
