# The main job: Amber Ladder against the stand-in host, from the estimate to a whole live session
# on the simulated table and the registration of the strategy in a copy of the host's page.
"""Plays a complete demonstration of the Amber Ladder strategy against the stand-in host:

  1. the success estimate of the plan: the share of 10000 simulated runs with
     --base-unit, --balance, --goal and --max-loss that reach the goal;
  2. the base-unit search: the best of the stand-in's candidate base units for
     --table, scored with the same --balance, --goal and --max-loss;
  3. a whole live session on the simulated --table, betting on --option with
     the base unit the search chose (not --base-unit), from --balance until the
     goal, the loss limit or the table maximum ends it; it leaves a balance
     chart, its balance history and run record (CSV) and a report mail;
  4. the registration of the strategy in a copy of the stand-in's page.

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
import difflib
import hashlib
import json
import os
import shutil
import subprocess
import sys
import textwrap
import uuid
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "host"))

import Live_Graph  # noqa: E402,F401  (the strategy imports it too)
import Percentages  # noqa: E402
import Wheel_Pilot  # noqa: E402

import Amber_Ladder  # noqa: E402
import amber_ladder_odds as odds  # noqa: E402
from amber_ladder_odds import _plan  # noqa: E402
from amber_ladder_odds import chart as odds_chart  # noqa: E402

CASINO = "Harbor Lights Casino"
RECIPIENT = "player@example.org"
TABLES = Wheel_Pilot.tables()
OPTIONS = ("red", "black", "even", "odd", "low", "high")
RUNS = 10000  # simulated runs per estimate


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
    table.add_argument("--table", default="European Roulette", choices=TABLES, metavar="TABLE",
                       help="one of the stand-in's tables, listed below; it sets the search's "
                            "candidates, the chips and the table maximum (default: %(default)s)")
    table.add_argument("--option", default="red", choices=OPTIONS,
                       help="even-money chance the live session bets on (default: %(default)s)")
    table.add_argument("--currency", default="EUR",
                       help="currency named to the stand-in host and in the report mail "
                            "(default: %(default)s)")
    table.add_argument("--seconds-per-spin", type=_plan.seconds, default=40, metavar="S",
                       help="the seconds a spin takes at a live table, for the time the "
                            "session's spins take (default: %(default)s)")
    _plan.add_spread_seconds(table)
    parser.add_argument("--seed", type=int, default=7,
                        help="seed of the simulated wheel and of the table, so that a run can "
                             "be repeated (default: %(default)s)")
    parser.add_argument("--out", type=Path, default=ROOT / "amber_output", metavar="DIR",
                        help="folder for the chart, the balance history, the run record, the "
                             "report mail and the page copy (default: %(default)s)")
    return parser


def plan_errors(args):
    """One line for each plan value the command cannot run with."""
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

    def claim(self):
        """Take the folder for this run, or raise Refused with the reason."""
        try:
            return self._claim(f"--out {self.path}")
        except OSError as e:
            raise Refused(f"--out {self.path}: {e.strerror or e}") from None

    def _claim(self, where):
        if self.path.exists() and not self.path.is_dir():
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
        elif self.path.is_dir() and any(self.path.iterdir()):
            raise Refused(f"{where}: the folder holds files this command did not write; give "
                          "a new or empty folder, or one this command wrote before")
        else:
            self.path.mkdir(parents=True, exist_ok=True)
            self._write_marker(self.owned)
        self.stage = self.path / f".amber-demo-stage-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        self.stage.mkdir()
        return self.stage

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


# ---------------------------------------------------------------------------
# The sections of the demonstration
# ---------------------------------------------------------------------------

# Each section prints its part; one that leaves files writes them into the staging folder it is
# given and returns them as (what, name in the output folder), and its fixed file names go
# into OUTPUTS, so that a file of the user's at one of them is refused before anything runs.
PAGE_FILES = ("index.html", "scripts.js")
ODDS_CHART = "odds_chart.png"
OUTPUTS = (Wheel_Pilot.BALANCE_FILE, Wheel_Pilot.RECORDS_FILE, Live_Graph.CHART_FILE, ODDS_CHART,
           *(f"ui/{name}" for name in PAGE_FILES))


def exact_odds(args):
    """The exact odds every section shows, computed before anything runs so that a plan the
    engine cannot take is refused up front: the plan's simulated run, the best candidate, and
    a live session with each candidate the search may choose."""
    candidates = Wheel_Pilot.get_base_units(CASINO, args.table, args.currency)
    maximum = Wheel_Pilot.max_bets(CASINO, args.table)[6]
    la_partage = args.table in Wheel_Pilot.la_partage_tables()
    live = {}
    for unit in candidates:
        if round(unit, 2) != 0 and unit not in live:
            live[unit] = odds.live_run(unit, args.balance, args.goal, args.max_loss,
                                       table_maximum=maximum, la_partage=la_partage)
    return {"plan": odds.simulated_run(args.base_unit, args.balance, args.goal, args.max_loss),
            "best": odds.best_base_unit(candidates, args.balance, args.goal, args.max_loss),
            "picks": odds.search_pick_odds(candidates, args.balance, args.goal, args.max_loss,
                                           runs=RUNS),
            "live": live}


def estimate_section(args, exact):
    """Prints the success estimate of the plan given on the command line."""
    print(f"== Success estimate: base unit {args.base_unit}, balance {args.balance}, "
          f"goal {args.goal}, loss limit {args.max_loss}")
    Percentages.seed(args.seed)
    percent = Amber_Ladder.Amber_Ladder_Percentage(args.base_unit, args.balance, args.goal,
                                                   args.max_loss)
    print(f"   {percent}% of {RUNS} simulated runs reach the goal")
    exact = exact["plan"]
    low, high = odds.estimate_band(exact.success, RUNS, 0.95)
    inside = "inside" if low <= percent <= high else "outside"
    print(f"   exact chance {exact.success * 100:.4f}%: an estimate of {RUNS} runs falls in "
          f"{low:.2f}% to {high:.2f}% in 95% of calls (this one is {inside})")
    result = exact.expected_final_balance - args.balance
    print(f"   exact expected result per run {result:+.4f} "
          f"({'a gain' if result > 0 else 'a loss' if result < 0 else 'even'}), "
          f"{exact.expected_spins:.1f} spins on average")


def search_section(args, exact):
    """Prints the best base unit among the stand-in host's candidates for the table."""
    candidates = Wheel_Pilot.get_base_units(CASINO, args.table, args.currency)
    print(f"== Best base unit at {args.table!r} among {list(candidates)} "
          f"(those larger than the goal, the balance or the loss limit score 0.0%)")
    Percentages.seed(args.seed)
    unit, percent = Amber_Ladder.Amber_Ladder_Optimal_Base_Unit(
        CASINO, args.table, args.currency, args.balance, args.goal, args.max_loss)
    print(f"   base unit {unit}: {percent}% of its simulated runs reach the goal")
    best, found = exact["best"]
    print(f"   exact: base unit {best} has the best chance, {found.success * 100:.4f}%")
    for line in pick_lines(candidates, unit, best, exact["picks"]):
        print(f"   {line}")
    return unit


def share(p):
    """A chance in percent at one decimal; one that rounds to 0.0 but is not 0, in words."""
    return f"{p * 100:.1f} %" if p >= 0.0005 else "under 0.1 %"


def pick_lines(candidates, unit, best, picks):
    """How often the search returns the exact best, and what it returned this time when that
    is another candidate; picks are the search's exact pick odds, one per candidate."""
    # The search returns the first of the highest scores: the best's chance is that of its
    # first place in the list (a later equal candidate is never returned).
    chance = picks[candidates.index(best)]
    lines = [f"the search returns the exact best, {best}, with {share(chance)} "
             f"(its {RUNS}-run estimates vary from call to call)"]
    others = [f"{c} {share(p)}" for c, p in zip(candidates, picks) if p > 0 and c != best]
    if others:
        lines.append(f"otherwise it returns {', '.join(others)}")
    if unit != best:
        lines.append(f"this search returned {unit}, not the exact best {best}: its estimates "
                     f"picked a candidate of lower exact chance (it does so with "
                     f"{share(picks[candidates.index(unit)])})")
    return lines


def odds_chart_section(args, stage):
    """Draws the exact chance and expected result of every candidate that fits the plan;
    returns the files it left, as (what, name in the output folder)."""
    candidates = Wheel_Pilot.get_base_units(CASINO, args.table, args.currency)
    fitting = [u for u in candidates
               if u <= args.goal and u <= args.balance and u <= args.max_loss
               and round(u, 2) != 0]
    if not fitting:
        print("== Exact odds chart: no candidate of the table fits the plan, no chart")
        return []
    rows = odds_chart.draw(stage / ODDS_CHART, fitting, args.balance, args.goal,
                           args.max_loss)
    best = max(rows, key=lambda row: row[1])
    print(f"== Exact odds of {len(rows)} candidate base units charted: best chance "
          f"{best[1]:.4f}% at base unit {best[0]}, expected result per run {best[2]:+.4f}")
    return [("exact odds chart", ODDS_CHART)]


def live_session_section(args, stage, base_unit, exact):
    """Plays one whole live session on the simulated table; returns its outcome word and the
    files it left, as (what, name in the output folder)."""
    print(f"== Live session at {args.table!r}, betting {args.option!r} with base unit "
          f"{base_unit}, from balance {args.balance}")
    maximum = Wheel_Pilot.max_bets(CASINO, args.table)[6]
    exact = exact["live"].get(base_unit) or odds.live_run(
        base_unit, args.balance, args.goal, args.max_loss, table_maximum=maximum,
        la_partage=args.table in Wheel_Pilot.la_partage_tables())
    print(f"   exact odds of such a session: Won {exact.won * 100:.2f}%, Lost "
          f"{exact.lost * 100:.2f}%, Tied {exact.tied * 100:.2f}%, Table Limit "
          f"{exact.table_limit * 100:.2f}%; {exact.expected_spins:.1f} spins and a final "
          f"balance of {exact.expected_final_balance:.2f} on average")
    for word, meaning in OUTCOMES.items():
        print(f"   {word}: {meaning}")
    spread = _plan.within(args.spread_seconds, lambda: odds.live_distribution(
        base_unit, args.balance, args.goal, args.max_loss, table_maximum=maximum,
        la_partage=args.table in Wheel_Pilot.la_partage_tables()))
    if spread is None:
        print(f"   {_plan.left_out_line(args.spread_seconds)}")
    else:
        start = round(args.balance, 2)
        money = _plan.money(spread.final_balance, start, start + round(args.goal, 2))
        print("   in money and time, before it is played:")
        for line in [*_plan.money_lines(money, start),
                     *_plan.spin_lines(_plan.spin_figures(spread.spins), args.seconds_per_spin,
                                       f"decided spins at {args.seconds_per_spin:g} s each")]:
            print(f"     {line}")
    Wheel_Pilot.reset()
    # The table holds the balance the session plays with: two decimals.
    Wheel_Pilot.open_session(CASINO, args.table, round(args.balance, 2), seed=args.seed,
                             out_dir=stage)
    Amber_Ladder.Amber_Ladder_Strategy(
        CASINO, args.table, args.currency, base_unit, args.balance, args.goal, args.max_loss,
        RECIPIENT, "demo", True, args.option)
    record = Wheel_Pilot.read_records(stage)[-1]
    spins, balances = Wheel_Pilot.read_balance_history(stage)
    numbers = [spin.number for spin in Wheel_Pilot.table_state(CASINO, args.table).history]
    chances = won_chances(args, base_unit, numbers, balances, record["outcome"])
    mails = sorted((stage / Wheel_Pilot.OUTBOX).glob("*.eml"))
    plural = "" if spins[-1] == 1 else "s"
    moved = float(record["final_balance"]) - round(args.balance, 2)
    result = (f"a gain of {moved:.2f}" if moved > 0 else f"a loss of {-moved:.2f}" if moved < 0
              else "neither gain nor loss")
    print(f"   outcome: {record['outcome']} after {spins[-1]} spin{plural}, final balance "
          f"{record['final_balance']}, {result} (the table holds "
          f"{Wheel_Pilot.account(CASINO, args.table)}), duration {record['duration']}")
    if chances is None:
        print("   the replay of the session's spins strays from its balance history: the "
              "balance chart shows no chance of \"Won\"")
    elif chances is TOO_LONG:
        print(f"   the chance of \"Won\" after each spin: left out, it takes more than "
              f"{args.spread_seconds:g} s for this plan (--spread-seconds S waits longer): the "
              "balance chart shows none")
        chances = None
    else:
        # The host drew its chart into the staging folder: redrawn there with the chance.
        SessionChart(args, spins, balances, chances, stage).run()
    if chances is not None and len(chances) > 1:
        print(f"   the chance of \"Won\" went from {chances[0] * 100:.2f}% at the start to "
              f"{min(chances[:-1]) * 100:.2f}% at its lowest and "
              f"{max(chances[:-1]) * 100:.2f}% at its highest before the end")
    files = [("balance chart", Live_Graph.CHART_FILE),
             (f"balance history ({len(balances)} point{'' if len(balances) == 1 else 's'})",
              Wheel_Pilot.BALANCE_FILE),
             ("run record", Wheel_Pilot.RECORDS_FILE)]
    files += [("report mail", mail.relative_to(stage).as_posix()) for mail in mails]
    return record["outcome"], files


# The pockets each option of --option bets on, by the table's name for its spot.
SPOTS = {"red": "red", "black": "black", "even": "even", "odd": "odd", "low": "first_half",
         "high": "second_half"}


def replay_states(args, base_unit, numbers):
    """The session's state at the loop test before each decided spin and after the last one,
    replayed from the numbers the table decided.

    The session's own record holds only its balance after each spin; its rung, whether it sits
    out and its last stake follow from the numbers by the session's rules, so they are replayed
    here in its arithmetic: at a loop test a session that is not sitting out stakes the bottom
    stake round(base_unit, 2) on rung 0 or 2 ** rung * base_unit above it, taking it off the
    balance at two decimals; its chance coming up pays twice the stake back (at two decimals)
    and brings it to rung 0, or, while it sits out, lifts it a rung and ends the wait; any
    other number (a zero at a la partage table gives half the stake back, at two decimals)
    leaves it sitting out on its rung. The caller holds the replayed balances against the
    recorded ones, so a replay that strays from the session is never drawn."""
    pockets = Wheel_Pilot.SPOTS[SPOTS[args.option]]
    la_partage = args.table in Wheel_Pilot.la_partage_tables()
    state = odds.LiveState(round(args.balance, 2), 0, False, None)
    states = [state]
    for number in numbers:
        balance, counter, waiting, stake = state
        if not waiting:
            stake = round(base_unit, 2) if counter == 0 else 2 ** counter * base_unit
            balance = round(balance - stake, 2)
        if number in pockets:
            state = (odds.LiveState(round(balance + 2 * stake, 2), 0, False, stake) if not waiting
                     else odds.LiveState(balance, counter + 1, False, stake))
        else:
            if la_partage and number == 0 and not waiting:
                balance = balance + round(0.5 * stake, 2)
            state = odds.LiveState(balance, counter, True, stake)
        states.append(state)
    return states


#: What won_chances() returns when the chances take longer than --spread-seconds.
TOO_LONG = object()


def won_chances(args, base_unit, numbers, balances, outcome):
    """The exact chance of "Won" as it stood at the start and after each decided spin of the
    played session, None when the replay of its spins strays from its balance history, or
    TOO_LONG when they take longer than --spread-seconds."""
    maximum = Wheel_Pilot.max_bets(CASINO, args.table)[6]
    la_partage = args.table in Wheel_Pilot.la_partage_tables()
    states = replay_states(args, base_unit, numbers)
    if [state.balance for state in states] != list(balances):
        return None
    chances = _plan.within(args.spread_seconds, lambda: [
        odds.live_run(base_unit, args.balance, args.goal, args.max_loss, table_maximum=maximum,
                      la_partage=la_partage, state=state).won
        for state in states[:-1]])
    if chances is None:
        return TOO_LONG
    # After the last spin the session has ended (a stop test after a lost stake can end it
    # before the next loop test): its chance is its outcome.
    return [*chances, 1.0 if outcome == "Won" else 0.0]


class SessionChart(Live_Graph.LiveGraph):
    """The host's balance chart with the goal and the loss floor on it, and under it a second
    panel: the exact chance of "Won" as it stood after each decided spin."""

    def __init__(self, args, spins, balances, chances, out_dir):
        # The title, name and icon the strategy gives the host's chart.
        super().__init__("Live Stats", "Amber Ladder", "assets/Wheel_Pilot_logo.ico",
                         round(args.balance, 2), out_dir)
        self.spins, self.balances, self.chances = list(spins), list(balances), chances
        self.target = self.initial_balance + round(args.goal, 2)
        self.floor = self.initial_balance - round(args.max_loss, 2)

    def _draw(self, fig):
        fig.set_size_inches(9, 7)
        balance_axis, chance_axis = fig.subplots(2, 1, sharex=True,
                                                 gridspec_kw={"height_ratios": [3, 2]})
        balance_axis.plot(self.spins, self.balances, color="#c8831c", linewidth=1.4,
                          label="balance")
        balance_axis.axhline(self.initial_balance, color="#555555", linestyle="--", linewidth=1,
                             label=f"initial balance {self.initial_balance}")
        balance_axis.axhline(self.target, color="tab:green", linestyle=":", linewidth=1.2,
                             label=f"goal {self.target}")
        balance_axis.axhline(self.floor, color="tab:red", linestyle=":", linewidth=1.2,
                             label=f"loss floor {self.floor}")
        balance_axis.set_title(self.heading())
        balance_axis.set_ylabel("balance")
        chance_axis.step(self.spins, [c * 100 for c in self.chances], where="post",
                         color="tab:blue", linewidth=1.2, label='exact chance of "Won" from here')
        chance_axis.set_ylim(0, 100)
        chance_axis.set_ylabel('chance of "Won" (%)')
        chance_axis.set_xlabel("spin")
        from matplotlib.ticker import MaxNLocator
        chance_axis.xaxis.set_major_locator(MaxNLocator(integer=True))
        for axis in (balance_axis, chance_axis):
            axis.grid(True, alpha=0.3)
            axis.legend(loc="best", fontsize="small")
        fig.tight_layout()


def page_section(stage):
    """Copies the stand-in page, imports the installer on it in a new process, shows the edit;
    returns the files it left, as (what, name in the output folder)."""
    ui = stage / "ui"
    shutil.copytree(ROOT / "host" / "ui", ui)
    print("== Registering the strategy in a copy of the host's page")
    code = "import sys; sys._MEIPASS = sys.argv[1]; import Add_strategy_Amber_Ladder"
    done = subprocess.run([sys.executable, "-c", code, str(ui)], capture_output=True, text=True)
    if done.returncode != 0:
        raise Refused(f"the installer failed:\n{done.stderr}")
    for line in done.stdout.splitlines():
        print(f"   installer: {line}")
    for name in PAGE_FILES:
        before = (ROOT / "host" / "ui" / name).read_text().splitlines()
        after = (ui / name).read_text().splitlines()
        for line in difflib.ndiff(before, after):
            if line.startswith("+ "):
                print(f"   {name}: + {line[2:].strip()}")
    return [(f"page copy: {name}", f"ui/{name}") for name in PAGE_FILES]


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(negative_amounts_joined(sys.argv[1:] if argv is None else argv))
    errors = plan_errors(args)
    if errors:
        _plan.refuse(parser, errors)
    try:
        exact = exact_odds(args)
    except (ValueError, OverflowError) as e:
        _plan.refuse(parser, [f"the exact odds cannot take this plan: {e}"])
    folder = OutputFolder(args.out, OUTPUTS)
    try:
        stage = folder.claim()
    except Refused as e:
        parser.error(str(e))
    try:
        for line in plan_notes(args):
            print(f"note: {line}")
        estimate_section(args, exact)
        unit = search_section(args, exact)
        files = odds_chart_section(args, stage)
        outcome, session_files = live_session_section(args, stage, unit, exact)
        files += session_files
        files += page_section(stage)
        placed = folder.publish()
    finally:
        folder.discard_stage()
    print(f"== Files in {folder.path}")
    width = max(len(what) for what, _ in files)
    for what, name in files:
        print(f"   {what + ':':<{width + 1}} {placed[name]}")
    print(f"== Done: the live session ended {outcome!r}")
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Refused as e:
        sys.exit(f"error: {e}")
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        sys.exit(130)
    except BrokenPipeError:
        # A reader that closed the pipe (| head): end quietly, as a command ended by SIGPIPE;
        # what is still buffered would fail again when the interpreter closes stdout.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(141)
