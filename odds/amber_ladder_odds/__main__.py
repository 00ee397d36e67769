"""python -m amber_ladder_odds: the exact odds of one Amber Ladder plan, as a table or as JSON."""

from __future__ import annotations

import argparse
import contextlib
import functools
import math
import os
import sys
import textwrap
from collections.abc import Callable, Iterator
from concurrent.futures import ThreadPoolExecutor, wait
from typing import Any, NamedTuple

import numpy as np

from . import (
    FlatRunOdds,
    LiveRunOdds,
    SimulatedRunOdds,
    _engine,
    _json,
    _plan,
    _steps,
    best_plans,
    estimate_band,
    flat_run,
    largest_goal,
    live_distribution,
    live_run,
    needed_max_loss,
    search_pick_odds,
    simulated_distribution,
    simulated_run,
)
from ._planner import session_series

PROG = "python -m amber_ladder_odds"
DESCRIPTION = """\
The exact odds of an Amber Ladder plan on a European wheel (37 pockets, zero loses): the
chance that one simulated run (Amber_Ladder_Simulator) reaches the goal, how long it runs and
what it ends with; the band that the estimate of Amber_Ladder_Percentage falls in; the chance
of each outcome of one live session (Amber_Ladder_Strategy, every betting window open) and its
expected result, per session and per hour; the best of a list of base units, and a chart of
them; and the player's questions: the loss limit or the goal for a target chance of "Won", the
chance of "Won" within so many hours, many sessions in a row with a bankroll behind them, the
best plans of a grid, each beside betting the base unit flat. All figures are sums over every
sequence of spins, not simulations. The plan's options, their defaults and their checks are
those of the main job (bash scripts/demo.sh). The same figures on a page that updates as you
type: python -m amber_ladder_odds serve (serve --help for its options)."""
MAX_CANDIDATES = 500
#: The most goals --goals tabulates: each ranks every candidate again.
MAX_GOALS = 100
#: The most loss limits --max-losses gives the grid of --plans.
MAX_LOSSES = 100
#: The most sessions --sessions sums (the series' grid of totals grows with them).
MAX_SESSIONS = 10**6


def maximum(text: str) -> int | float:
    """A table maximum: an amount, or inf for a table without one."""
    if text.strip().lower() in ("inf", "+inf", "infinity", "+infinity"):
        return math.inf
    return _plan.amount(text)


def amount_list(text: str) -> list[int | float]:
    """A comma-separated list of amounts, none of them empty."""
    parts = [part.strip() for part in text.split(",")]
    if not any(parts):
        raise argparse.ArgumentTypeError(f"{text!r} holds no base unit")
    if not all(parts):
        raise argparse.ArgumentTypeError(f"{text!r} has an empty item")
    if len(parts) > MAX_CANDIDATES:
        raise argparse.ArgumentTypeError(f"{len(parts)} base units is more than "
                                         f"{MAX_CANDIDATES}")
    return [_plan.amount(part) for part in parts]


def amount_range(text: str, *, limit: int = MAX_CANDIDATES, what: str = "base units",
                 form: str = "START:STOP:STEP",
                 zero: Callable[[str], str] = _plan.zero_stake) -> list[int | float]:
    """START:STOP:STEP, both ends included, each value put to two decimals; at most ``limit``
    of them (``what`` names them in the error, ``form`` the option's form). A START above 0
    that two decimals make 0 is refused as typed, in the words of ``zero``."""
    try:
        start, stop, step = (float(part) for part in text.split(":"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not {form}") from None
    if not (step > 0 and stop >= start and math.isfinite(start + stop + step)):
        raise argparse.ArgumentTypeError(f"{text!r} is not an increasing range")
    if 0 < start and round(start, 2) == 0:
        raise argparse.ArgumentTypeError(zero(text.split(":")[0].strip()))
    count = math.floor((stop - start) / step + 1e-9) + 1
    if count > limit:
        raise argparse.ArgumentTypeError(f"{text!r} gives {count} {what}, more than {limit}")
    units = [round(start + i * step, 2) for i in range(count)]
    return [int(u) if u.is_integer() and abs(u) < 2**53 else u for u in units]


def goal_range(text: str) -> list[int | float]:
    """A:B:STEP for --goals: the goals from A to B, both included, put to two decimals."""
    return amount_range(text, limit=MAX_GOALS, what="goals", form="A:B:STEP",
                        zero=lambda typed: f"{typed} is a goal of 0 at two decimals; the "
                                           "smallest goal is 0.01")


def loss_range(text: str) -> list[int | float]:
    """A:B:STEP for --max-losses: the loss limits from A to B, both included, put to two
    decimals."""
    return amount_range(text, limit=MAX_LOSSES, what="loss limits", form="A:B:STEP",
                        zero=lambda typed: f"{typed} is a loss limit of 0 at two decimals; the "
                                           "smallest loss limit is 0.01")


def chance(text: str) -> int | float:
    """A target chance of "Won" for --needed-loss, --largest-goal and --chance: a number in
    (0, 1]."""
    value = _plan.amount(text)
    if not 0 < value <= 1:
        raise argparse.ArgumentTypeError(f"must lie in (0, 1], got {value}")
    return value


def hours(text: str) -> int | float:
    """The hours of --hours: a finite number above 0."""
    value = _plan.amount(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, got {value}")
    return value


duration = _plan.duration


def parser() -> argparse.ArgumentParser:
    epilog = "The outcome words of a live session:\n" + "\n".join(
        textwrap.fill(f"{word}: {meaning}", 78, initial_indent="  ", subsequent_indent="    ")
        for word, meaning in _plan.OUTCOMES.items()) + "\n\n" + "\n\n".join(textwrap.fill(
            text, 78) for text in (
        "Every value is checked before anything is computed. On a terminal a step that takes "
        "more than a second shows its progress on stderr, on one line that goes once the "
        "step is done.",
        "Exit status: 0 done; 1 the chart could not be written (nothing half-written is left); "
        "2 a bad value (one error line each, nothing computed or written); 130 Ctrl-C; 141 "
        "stdout closed before the output was written."))
    p = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION, epilog=epilog,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    plan = p.add_argument_group("the plan (amounts in the currency's units)")
    _plan.add_plan_arguments(plan, {
        "--base-unit": "the bottom stake (default: %(default)s)",
        "--balance": "the starting balance; --initial-balance is the same "
                     "(default: %(default)s)",
        "--goal": "the profit at which a run stops (default: %(default)s)",
        "--max-loss": "the loss limit: no stake may take the balance below the starting "
                      "balance minus this (default: %(default)s)"})
    table = p.add_argument_group("the live table")
    table.add_argument("--table-maximum", type=_plan.lenient(maximum, "--table-maximum"),
                       default=math.inf, metavar="AMOUNT",
                       help="the table's largest stake on an even chance; given, the base "
                            "units are ranked by the live session (default: %(default)s)")
    table.add_argument("--la-partage", action="store_true",
                       help="the table gives half a stake back on zero; given, the base units "
                            "are ranked by the live session")
    band = p.add_argument_group("the band of the estimate")
    band.add_argument("--runs", type=_plan.lenient(int, "--runs"), default=10000,
                      help=f"runs behind the estimate, 1 to 2**40 = {_plan.RUNS_LIMIT} "
                           "(default: %(default)s)")
    band.add_argument("--level", type=_plan.lenient(float, "--level"), default=0.95,
                      help="the share of estimates the band holds, strictly between 0 and 1 "
                           "(default: %(default)s)")
    units = p.add_argument_group("base units to rank and chart", textwrap.fill(
        "Ranked by the simulated run's chance of \"yes\", or by the live session's chance of "
        "\"Won\" when --table-maximum or --la-partage is given. A candidate fits when it is at "
        "most the goal, the balance and the loss limit; one that does not scores 0.", 78))
    group = units.add_mutually_exclusive_group()
    group.add_argument("--candidates", type=_plan.lenient(amount_list, "--candidates"),
                       metavar="A,B,...",
                       help=f"the base units, at most {MAX_CANDIDATES}: a table of each one's "
                            "chance and expected result, and the best")
    group.add_argument("--range", type=_plan.lenient(amount_range, "--range"),
                       metavar="START:STOP:STEP",
                       help="the base units from START to STOP, both included, put to two "
                            "decimals")
    units.add_argument("--chart", metavar="FILE",
                       help="draw the chance and the expected result by base unit into FILE "
                            "(.png, .pdf or .svg, in a folder that exists and can be written; "
                            "needs matplotlib, the 'chart' extra); without --candidates or "
                            "--range, 20 base units around --base-unit; with --sessions the "
                            "total of the sessions too, with --plans the best plans; it never "
                            "replaces a file it did not draw")
    units.add_argument("--goals", type=_plan.lenient(goal_range, "--goals"), metavar="A:B:STEP",
                       help="for each goal from A to B, both included, put to two decimals "
                            f"(at most {MAX_GOALS}): the best base unit's chance and expected "
                            "result, ranked as above (without --candidates or --range, 20 base "
                            "units around --base-unit); charted with --chart")
    p.add_argument("--seconds-per-spin", type=_plan.lenient(_plan.spin_seconds,
                                                             "--seconds-per-spin"),
                   metavar="S",
                   help="the seconds one spin takes at the table, at most a day: the spin "
                        "figures also as time at the table, and the expected result and "
                        "total staked per hour, sessions (runs) played one after another")
    planner = p.add_argument_group("the player's questions (the live session, at --table-maximum "
                                   "and --la-partage)", textwrap.fill(
        "Each is answered exactly, beside the flat baseline, which the table shows for every "
        "plan: the same goal and loss limit played by staking the base unit on every spin.", 78))
    planner.add_argument("--needed-loss", type=_plan.lenient(chance, "--needed-loss"),
                         metavar="P",
                         help="the smallest loss limit, at most the balance, whose chance of "
                              "\"Won\" is at least P (a chance in (0, 1]: 0.9 for 90 %%)")
    planner.add_argument("--largest-goal", type=_plan.lenient(chance, "--largest-goal"),
                         metavar="P",
                         help="the largest goal whose chance of \"Won\" is at least P")
    planner.add_argument("--chance", type=_plan.lenient(chance, "--chance"), metavar="P",
                         help="the target chance of both --needed-loss and --largest-goal, "
                              "each where it is not given itself")
    planner.add_argument("--hours", type=_plan.lenient(hours, "--hours"), metavar="H",
                         help="the chance of \"Won\" within H hours at the table (needs "
                              "--seconds-per-spin: the decided spins that fit in H hours)")
    planner.add_argument("--sessions", type=_plan.lenient(int, "--sessions"), metavar="N",
                         help=f"N sessions in a row, 1 to 10**6 = {MAX_SESSIONS}, each from "
                              "the balance (winnings put aside and losses topped up between "
                              "them): the chance of being ahead after them, the median total, "
                              "the total one series in ten ends at or below; charted with "
                              "--chart")
    planner.add_argument("--bankroll", type=_plan.lenient(_plan.amount, "--bankroll"),
                         metavar="AMOUNT",
                         help="with --sessions, the money behind the sessions, at least the "
                              "loss limit: a session is played only while the bankroll, with "
                              "the results so far, still holds the loss limit; the chance it "
                              "runs out first")
    planner.add_argument("--plans", action="store_true",
                         help="the best plans for the balance: of every base unit (--candidates "
                              "or --range, else 20 around --base-unit), goal (--goals, else "
                              "--goal) and loss limit (--max-losses, else --max-loss), those "
                              "that no other beats on both the chance of \"Won\" and the "
                              "expected result; charted with --chart")
    planner.add_argument("--max-losses", type=_plan.lenient(loss_range, "--max-losses"),
                         metavar="A:B:STEP",
                         help="for --plans, the loss limits from A to B, both included, put "
                              f"to two decimals (at most {MAX_LOSSES}, each at most the "
                              "balance)")
    _plan.add_spread_seconds(p, "the simulated run, the band, the live session, the ranking, "
                                "the goals, each distribution and each of the player's "
                                "questions")
    p.add_argument("--no-distributions", action="store_true",
                   help="leave out the exact distributions of money and time (the slowest "
                        "figures of a long plan): the other figures at once")
    p.add_argument("--json", action="store_true",
                   help="print the figures as one JSON object instead of the table")
    return p


def take_chance(args: argparse.Namespace) -> argparse.Namespace:
    """``args`` with --chance P as --needed-loss P and --largest-goal P, where each is not
    given itself (a bad P stays where it is, for its error line)."""
    if args.chance is not None and not _plan.bad(args.chance):
        if args.needed_loss is None:
            args.needed_loss = args.chance
        if args.largest_goal is None:
            args.largest_goal = args.chance
    return args


def live_ranked(args: argparse.Namespace) -> bool:
    """Whether the base units are ranked by the live session: a live option is given."""
    return bool(args.la_partage) or args.table_maximum != math.inf


def base_units(args: argparse.Namespace) -> list[int | float] | None:
    """The base units to rank (given) or to chart (given, or around --base-unit)."""
    units = args.candidates or args.range
    if units is None and (args.chart or args.goals or args.plans):
        around = (round(args.base_unit * k / 10, 2) for k in range(1, 21))
        units = [unit for unit in dict.fromkeys(around) if unit != 0]
    return units


def errors_of(args: argparse.Namespace) -> list[str]:
    """One line for each value the command cannot run with."""
    bad = _plan.bad
    errors = _plan.plan_errors(args)
    if not bad(args.table_maximum) and args.table_maximum != math.inf:
        errors += _plan.amount_errors("--table-maximum", args.table_maximum)
    if bad(args.runs):
        pass
    elif args.runs < 1:
        errors.append(f"argument --runs: must be more than 0, got {args.runs}")
    elif args.runs > _plan.RUNS_LIMIT:
        errors.append(f"argument --runs: {args.runs} is more than 2**40 = {_plan.RUNS_LIMIT}, "
                      "the most runs a band is computed for")
    if not bad(args.level) and not 0 < args.level < 1:
        errors.append(f"argument --level: must lie strictly between 0 and 1, got {args.level}")
    option, units = ("--candidates", args.candidates) if args.candidates else ("--range",
                                                                                args.range)
    if units and not bad(units):
        for unit in dict.fromkeys(units):
            errors += _plan.stake_errors(option, unit)
    if args.goals and not bad(args.goals):  # ascending: the first goal is the smallest
        errors += _plan.amount_errors("--goals", args.goals[0])
    errors += planner_errors(args)
    if args.chart:
        from . import chart

        problem = chart.check_target(args.chart)
        if problem:
            errors.append(f"argument --chart: {problem}")
    if not errors:
        # The live session plays --base-unit too, in its own arithmetic.
        errors += _plan.endless_errors(args.base_unit, args.balance, args.goal, args.max_loss,
                                       live=True, table_maximum=args.table_maximum)
    return errors


def planner_errors(args: argparse.Namespace) -> list[str]:
    """The lines of the player's questions: an option without the one it needs, sessions out
    of their bounds, a bankroll below the loss limit, a loss limit of the grid beyond the
    balance."""
    bad = _plan.bad
    errors = []
    if args.hours is not None and not bad(args.hours) and args.seconds_per_spin is None:
        errors.append("argument --hours: needs --seconds-per-spin S, the seconds a spin takes, "
                      "to count the spins that fit in the hours")
    if args.sessions is not None and not bad(args.sessions):
        if args.sessions < 1:
            errors.append(f"argument --sessions: must be more than 0, got {args.sessions}")
        elif args.sessions > MAX_SESSIONS:
            errors.append(f"argument --sessions: {args.sessions} is more than 10**6 = "
                          f"{MAX_SESSIONS}, the most sessions a series sums")
    if args.bankroll is not None and not bad(args.bankroll):
        if args.sessions is None:
            errors.append("argument --bankroll: needs --sessions N, the sessions it is behind")
        money = _plan.amount_errors("--bankroll", args.bankroll)
        errors += money
        # The series compares the bankroll with the loss limit the session plays: two decimals.
        if not money and not bad(args.max_loss) and args.max_loss > 0:
            limit = round(args.max_loss, 2)
            if args.bankroll < limit:
                errors.append(f"argument --bankroll: {_plan.cash(args.bankroll)} is less than "
                              f"the loss limit {_plan.cents(limit)}; a session is played only "
                              "while the bankroll holds its whole loss limit")
    if args.max_losses is not None and not bad(args.max_losses):
        if not args.plans:
            errors.append("argument --max-losses: needs --plans, the grid it is an axis of")
        # Ascending: the first is the smallest, the last the largest.
        errors += _plan.amount_errors("--max-losses", args.max_losses[0])
        errors += _plan.range_errors("--max-losses", args.max_losses[-1])
        if not bad(args.balance) and 0 < args.balance < args.max_losses[-1]:
            errors.append(f"argument --max-losses: {_plan.cash(args.max_losses[-1])} is more "
                          f"than the balance {_plan.cash(args.balance)}; the table cannot take "
                          "stakes the balance does not hold")
    return errors


def rank(args: argparse.Namespace, units: list[int | float],
         goal: int | float | None = None) -> dict[str, Any]:
    """The candidates' scores, chosen as Amber_Ladder_Optimal_Base_Unit chooses (the first
    best; one that does not fit scores 0), by the simulated run or by the live session, for
    ``goal`` (--goal when None)."""
    plan = (args.balance, args.goal if goal is None else goal, args.max_loss)
    live = live_ranked(args)
    rows: list[tuple[int | float, SimulatedRunOdds | LiveRunOdds | None]] = []
    for unit in units:
        if not _plan.fits(unit, *plan):
            rows.append((unit, None))
        elif live:
            rows.append((unit, live_run(unit, *plan, table_maximum=args.table_maximum,
                                        la_partage=args.la_partage)))
        else:
            rows.append((unit, simulated_run(unit, *plan)))
    scores = [0.0 if odds is None else odds.won if live else odds.success  # type: ignore
              for _, odds in rows]
    start = round(args.balance, 2) if live else args.balance
    results = [None if odds is None else odds.expected_final_balance - start
               for _, odds in rows]
    best = scores.index(max(scores))
    return {"ranked_by": "live session, chance of Won" if live
            else "simulated run, chance of yes",
            "fitting": sum(odds is not None for _, odds in rows), "rows": rows,
            "scores": scores, "expected_results": results, "best": rows[best][0],
            "best_score": scores[best], "best_odds": rows[best][1]}


def ranking_of(args: argparse.Namespace, units: list[int | float]) -> dict[str, Any]:
    """The candidates ranked (rank()) and how often the host's search returns each of them,
    from estimates of --runs simulated runs (None, with the words why under "pick_why", where
    the search cannot be reckoned for them)."""
    found = rank(args, units)
    try:
        found["pick_odds"] = search_pick_odds(units, args.balance, args.goal, args.max_loss,
                                              runs=args.runs)
        found["pick_why"] = None
    except (ValueError, OverflowError) as error:
        found["pick_odds"], found["pick_why"] = None, f"not computed: {error}"
    return found


def frontier(args: argparse.Namespace, units: list[int | float]) -> list[dict[str, Any]]:
    """For each goal of --goals, the best candidate, its score and its expected result (None
    when no candidate fits that goal): the chance a user trades against the result."""
    start = round(args.balance, 2) if live_ranked(args) else args.balance
    rows = []
    for goal in args.goals:
        ranking = rank(args, units, goal)
        odds = ranking["best_odds"]
        rows.append({"goal": goal, "best": ranking["best"], "score": ranking["best_score"],
                     "fitting": ranking["fitting"],
                     "expected_result": None if odds is None
                     else odds.expected_final_balance - start})
    return rows


def signed(value: float) -> str:
    """A result with its sign spelled out."""
    if value > 0:
        return f"{value:+10.4f}   a gain"
    if value < 0:
        return f"{value:+10.4f}   a loss"
    return f"{0:10.4f}   even"


def percent(share: float, runs: int) -> str:
    """A band's end in percent, with the decimals a count of `runs` needs (two for 10000)."""
    return f"{share:.{max(2, len(str(runs)) - 3)}f} %"


def table_name(args: argparse.Namespace) -> str:
    """The live table in words."""
    top = ("no table maximum" if args.table_maximum == math.inf
           else f"table maximum {_plan.cash(args.table_maximum)}")
    return f"{top}, {'la partage' if args.la_partage else 'no la partage'}"


def plan_of(args: argparse.Namespace) -> tuple[int | float, ...]:
    """The four amounts of the plan, in the order the functions take them."""
    return (args.base_unit, args.balance, args.goal, args.max_loss)


def spread_figures(spread, start, target) -> dict[str, Any]:
    """A run's distributions and the figures the command reads from them."""
    return {"spread": spread, "start": start,
            "money": _plan.money(spread.final_balance, start, target),
            "spins": _plan.spin_figures(spread.spins)}


# ---------------------------------------------------------------------------------------------
# The figures
# ---------------------------------------------------------------------------------------------
# Each figure is one step: computed under --spread-seconds with its progress on a terminal, or
# left out with a note when it takes longer (and with it every figure it is computed from).
# Adding one: a Figure in FIGURES (after those it reads), its key in the table's layout in
# table_lines, and that is all: --json gives it under its key, null and a note when left out.


class Figure(NamedTuple):
    """One figure of the command."""

    key: str
    """Its name among the figures, and its key in --json."""
    what: str
    """What it is, in words: its line of progress, and its line when it is left out."""
    why: str
    """What takes too long when it is left out ("the exact odds of this plan take")."""
    compute: Callable[[argparse.Namespace, dict[str, Any]], Any]
    """The figure, from the options and the figures computed before it."""
    lines: Callable[[argparse.Namespace, Any, dict[str, Any]], list[str]]
    """Its lines in the table, from the options, the figure and all the figures."""
    json: Callable[[argparse.Namespace, Any], Any]
    """Its value in --json."""
    needs: tuple[str, ...] = ()
    """The figures it is computed from: it is left out with any of them."""
    asked: Callable[[argparse.Namespace], bool] = lambda args: True
    """Whether the options ask for it (null in --json, nothing in the table, when not)."""
    apart: bool = False
    """Whether it is computed on a thread of its own, with the figures read from it after it,
    when the steps run at once (Steps.at_once): a distribution, the longest figure of a long
    plan."""


class Unanswered(Exception):
    """A figure this plan has no answer for; its words say why ("not computed: ..."): the
    figure's line in the table, its note in --json (where it is null)."""


@contextlib.contextmanager
def unanswered_if_refused() -> Iterator[None]:
    """The block of a figure's calls, a plan they refuse (ValueError, OverflowError) raised as
    Unanswered with their words: the figure is left out, not the command."""
    try:
        yield
    except (ValueError, OverflowError) as error:
        raise Unanswered(f"not computed: {error}") from None


def sim_lines(args: argparse.Namespace, sim: SimulatedRunOdds, found) -> list[str]:
    result = sim.expected_final_balance - args.balance
    return [
        f"  chance of \"yes\"                {sim.success * 100:10.4f} %",
        f"  expected spins                 {sim.expected_spins:10.2f}",
        *time_lines(args, sim.expected_spins),
        f"  expected final balance         {sim.expected_final_balance:10.4f}",
        f"  expected result per run        {signed(result)}",
        f"  expected total staked per run  {sim.expected_staked:10.4f}",
        *hour_lines(args, "run", result, sim.expected_staked, sim.expected_spins),
    ]


def sim_json(args: argparse.Namespace, sim: SimulatedRunOdds) -> dict[str, Any]:
    result = sim.expected_final_balance - args.balance
    return {**sim._asdict(), "expected_result": result,
            **seconds_of(args, sim.expected_spins, result, sim.expected_staked)}


def per_hour(args: argparse.Namespace, amount: float, spins: float) -> float | None:
    """``amount`` of a session (a run) by the hour, sessions played one after another at
    --seconds-per-spin: the mean amount over the mean time a session takes, which is what
    the hours at the table add up to over many (None without --seconds-per-spin, or where no
    spin is played and no time passes)."""
    if args.seconds_per_spin is None or not spins > 0:
        return None
    return amount * 3600 / (spins * args.seconds_per_spin)


def hour_lines(args: argparse.Namespace, what: str, result: float, staked: float,
               spins: float) -> list[str]:
    """The expected result and total staked per hour, with --seconds-per-spin."""
    if args.seconds_per_spin is None:
        return []
    if not spins > 0:
        return ["  per hour                       none: no spin is played"]
    return [f"  expected result per hour       {signed(per_hour(args, result, spins))}",
            f"  expected staked per hour       {per_hour(args, staked, spins):10.4f}   (at "
            f"{args.seconds_per_spin:g} s a spin, one {what} after another)"]


def band_lines(args: argparse.Namespace, band: tuple[float, float], found) -> list[str]:
    low, high = band
    return [f"  an estimate of {args.runs} runs falls in {percent(low, args.runs)} to "
            f"{percent(high, args.runs)} (with probability >= {args.level:g})"]


def band_json(args: argparse.Namespace, band: tuple[float, float]) -> dict[str, Any]:
    return {"runs": args.runs, "level": args.level, "low": band[0], "high": band[1]}


OUTCOME_WORDS = ("Won", "Lost", "Tied", "Table Limit")


def live_lines(args: argparse.Namespace, live: LiveRunOdds, found) -> list[str]:
    result = live.expected_final_balance - round(args.balance, 2)
    shares = (live.won, live.lost, live.tied, live.table_limit)
    lines = [f"  {word:<31}{share * 100:10.4f} %" for word, share in zip(OUTCOME_WORDS, shares)]
    stopped = _plan.stopped_line(live.table_limit, args.table_maximum)
    if stopped:
        lines.append(f"  {stopped}")
    return [
        *lines,
        f"  expected decided spins         {live.expected_spins:10.2f}",
        *time_lines(args, live.expected_spins),
        f"  expected final balance         {live.expected_final_balance:10.4f}",
        f"  expected result per session    {signed(result)}",
        f"  expected total staked          {live.expected_staked:10.4f}",
        *hour_lines(args, "session", result, live.expected_staked, live.expected_spins),
        "  the host's words for the same sessions: " + ", ".join(
            f"{word} {share * 100:.2f} %" for word, share in zip(OUTCOME_WORDS, shares))
        + " (what each means, below)",
    ]


def live_json(args: argparse.Namespace, live: LiveRunOdds) -> dict[str, Any]:
    result = live.expected_final_balance - round(args.balance, 2)
    return {**live._asdict(), "expected_result": result,
            **seconds_of(args, live.expected_spins, result, live.expected_staked)}


def spread_lines(what: str) -> Callable[[argparse.Namespace, dict[str, Any], Any], list[str]]:
    """The lines of a run's distributions: what it ends with and how long it lasts (its
    ``what``, counted in spins or decided spins)."""
    def lines(args: argparse.Namespace, spread: dict[str, Any], found) -> list[str]:
        return [*(f"  {line}" for line in _plan.money_lines(spread["money"], spread["start"])),
                *(f"  {line}" for line in _plan.spin_lines(spread["spins"],
                                                            args.seconds_per_spin, what))]
    return lines


def spread_json(args: argparse.Namespace, spread: dict[str, Any]) -> dict[str, Any]:
    """The distributions of a run for --json: the figures, then every value with its chance."""
    final, spins = spread["spread"].final_balance, spread["spread"].spins
    figures = dict(spread["spins"])
    if args.seconds_per_spin is not None:
        figures["seconds"] = {key: None if value is None else value * args.seconds_per_spin
                              for key, value in spread["spins"].items()}
    return {"final_balance": {**spread["money"], "mean": _plan.plain(final.mean),
                              "tail": _plan.plain(final.tail),
                              "values": exact_values(final),
                              "probabilities": final.probabilities},
            "spins": {**figures, "tail": _plan.plain(spins.tail),
                      "values": spins.values,
                      "probabilities": spins.probabilities}}


# ---------------------------------------------------------------------------------------------
# The player's questions: the live session's, at the table of --table-maximum and --la-partage
# ---------------------------------------------------------------------------------------------


def table_of(args: argparse.Namespace) -> dict[str, Any]:
    """The live table's options, as the functions take them."""
    return {"table_maximum": args.table_maximum, "la_partage": args.la_partage}


def flat_of(args: argparse.Namespace, base_unit, goal, max_loss) -> FlatRunOdds:
    """The flat baseline of a plan from --balance, or Unanswered with why not."""
    if base_unit > args.table_maximum:
        raise Unanswered(f"not computed: the table maximum {_plan.cash(args.table_maximum)} is "
                         f"below the base unit {_plan.cash(base_unit)}, so the table takes no "
                         "flat stake either")
    with unanswered_if_refused():
        return flat_run(base_unit, args.balance, goal, max_loss, la_partage=args.la_partage)


def flat_figures(flat: FlatRunOdds, start: int | float) -> dict[str, Any]:
    """The flat baseline for --json: its odds and its expected result."""
    return {**flat._asdict(), "expected_result": flat.expected_final_balance - start}


def flat_lines(args: argparse.Namespace, flat: FlatRunOdds, found) -> list[str]:
    return [
        f"  chance of \"Won\"                {flat.won * 100:10.4f} %",
        f"  expected spins                 {flat.expected_spins:10.2f}",
        *time_lines(args, flat.expected_spins),
        f"  expected result per session    "
        f"{signed(flat.expected_final_balance - start_of(args, True))}",
        f"  expected total staked          {flat.expected_staked:10.4f}",
    ]


def flat_json(args: argparse.Namespace, flat: FlatRunOdds) -> dict[str, Any]:
    return flat_figures(flat, start_of(args, True))


def won_within(args: argparse.Namespace, found: dict[str, Any]) -> dict[str, Any]:
    """The chance of "Won" within --hours, from the live session's distributions."""
    session = found["live_distribution"]["spread"]
    spins, won = _plan.won_within_hours(session, args.hours, args.seconds_per_spin)
    return {"hours": args.hours, "spins": spins, "won": won,
            "tail": _plan.plain(session.spins.tail), "won_at_all": session.won}


def within_lines(args: argparse.Namespace, within: dict[str, Any], found) -> list[str]:
    return [f"  chance of \"Won\" within {args.hours:g} h   {within['won'] * 100:10.4f} %   "
            f"({within['spins']} decided spins at {args.seconds_per_spin:g} s; of the "
            f"{within['won_at_all'] * 100:.4f} % that are won at all)"]


def needed_loss(args: argparse.Namespace, found) -> dict[str, Any]:
    """The smallest loss limit with a chance of "Won" of at least --needed-loss, with the
    chance it gives (or that of the whole balance, where none gives it)."""
    with unanswered_if_refused():
        limit = needed_max_loss(args.base_unit, args.balance, args.goal, args.needed_loss,
                                **table_of(args))
        at = args.balance if limit is None else limit
        won = live_run(args.base_unit, args.balance, args.goal, at, **table_of(args)).won
    return {"chance": args.needed_loss, "max_loss": limit, "won": won}


def needed_lines(args: argparse.Namespace, needed: dict[str, Any], found) -> list[str]:
    head = f"  loss limit for a {args.needed_loss * 100:g} % chance of \"Won\""
    if needed["max_loss"] is None:
        return [f"{head}: none at most the balance; the whole balance "
                f"{_plan.cents(round(args.balance, 2))} gives {needed['won'] * 100:.4f} %"]
    return [f"{head}: {_plan.cents(needed['max_loss'])} (its chance {needed['won'] * 100:.4f} %)"]


def largest(args: argparse.Namespace, found) -> dict[str, Any]:
    """The largest goal with a chance of "Won" of at least --largest-goal, with its chance."""
    with unanswered_if_refused():
        goal = largest_goal(args.base_unit, args.balance, args.max_loss, args.largest_goal,
                            **table_of(args))
        won = None if goal is None else live_run(args.base_unit, args.balance, goal,
                                                 args.max_loss, **table_of(args)).won
    return {"chance": args.largest_goal, "goal": goal, "won": won}


def largest_lines(args: argparse.Namespace, found_goal: dict[str, Any], found) -> list[str]:
    head = f"  largest goal for a {args.largest_goal * 100:g} % chance of \"Won\""
    if found_goal["goal"] is None:
        return [f"{head}: none, not even a goal of 0.01"]
    return [f"{head}: {_plan.cents(found_goal['goal'])} (its chance "
            f"{found_goal['won'] * 100:.4f} %)"]


def series(args: argparse.Namespace, found) -> dict[str, Any]:
    """--sessions in a row (with --bankroll behind them) and the figures read from them: the
    series of the live session's distributions (series_distribution without computing them
    again)."""
    with unanswered_if_refused():
        spread = session_series(found["live_distribution"]["spread"], args.balance,
                                args.max_loss, args.sessions, bankroll=args.bankroll)
    return series_figures(spread)


def series_figures(spread) -> dict[str, Any]:
    """A series' Distribution of totals read as a player asks: the chance of ending ahead
    (a total above 0), even and behind, the median total, the total one series in ten ends at
    or below, the mean; and with a bankroll the chance it ran out."""
    total = spread.total
    chances = total.probabilities.tolist()
    # The values ascend, and each holds its sign exactly (an int beyond int64 is kept beside
    # a float of the same sign): those behind, even and ahead are three slices. Summed by fsum,
    # exactly rounded, as a sum of the chances one by one would not be (62 ms of generators
    # over the 211,000 totals of the la partage session, 6 ms as slices).
    behind = int(np.searchsorted(total.values, 0, side="left"))
    ahead = int(np.searchsorted(total.values, 0, side="right"))
    return {"spread": spread,
            "ahead": math.fsum(chances[ahead:]),
            "even": math.fsum(chances[behind:ahead]),
            "behind": math.fsum(chances[:behind]),
            "median": _plan.plain(total.quantile(0.5)),
            "worst_tenth": _plan.plain(total.quantile(0.1)),
            "mean": _plan.plain(total.mean), "ruined": spread.ruined}


def series_lines(args: argparse.Namespace, figures: dict[str, Any], found) -> list[str]:
    def amount(value):
        return "beyond those listed" if value is None else _plan.cents(value)

    lines = ["", f"{args.sessions} sessions in a row of this live session, each from "
                 f"{_plan.cents(start_of(args, True))} (winnings put aside and losses topped "
                 "up between sessions)"]
    if args.bankroll is not None:
        lines.append(f"with a bankroll of {_plan.cash(args.bankroll)} behind them: a session is "
                     "played only while the bankroll, with the results so far, still holds "
                     f"the loss limit {_plan.cents(round(args.max_loss, 2))}")
    lines += [f"  ahead after them               {figures['ahead'] * 100:10.4f} %",
              f"  even                           {figures['even'] * 100:10.4f} %",
              f"  behind                         {figures['behind'] * 100:10.4f} %",
              f"  median total                   {amount(figures['median']):>10}",
              f"  one in ten ends with a total of {amount(figures['worst_tenth'])} or less",
              f"  expected total                 {signed(figures['mean'])}"]
    if args.bankroll is not None:
        played = figures["spread"].played
        lines += [f"  the bankroll runs out first    {figures['ruined'] * 100:10.4f} %   "
                  f"(before the {ordinal(args.sessions)} session)",
                  f"  sessions played on average     {played.mean:10.2f}"]
    return lines


def ordinal(n: int) -> str:
    """1st, 2nd, 3rd, 4th, 11th, 21st, ..."""
    tens = n % 100
    suffix = "th" if 10 <= tens <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
    return f"{n}{suffix}"


def exact_values(spread):
    """A Distribution's values for --json, each the run's own number: its array where that
    holds each exactly (as_json writes an array as the list of its items, without a list of
    Python numbers made first: 6 ms for the 211,000 totals of a series), else
    exact_values()."""
    values = spread._exact_array()
    return spread.exact_values() if values is None else values


def distribution_json(spread) -> dict[str, Any]:
    """A Distribution for --json: every value with its chance, the tail and the mean."""
    return {"values": exact_values(spread), "probabilities": spread.probabilities,
            "tail": _plan.plain(spread.tail), "mean": _plan.plain(spread.mean)}


def series_json(args: argparse.Namespace, figures: dict[str, Any]) -> dict[str, Any]:
    return {"sessions": args.sessions, "bankroll": args.bankroll,
            **{key: value for key, value in figures.items() if key != "spread"},
            "total": distribution_json(figures["spread"].total),
            "played": distribution_json(figures["spread"].played)}


def plan_axes(args: argparse.Namespace) -> tuple[list, list, list]:
    """The grid of --plans: the base units, the goals and the loss limits."""
    return (base_units(args), args.goals or [args.goal], args.max_losses or [args.max_loss])


def plans(args: argparse.Namespace, found) -> dict[str, Any]:
    """The frontier of the grid of --plans, each plan with its flat baseline (None where it
    has none: the words why under "flat_why"), without the plans that never reach the goal
    ("never_won" counts them)."""
    units, goals, losses = plan_axes(args)
    with unanswered_if_refused():
        frontier, never = _plan.reaching(best_plans(args.balance, units, goals, losses,
                                                    **table_of(args)))
    flats, whys = [], []
    for plan in frontier:
        try:
            flats.append(flat_of(args, plan.base_unit, plan.goal, plan.max_loss))
            whys.append(None)
        except Unanswered as why:
            flats.append(None)
            whys.append(str(why))
    return {"axes": (units, goals, losses), "plans": frontier, "flats": flats,
            "flat_why": whys, "never_won": never}


def plans_lines(args: argparse.Namespace, found_plans: dict[str, Any], found) -> list[str]:
    units, goals, losses = found_plans["axes"]
    cash = _plan.cash
    count = len(units) * len(goals) * len(losses)
    lines = ["", f"Best plans for a balance of {cash(args.balance)}, by the live session "
                 f"({table_name(args)}): {len(found_plans['plans'])} of the {count} plans of "
                 f"{len(units)} base units x {len(goals)} goals x {len(losses)} loss limits, "
                 "those that no other beats on both the chance of \"Won\" and the expected "
                 "result per session; beside each, the flat baseline (its base unit on every "
                 "spin, to the same goal and loss limit)" + (
                     f"; left out, {found_plans['never_won']} that never reach the goal (no "
                     "stake placed)" if found_plans["never_won"] else ""),
             f"  {'base unit':>10}  {'goal':>10}  {'loss limit':>10}  "
             f"{'chance of \"Won\"':>16}  {'expected result':>15}  {'flat: \"Won\"':>12}  "
             f"{'flat: result':>12}"]
    start = start_of(args, True)
    for plan, flat in zip(found_plans["plans"], found_plans["flats"]):
        beside = (f"{'none':>12}  {'':>12}" if flat is None else
                  f"{flat.won * 100:10.4f} %  {flat.expected_final_balance - start:+12.4f}")
        lines.append(f"  {cash(plan.base_unit):>10}  {cash(plan.goal):>10}  "
                     f"{cash(plan.max_loss):>10}  {plan.won * 100:14.4f} %  "
                     f"{plan.expected_result:+15.4f}  {beside}")
    return lines


def plans_json(args: argparse.Namespace, found_plans: dict[str, Any]) -> dict[str, Any]:
    units, goals, losses = found_plans["axes"]
    start = start_of(args, True)
    return {"base_units": units, "goals": goals, "max_losses": losses,
            "never_won": found_plans["never_won"], "rows": [{**plan._asdict(),
                      "flat": None if flat is None else flat_figures(flat, start),
                      **({} if why is None else {"flat_why": why})}
                     for plan, flat, why in zip(found_plans["plans"], found_plans["flats"],
                                                found_plans["flat_why"])]}


def ranking_lines(args: argparse.Namespace, ranking: dict[str, Any], found) -> list[str]:
    """Each candidate's chance and expected result, then the best, then how often the host's
    search returns each."""
    if not (args.candidates or args.range):  # the base units of the chart or the goals alone
        return []
    word, by = ranked_by(args)
    per = "per session" if live_ranked(args) else "per run"
    lines = ["", f"Base units, by {by}:",
             f"  {'base unit':>12}  {'chance of ' + word:>17}  expected result {per}"]
    for (unit, _), score, result in zip(ranking["rows"], ranking["scores"],
                                        ranking["expected_results"]):
        lines.append(f"  {_plan.cash(unit):>12}  " + (
            "      does not fit" if result is None
            else f"{score * 100:15.4f} %  {signed(result).strip()}"))
    lines += ["", f"Best base unit among {len(ranking['rows'])} ({ranking['fitting']} fit), "
                  f"by {by}: {_plan.cash(ranking['best'])} "
                  f"({word} {ranking['best_score'] * 100:.4f} %)"]
    head = (f"The host's search (Amber_Ladder_Optimal_Base_Unit, estimates of {args.runs} "
            "simulated runs) returns each this often")
    if ranking["pick_odds"] is None:
        return [*lines, f"{head}: {ranking['pick_why']}"]
    return [*lines, f"{head}: " + ", ".join(
        f"{_plan.cash(unit)} {chance * 100:.4f} %"
        for (unit, _), chance in zip(ranking["rows"], ranking["pick_odds"]))]


def ranking_json(args: argparse.Namespace, ranking: dict[str, Any]) -> dict[str, Any]:
    return {"ranked_by": ranking["ranked_by"], "best": ranking["best"],
            "best_score": ranking["best_score"], "fitting": ranking["fitting"],
            "base_units": [unit for unit, _ in ranking["rows"]], "scores": ranking["scores"],
            "expected_results": ranking["expected_results"], "pick_odds": ranking["pick_odds"],
            **({} if ranking["pick_why"] is None else {"pick_why": ranking["pick_why"]})}


def goal_lines(args: argparse.Namespace, goals: list[dict[str, Any]], found) -> list[str]:
    """The --goals table: per goal, the best of the candidates, its chance and its result."""
    word, by = ranked_by(args)
    per = "per session" if live_ranked(args) else "per run"
    lines = ["", f"Best base unit by goal, among {len(base_units(args))}, by {by}:",
             f"  {'goal':>12}  {'base unit':>12}  {'chance of ' + word:>17}  "
             f"expected result {per}"]
    for row in goals:
        result = ("no candidate fits" if row["expected_result"] is None
                  else signed(row["expected_result"]).strip())
        lines.append(f"  {_plan.cash(row['goal']):>12}  {_plan.cash(row['best']):>12}  "
                     f"{row['score'] * 100:15.4f} %  {result}")
    return lines


def goals_json(args: argparse.Namespace, goals: list[dict[str, Any]]) -> dict[str, Any]:
    return {"ranked_by": "live session, chance of Won" if live_ranked(args)
            else "simulated run, chance of yes", "base_units": base_units(args), "rows": goals}


def start_of(args: argparse.Namespace, live: bool) -> int | float:
    """The balance a run starts from: the live session's at two decimals."""
    return round(args.balance, 2) if live else args.balance


def target_of(args: argparse.Namespace, live: bool) -> int | float:
    """The balance a run's goal is reached at, as the engine's run has it."""
    bounds = _engine.live_bounds if live else _engine.simulated_bounds
    return bounds(args.balance, args.goal, args.max_loss)[1]


FIGURES = (
    Figure("simulated_run", "the simulated run's odds", "the exact odds of this plan take",
           lambda args, found: simulated_run(*plan_of(args)), sim_lines, sim_json),
    Figure("estimate_band", "the band of the estimate", "the band of this estimate takes",
           lambda args, found: estimate_band(found["simulated_run"].success, args.runs,
                                             args.level),
           band_lines, band_json, needs=("simulated_run",)),
    Figure("live_run", "the live session's odds", "the exact odds of this session take",
           lambda args, found: live_run(*plan_of(args), table_maximum=args.table_maximum,
                                        la_partage=args.la_partage), live_lines, live_json),
    Figure("ranking", "the ranking of the base units",
           "the exact odds of these base units take",
           lambda args, found: ranking_of(args, base_units(args)), ranking_lines,
           ranking_json,
           asked=lambda args: bool(base_units(args))),
    Figure("goals", "the best base unit by goal", "the exact odds of these goals take",
           lambda args, found: frontier(args, base_units(args)), goal_lines, goals_json,
           asked=lambda args: bool(args.goals)),
    Figure("simulated_distribution", "money and time", "the exact distributions of this plan take",
           lambda args, found: spread_figures(simulated_distribution(*plan_of(args)),
                                              start_of(args, False), target_of(args, False)),
           spread_lines("spins"), spread_json, asked=lambda args: not args.no_distributions,
           apart=True),
    Figure("live_distribution", "money and time", "the exact distributions of this plan take",
           lambda args, found: spread_figures(
               live_distribution(*plan_of(args), table_maximum=args.table_maximum,
                                 la_partage=args.la_partage),
               start_of(args, True), target_of(args, True)),
           spread_lines("decided spins"), spread_json,
           asked=lambda args: not args.no_distributions, apart=True),
    Figure("flat_run", "the flat baseline", "the exact odds of the flat baseline take",
           lambda args, found: flat_of(args, args.base_unit, args.goal, args.max_loss),
           flat_lines, flat_json),
    Figure("won_within", "the chance of \"Won\" within the hours",
           "the exact distributions of this plan take", won_within, within_lines,
           lambda args, within: within, needs=("live_distribution",),
           asked=lambda args: args.hours is not None and not args.no_distributions),
    Figure("needed_loss", "the loss limit for the chance", "the search of the loss limit takes",
           needed_loss, needed_lines, lambda args, needed: needed,
           asked=lambda args: args.needed_loss is not None),
    Figure("largest_goal", "the largest goal for the chance", "the search of the goal takes",
           largest, largest_lines, lambda args, goal: goal,
           asked=lambda args: args.largest_goal is not None),
    Figure("series", "the sessions in a row", "the exact spread of these sessions takes",
           series, series_lines, series_json, needs=("live_distribution",),
           asked=lambda args: args.sessions is not None and not args.no_distributions),
    Figure("plans", "the best plans", "the exact odds of this grid of plans take", plans,
           plans_lines, plans_json, asked=lambda args: args.plans),
)
BY_KEY = {figure.key: figure for figure in FIGURES}
#: What the line of progress calls each step, where "money and time" would not say whose.
PROGRESS = {"simulated_distribution": "the simulated run's distributions",
            "live_distribution": "the live session's distributions"}


def compute(args: argparse.Namespace, steps: _steps.Steps | None = None) -> dict[str, Any]:
    """Every figure the command shows, by key (None when not asked for or left out), with
    "left_out": the figures left out, each with the words that say why ("left out, ...").

    The figures are computed one after another on this thread, or with ``steps.at_once`` in
    lanes (lanes()) at once: the engine and numpy's transforms let go of the interpreter. The
    answer is the same, and so is the error raised: the first figure's, in their order."""
    steps = steps or _steps.Steps(args.spread_seconds)
    asked = [figure for figure in FIGURES if figure.asked(args)]
    outcomes = (outcomes_at_once(args, steps, asked) if steps.at_once
                else lane_outcomes(args, steps, asked))
    found: dict[str, Any] = {figure.key: None for figure in FIGURES}
    left_out: dict[str, str] = {}
    for figure in asked:
        found[figure.key], why = outcomes[figure.key]
        if why is not None:
            left_out[figure.key] = why
    found["left_out"] = left_out
    found["notes"] = notes_of(args)
    return found


def outcome(args: argparse.Namespace, steps: _steps.Steps, figure: Figure,
            needed: dict[str, tuple[Any, str | None]]) -> tuple[Any, str | None]:
    """One figure computed as a step, from the outcomes of the figures it needs (``needed``,
    by key): (its value, None), or (None, the words that say why it is left out)."""
    missing = [need for need in figure.needs if needed[need][1] is not None]
    if missing:
        return None, f"left out with {', '.join(BY_KEY[need].what for need in missing)}"
    known = {need: needed[need][0] for need in figure.needs}
    try:
        value = steps.bounded(PROGRESS.get(figure.key, figure.what),
                              functools.partial(figure.compute, args, known))
    except Unanswered as why:
        return None, str(why)
    if value is None:
        return None, _plan.left_out_line(args.spread_seconds, figure.what,
                                         figure.why).split(": ", 1)[1]
    return value, None


def lane_outcomes(args: argparse.Namespace, steps: _steps.Steps, lane: list[Figure],
                  outcomes: dict[str, tuple[Any, str | None]] | None = None
                  ) -> dict[str, tuple[Any, str | None]]:
    """The outcome of each figure of ``lane``, one after another, into ``outcomes`` (a new
    dict when None): up to the first figure that raises, whose exception goes on."""
    outcomes = {} if outcomes is None else outcomes
    for figure in lane:
        outcomes[figure.key] = outcome(args, steps, figure, outcomes)
    return outcomes


def lanes(asked: list[Figure]) -> list[list[Figure]]:
    """``asked`` in lanes, each in the figures' order: first every figure that is not apart
    (nor read from one that is), then a lane for each figure apart with the figures read
    from it. Every figure's needs are in its own lane, before it: a lane waits on no other."""
    lane_of: dict[str, int] = {}
    split: list[list[Figure]] = [[]]
    for figure in asked:
        joined = {lane_of[need] for need in figure.needs} - {0}
        if figure.apart and not figure.needs:
            lane_of[figure.key] = len(split)
            split.append([])
        elif len(joined) == 1 and all(lane_of[need] in joined for need in figure.needs):
            lane_of[figure.key] = joined.pop()
        elif not joined and not figure.apart:
            lane_of[figure.key] = 0
        else:
            raise AssertionError(f"the figure {figure.key} needs figures of other lanes")
        split[lane_of[figure.key]].append(figure)
    return [lane for lane in split if lane]


def outcomes_at_once(args: argparse.Namespace, steps: _steps.Steps,
                     asked: list[Figure]) -> dict[str, tuple[Any, str | None]]:
    """The outcome of each figure of ``asked``, its lanes (lanes()) at once: the first on
    this thread, each other on a thread of its own. The threads are few (a plan whose figures
    all take a millisecond loses no more to them than to one), and the longest figures of a
    long plan run at once: its distributions, then its series, beside the best plans. Once
    every lane has ended, the first figure that raised, in the figures' order, raises here,
    as it would one after another (a cancelled request's lanes end at the engine's next poll,
    and begin no further step)."""
    split = lanes(asked)
    done: list[dict[str, tuple[Any, str | None]]] = [{} for _ in split]
    if len(split) == 1:
        return lane_outcomes(args, steps, split[0], done[0])
    pool = ThreadPoolExecutor(len(split) - 1, thread_name_prefix="figures")
    futures = [pool.submit(lane_outcomes, args, steps, lane, outcomes)
               for lane, outcomes in zip(split[1:], done[1:])]
    errors: list[tuple[int, BaseException]] = []
    try:
        lane_outcomes(args, steps, split[0], done[0])
    except BaseException as error:
        errors.append((0, error))
    finally:
        wait(futures)
        # Every lane has ended: its idle thread ends on its own (waking it to be joined took
        # milliseconds).
        pool.shutdown(wait=False)
    errors += [(n, future.exception()) for n, future in enumerate(futures, 1)
               if future.exception() is not None]
    if errors:
        order = {figure.key: n for n, figure in enumerate(asked)}

        def failed_at(lane: int) -> int:  # the lane's first figure without an outcome
            return min(order[figure.key] for figure in split[lane]
                       if figure.key not in done[lane])

        raise min(errors, key=lambda error: failed_at(error[0]))[1]
    outcomes = {key: value for lane in done for key, value in lane.items()}
    return {figure.key: outcomes[figure.key] for figure in asked}


def notes_of(args: argparse.Namespace) -> list[str]:
    """The notes on the plan: read from the options alone, before anything is computed."""
    units = base_units(args)
    fitting = [unit for unit in units or ()
               if _plan.fits(unit, args.balance, args.goal, args.max_loss)]
    return _plan.plan_notes(
        args, estimate="the chance of \"yes\"", runs=None, table_maximum=args.table_maximum,
        goal_reached=("the ranking fits no candidate to it and shows its first one at 0.0%, "
                      "and " if units else "and ") + "the live session ends 'Won' without a bet",
        nothing_fits=None if not units or fitting else (
            "none of the candidates fits the goal, the balance and the loss limit: the "
            "ranking shows its first one at 0.0%, and there is no chart"))


def figure_lines(args: argparse.Namespace, found: dict[str, Any], key: str,
                 indent: str = "  ") -> list[str]:
    """The lines of one figure in the table: its own, or the line that says it was left out
    (after ``indent``)."""
    if key in found["left_out"]:
        return [f"{indent}{BY_KEY[key].what}: {found['left_out'][key]}"]
    if found[key] is None:
        return []
    return BY_KEY[key].lines(args, found[key], found)


def table_lines(args: argparse.Namespace, found: dict[str, Any]) -> list[str]:
    """The plain table."""
    def figures(*keys: str) -> list[str]:
        return [line for key in keys for line in figure_lines(args, found, key)]

    def apart(key: str) -> list[str]:  # a block of its own, after a blank line
        if key in found["left_out"]:
            return ["", *figure_lines(args, found, key, indent="")]
        return figure_lines(args, found, key)

    cash = _plan.cash
    return [
        *(f"note: {note}" for note in found["notes"]),
        f"Plan: base unit {cash(args.base_unit)}, balance {cash(args.balance)}, goal "
        f"{cash(args.goal)}, loss limit {cash(args.max_loss)}",
        "",
        "Simulated run (Amber_Ladder_Simulator)",
        *figures("simulated_run", "estimate_band", "simulated_distribution"),
        "",
        f"Live session (Amber_Ladder_Strategy), {table_name(args)}",
        *figures("live_run", "live_distribution", "won_within", "needed_loss", "largest_goal"),
        "",
        f"Flat baseline: the base unit {cash(args.base_unit)} staked on every spin, to the same "
        f"goal and loss limit ({'la partage' if args.la_partage else 'no la partage'})",
        *figures("flat_run"),
        "",
        "What the outcome words mean:",
        *(f"  {word}: {meaning}" for word, meaning in _plan.OUTCOMES.items()),
        *apart("ranking"),
        *apart("goals"),
        *apart("series"),
        *apart("plans"),
    ]


def time_lines(args: argparse.Namespace, spins: float) -> list[str]:
    """The expected time at the table, with --seconds-per-spin."""
    if args.seconds_per_spin is None:
        return []
    return [f"  expected time at the table     {duration(spins, args.seconds_per_spin):>10}"
            f"   (at {args.seconds_per_spin:g} s a spin)"]


def ranked_by(args: argparse.Namespace) -> tuple[str, str]:
    """The ranking's word and, in words, the run it ranks by."""
    word = "\"Won\"" if live_ranked(args) else "\"yes\""
    by = (f"the live session's chance of {word} ({table_name(args)})" if live_ranked(args)
          else f"the simulated run's chance of {word}")
    return word, by


def seconds_of(args: argparse.Namespace, spins: float, result: float,
               staked: float) -> dict[str, float | None]:
    """The expected seconds at the table and the expected result and total staked per hour
    for --json, with --seconds-per-spin (per hour null where no spin is played)."""
    if args.seconds_per_spin is None:
        return {}
    return {"expected_seconds": spins * args.seconds_per_spin,
            "expected_result_per_hour": per_hour(args, result, spins),
            "expected_staked_per_hour": per_hour(args, staked, spins)}


def as_json(args: argparse.Namespace, found: dict[str, Any], chart: str | None) -> str:
    """The same figures as one JSON object."""
    data: dict[str, Any] = {
        "plan": {"base_unit": args.base_unit, "balance": args.balance, "goal": args.goal,
                 "max_loss": args.max_loss,
                 "table_maximum": None if args.table_maximum == math.inf
                 else args.table_maximum, "la_partage": args.la_partage},
        **{figure.key: None if found[figure.key] is None
           else figure.json(args, found[figure.key]) for figure in FIGURES},
        "seconds_per_spin": args.seconds_per_spin,
        "chart": chart,
        "notes": found["notes"] + [f"{key}: {why}" for key, why in found["left_out"].items()],
    }
    # Standard JSON, which every reader takes: no Infinity or NaN ever gets out. Such a figure
    # is rare (amounts near the largest float), so only then is the object walked.
    try:
        return _json.dumps(data)
    except ValueError:
        pass
    data, unfinite = finite(data)
    why = ("(the float arithmetic overflowed: the amounts are too large for this figure), "
           "written as null")
    for path, count in unfinite.items():
        many = count > 1 or path.endswith("[]")  # items of a list, or of the lists above it
        what = (f"{count} {'value' if count == 1 else 'values'} not "
                f"{'a finite number' if count == 1 else 'finite numbers'}" if many
                else "not a finite number")
        data["notes"].append(f"{path.removesuffix('[]')}: {what} {why}")
    return _json.dumps(data)


def finite(value: Any, path: str = "") -> tuple[Any, dict[str, int]]:
    """``value`` (the --json object, or a part of it at ``path``) with every float that is
    not finite replaced by None, and how many were replaced under each path (the items of a
    list counted under the list's path and "[]")."""
    if isinstance(value, float) and not math.isfinite(value):
        return None, {path: 1}
    if isinstance(value, np.ndarray):  # a distribution's values or chances
        value = value.tolist()
    counts: dict[str, int] = {}
    if isinstance(value, dict):
        clean = {}
        for key, item in value.items():
            clean[key], found = finite(item, f"{path}.{key}" if path else key)
            for where, count in found.items():
                counts[where] = counts.get(where, 0) + count
        return clean, counts
    if isinstance(value, (list, tuple)):
        items = []
        for item in value:
            clean_item, found = finite(item, f"{path}[]")
            items.append(clean_item)
            for where, count in found.items():
                counts[where] = counts.get(where, 0) + count
        return items, counts
    return value, counts


def draw_chart(args: argparse.Namespace, found: dict[str, Any],
               steps: _steps.Steps) -> tuple[str | None, str]:
    """Draws the chart of --chart from the ranked base units; returns the file drawn (None
    when there is none) and the table's line that says so."""
    from . import chart

    ranking = found["ranking"]
    if ranking is None:
        return None, f"No chart: the ranking of the base units was {found['left_out']['ranking']}"
    if not ranking["fitting"]:
        return None, "No chart: no base unit fits the plan"
    rows = [(unit, odds) for unit, odds in ranking["rows"]
            if odds is not None and round(unit, 2) != 0]
    live = live_ranked(args)
    goals = found["goals"] and [(row["goal"], row["best"], row["score"], row["expected_result"])
                                for row in found["goals"]]
    spread = found["live_distribution" if live else "simulated_distribution"]
    series, frontier = found["series"], found["plans"]
    steps.unbounded("the chart", lambda: chart.draw_rows(
        args.chart, rows, args.balance, args.goal, args.max_loss,
        table=table_name(args) if live else None, goals=goals or None,
        spread=spread and spread["spread"], spread_base_unit=args.base_unit,
        series=series and series["spread"], sessions=args.sessions, bankroll=args.bankroll,
        plans=frontier and frontier["plans"], flats=frontier and frontier["flats"]))
    also = [what for what, shown in (("the sessions in a row", series),
                                     ("the best plans", frontier and frontier["plans"])) if shown]
    return args.chart, (f"Chart of {len(rows)} base units" + "".join(f", {what}" for what in also)
                        + f": {args.chart}")


def main(argv: list[str] | None = None) -> int:
    p = parser()
    options = (*_plan.AMOUNT_OPTIONS, "--table-maximum", "--seconds-per-spin", "--bankroll",
               "--needed-loss", "--largest-goal", "--chance", "--hours", "--sessions")
    args = take_chance(p.parse_args(_plan.negative_amounts_joined(
        sys.argv[1:] if argv is None else argv, options)))
    errors = errors_of(args)
    if errors:
        _plan.refuse(p, errors)
    steps = _steps.Steps(args.spread_seconds)
    try:
        found = compute(args, steps)
    except (ValueError, OverflowError) as error:
        _plan.refuse(p, [_plan.endless_line(error)])
    drawn, chart_line = None, None
    if args.chart:
        try:
            drawn, chart_line = draw_chart(args, found, steps)
        except FileExistsError as error:  # a file appeared there since the check
            _plan.refuse(p, [f"argument --chart: {error}"])
        except OSError as error:  # after the check: the folder went, or the disk is full
            p.exit(1, f"{p.prog}: error: argument --chart: {args.chart}: cannot be written "
                      f"({error.strerror or error}); nothing was left there\n")
    if args.json:
        print(as_json(args, found, drawn))
    else:
        lines = table_lines(args, found)
        if chart_line:
            lines += ["", chart_line]
        print("\n".join(lines))
    sys.stdout.flush()
    return 0


def run(argv: list[str] | None = None) -> int:
    """main, or the planner's server for ``serve ...``, with a closed pipe ending quietly and
    Ctrl-C ending with "interrupted", 130."""
    args = sys.argv[1:] if argv is None else argv
    try:
        if args[:1] == ["serve"]:
            from . import serve

            return serve.main(args[1:])
        return main(args)
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # Whatever is still buffered would fail again when the interpreter closes stdout.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 141


if __name__ == "__main__":
    sys.exit(run())
