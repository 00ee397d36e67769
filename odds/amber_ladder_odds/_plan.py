"""A plan's options and checks, shared by ``python -m amber_ladder_odds`` and the main job.

Both commands take the same amounts under the same names and defaults, refuse the same values
with the same line and explain the same surprising values with the same words: the rule is
written here once.
"""

from __future__ import annotations

import argparse
import math
import signal
import sys
import threading
from collections.abc import Iterable, Sequence

from . import _engine

#: The four amounts of a plan: (option, attribute, default, older spellings).
PLAN_OPTIONS: tuple[tuple[str, str, int, tuple[str, ...]], ...] = (
    ("--base-unit", "base_unit", 1, ()),
    ("--balance", "balance", 200, ("--initial-balance",)),
    ("--goal", "goal", 20, ()),
    ("--max-loss", "max_loss", 100, ()),
)
#: Options that take an amount, which may be negative ("--goal -1e3").
AMOUNT_OPTIONS = tuple(flag for option in PLAN_OPTIONS for flag in (option[0], *option[3]))
#: Integer amounts the exact odds compute exactly (the interpreter's own are unbounded).
INT_LIMIT = 2**62
#: The most runs an estimate band is computed for (its walk grows with their square root).
RUNS_LIMIT = 2**40

#: Won stakes per simulated run above which an estimate of many runs takes a while.
LONG_RUN = 1000

#: The seconds each exact distribution may take in the commands before it is left out: a
#: plan whose balances drift apart, or spread over a wide span, can take minutes or hours.
SPREAD_SECONDS = 10

#: What each outcome word of a live session means in money.
OUTCOMES = {
    "Won": "reached the goal: ends at least the goal above the start",
    "Lost": "stopped at the loss limit: the last stake was lost, and losing it once more would "
            "go below the start minus the loss limit; ends below the start, or above it after "
            "earlier gains",
    "Tied": "stopped at the starting balance: neither gain nor loss",
    "Table Limit": "stopped short of the goal because the next, doubled stake could not be lost "
                   "within the loss limit or exceeds the table maximum; ends above or below the "
                   "start",
}


def amount(text: str) -> int | float:
    """An amount from the command line: a finite number, an int when it is a whole number."""
    try:
        value: int | float = int(text)
    except ValueError:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
        if not math.isfinite(value):
            raise argparse.ArgumentTypeError(f"{text!r} is not a finite number") from None
        if value.is_integer() and abs(value) < 2**53:
            value = int(value)
    return value


def negative_amounts_joined(argv: Sequence[str], options: Iterable[str] = AMOUNT_OPTIONS
                            ) -> list[str]:
    """argv with '--goal -1e3' written '--goal=-1e3', so that argparse takes every negative
    amount (it takes '-1' and '-0.5' by itself, but not '-1e3' or '-inf') as the value."""
    flags = set(options)
    joined, args = [], list(argv)
    while args:
        arg = args.pop(0)
        if arg in flags and args and args[0].startswith("-"):
            try:
                float(args[0])
            except ValueError:
                pass
            else:
                arg = f"{arg}={args.pop(0)}"
        joined.append(arg)
    return joined


def add_plan_arguments(group: argparse._ActionsContainer, helps: dict[str, str]) -> None:
    """The four amounts, each with its help from ``helps`` (by option) and its default. An
    older spelling is an option of its own, left out of the help, so that an error names the
    spelling the user typed."""
    for flag, dest, default, aliases in PLAN_OPTIONS:
        group.add_argument(flag, dest=dest, type=amount, default=default, metavar="AMOUNT",
                           help=helps[flag])
        for alias in aliases:
            group.add_argument(alias, dest=dest, type=amount, default=argparse.SUPPRESS,
                               metavar="AMOUNT", help=argparse.SUPPRESS)


def fits(unit: int | float, balance: int | float, goal: int | float,
         max_loss: int | float) -> bool:
    """Whether a candidate base unit is one the search may choose: at most the goal, the
    balance and the loss limit."""
    return unit <= goal and unit <= balance and unit <= max_loss


def range_errors(option: str, value: int | float) -> list[str]:
    """The line for a whole amount beyond the exact odds' integers."""
    if isinstance(value, int) and not -INT_LIMIT < value < INT_LIMIT:
        return [f"argument {option}: {value} is beyond 2**62, the largest whole amount the "
                "exact odds take"]
    return []


def amount_errors(option: str, value: int | float) -> list[str]:
    """The line for an amount that must be positive: not more than 0, or beyond 2**62."""
    if value <= 0:
        return [f"argument {option}: must be more than 0, got {value}"]
    return range_errors(option, value)


def stake_errors(option: str, value: int | float) -> list[str]:
    """amount_errors, and the line for a base unit whose two-decimal stake is zero."""
    errors = amount_errors(option, value)
    if not errors and round(value, 2) == 0:
        errors.append(f"argument {option}: {value} is a stake of 0 at two decimals; the "
                      "smallest stake is 0.01")
    return errors


def plan_errors(args: argparse.Namespace) -> list[str]:
    """One line for each plan value the commands cannot run with."""
    errors = stake_errors("--base-unit", args.base_unit)
    errors += amount_errors("--balance", args.balance)
    errors += amount_errors("--max-loss", args.max_loss)
    errors += range_errors("--goal", args.goal)
    if 0 < args.max_loss and 0 < args.balance < args.max_loss:
        errors.append(f"argument --max-loss: {args.max_loss} is more than the balance "
                      f"{args.balance}; the table cannot take stakes the balance does not hold")
    return errors


def plan_notes(args: argparse.Namespace, *, estimate: str, goal_reached: str,
               nothing_fits: str | None, runs: int | None = None) -> list[str]:
    """One line for each legal plan value that makes the figures read differently.

    ``estimate`` names the figure of the simulated runs ("the estimate", "the chance of
    'yes'"), ``goal_reached`` says what else a goal reached at once means, and ``nothing_fits``
    (None when a candidate fits) what the search shows when none fits; with ``runs``, a plan
    whose simulated runs are long is said to take a while to estimate from that many runs.
    """
    notes = []
    stake = round(args.base_unit, 2)
    if args.goal <= 0:
        notes.append(f"a goal of {args.goal} is reached before the first spin: {estimate} is "
                     f"100%, {goal_reached}")
    elif stake > args.max_loss:
        notes.append(f"the first stake {stake} is more than the loss limit {args.max_loss}: no "
                     f"simulated run can bet, so {estimate} is 0.0%")
    elif args.base_unit > args.goal:
        notes.append(f"the base unit {args.base_unit} is larger than the goal {args.goal}: one "
                     f"won stake reaches the goal, so {estimate} is the chance of one win "
                     "before the loss limit ends the run")
    elif runs is not None and args.goal / stake > LONG_RUN:
        notes.append(f"each simulated run needs at least {math.ceil(args.goal / stake)} won "
                     f"stakes of {stake} to reach the goal: the {runs} runs of the estimate "
                     "take a while (Ctrl-C stops)")
    if args.goal > 0 and nothing_fits is not None:
        notes.append(nothing_fits)
    if stake != args.base_unit:
        notes.append(f"the base unit {args.base_unit} is staked as {stake} (two decimals)")
    rounded = [f"{option} {value} as {round(value, 2)}"
               for option, value in (("--balance", args.balance), ("--goal", args.goal),
                                     ("--max-loss", args.max_loss))
               if round(value, 2) != value]
    if rounded:
        notes.append(f"the live session plays with two decimals ({', '.join(rounded)}); the "
                     "estimate and the search use the amounts as given")
    return notes


def seconds(text: str) -> float | int:
    """The seconds one spin takes, from the command line: a finite number above 0."""
    value = amount(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, got {value}")
    return value


def add_spread_seconds(group: argparse._ActionsContainer) -> None:
    """The option that bounds the time of the distributions, the same in both commands."""
    group.add_argument("--spread-seconds", type=seconds, default=SPREAD_SECONDS, metavar="S",
                       help="the most seconds each exact distribution of money and time may "
                            "take; one that takes longer is left out, with a note, as a plan "
                            "whose float balances drift apart can take minutes or hours "
                            "(default: %(default)s)")


#: The longest alarm within() sets, in seconds (a timer's seconds must fit the system's time).
_LONGEST_ALARM = 2**31


class _OverTime(Exception):
    """The alarm of within(): the time given has run out."""


def within(seconds: float, call):
    """call()'s result, or None when it takes longer than ``seconds``.

    The engine polls for signals while it walks, so an alarm stops it as Ctrl-C would. Off the
    main thread, where no signal handler runs, or without an interval timer, the poll looks at
    the thread's deadline instead (``_engine.Watch``): the engine stops there, within 10 ms of
    it. Seconds beyond what the timer takes (more than a century: the same wait, in effect)
    set neither, and call() runs to its end.
    """
    if seconds > _LONGEST_ALARM:
        return call()
    if (not hasattr(signal, "setitimer")
            or threading.current_thread() is not threading.main_thread()):
        with _engine.Watch(seconds=seconds):
            try:
                return call()
            except _engine.OverTime:
                return None

    def stop(signum, frame):
        raise _OverTime

    previous = signal.signal(signal.SIGALRM, stop)
    try:
        signal.setitimer(signal.ITIMER_REAL, seconds)
        try:
            return call()
        finally:
            # Disarmed before anything else: an alarm that came after call() returned is
            # still caught below.
            signal.setitimer(signal.ITIMER_REAL, 0)
    except _OverTime:
        return None
    finally:
        signal.signal(signal.SIGALRM, previous)


def left_out_line(seconds: float, what: str = "money and time") -> str:
    """The note for a distribution that within() stopped."""
    return (f"{what}: left out, the exact distributions of this plan take more than "
            f"{seconds:g} s (--spread-seconds S waits longer)")


def duration(spins: float, per_spin: float) -> str:
    """spins at per_spin seconds each, in hours, minutes and seconds ("1 h 05 min")."""
    total = round(spins * per_spin)
    hours, rest = divmod(total, 3600)
    minutes, secs = divmod(rest, 60)
    if hours:
        return f"{hours} h {minutes:02d} min"
    if minutes:
        return f"{minutes} min {secs:02d} s"
    return f"{secs} s"


def money(final_balance, start: float, target: float) -> dict:
    """What a run ends with, from its final-balance Distribution: the chance of ending at the
    goal (``target`` or more) and the least and most it then holds; the chance of ending below
    ``start``, the median of those balances, and the balance that one run in ten ends at or
    below; the chance of ending between the two."""
    values, chances = final_balance.values, final_balance.probabilities
    at_goal = [(v, p) for v, p in zip(values, chances) if v >= target and p > 0]
    below = [(v, p) for v, p in zip(values, chances) if v < start and p > 0]
    below_chance = math.fsum(p for _, p in below)
    median = None
    if below:
        held = 0.0
        for value, chance in below:
            held += chance
            if held >= below_chance / 2:
                median = value
                break
    goal_chance = math.fsum(p for _, p in at_goal)
    return {"at_goal": goal_chance,
            "at_goal_from": at_goal[0][0] if at_goal else None,
            "at_goal_to": at_goal[-1][0] if at_goal else None,
            "below_start": below_chance, "below_start_median": median,
            "worst_tenth": final_balance.quantile(0.1),
            "between": max(0.0, 1.0 - final_balance.tail - goal_chance - below_chance)}


def spin_figures(spins) -> dict:
    """The median, 90th and 99th percentile of a spin-count Distribution, and its mean."""
    return {"median": spins.quantile(0.5), "p90": spins.quantile(0.9),
            "p99": spins.quantile(0.99), "mean": spins.mean}


def cents(value: int | float) -> str:
    """A balance to read: an int as it is, a float (drifted as the run's floats drift) at two
    decimals."""
    return f"{value}" if isinstance(value, int) else f"{value:.2f}"


def money_lines(found: dict, start: float) -> list[str]:
    """The lines of money(): what the run ends with, in words."""
    def amount_range(low, high):
        return cents(low) if low == high else f"{cents(low)} to {cents(high)}"

    lines = []
    if found["at_goal"]:
        lines.append(f"ends at the goal, with {amount_range(found['at_goal_from'], found['at_goal_to'])}"
                     f": {found['at_goal'] * 100:.2f} %")
    if found["below_start"]:
        lines.append(f"ends below the start {start}: {found['below_start'] * 100:.2f} %, "
                     f"with {cents(found['below_start_median'])} as the median of those")
    if found["between"] > 5e-13:
        lines.append(f"ends at or above the start, short of the goal: "
                     f"{found['between'] * 100:.2f} %")
    worst = found["worst_tenth"]
    if worst is not None and worst < start:
        lines.append(f"one in ten ends with {cents(worst)} or less")
    elif found["below_start"]:
        lines.append("fewer than one in ten end below the start")
    return lines


def spin_lines(figures: dict, per_spin: float | None, what: str = "spins") -> list[str]:
    """The lines of spin_figures(): how long the run lasts, as time with ``per_spin``."""
    def at(key):
        value = figures[key]
        if value is None:
            return "beyond those listed"
        text = f"{value}"
        return f"{text} ({duration(value, per_spin)})" if per_spin else text

    return [f"{what}: half end within {at('median')}, 90 % within {at('p90')}, "
            f"99 % within {at('p99')}"]


def refuse(parser: argparse.ArgumentParser, errors: Sequence[str]) -> None:
    """The usage and one line per error on stderr, and status 2."""
    parser.print_usage(sys.stderr)
    parser.exit(2, "".join(f"{parser.prog}: error: {line}\n" for line in errors))
