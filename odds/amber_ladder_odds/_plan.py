"""A plan's options and checks, shared by ``python -m amber_ladder_odds`` and the main job.

Both commands take the same amounts under the same names and defaults, refuse the same values
with the same line and explain the same surprising values with the same words: the rule is
written here once.
"""

from __future__ import annotations

import argparse
import math
import numbers
import signal
import sys
import threading
from collections.abc import Callable, Iterable, Sequence
from fractions import Fraction

#: The four amounts of a plan: (option, attribute, default, older spellings).
PLAN_OPTIONS: tuple[tuple[str, str, int, tuple[str, ...]], ...] = (
    ("--base-unit", "base_unit", 1, ()),
    ("--balance", "balance", 200, ("--initial-balance",)),
    ("--goal", "goal", 20, ()),
    ("--max-loss", "max_loss", 100, ()),
)
#: Options that take an amount, which may be negative ("--goal -1e3").
AMOUNT_OPTIONS = tuple(flag for option in PLAN_OPTIONS for flag in (option[0], *option[3]))
#: Integer amounts the exact odds compute exactly (the interpreter's own are unbounded): the
#: engine's ``_engine.INT_LIMIT``, stated here for the check the main job makes before the
#: engine is built.
INT_LIMIT = 2**62
#: The most runs an estimate band is computed for (its walk grows with their square root).
RUNS_LIMIT = 2**40

#: Won stakes per simulated run above which an estimate of many runs takes a while.
LONG_RUN = 1000

#: The seconds each step of the commands' exact odds may take before it is left out: a plan of
#: many small stakes, or whose balances drift apart or spread over a wide span, can take
#: minutes or hours.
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


class Bad:
    """A value the command line could not take, kept in its place so that the parse goes on
    and every bad value gets its own line: the option as typed and what is wrong with it."""

    __slots__ = ("option", "message")

    def __init__(self, option: str, message: str) -> None:
        self.option, self.message = option, message

    def __repr__(self) -> str:
        return f"Bad({self.option!r}, {self.message!r})"

    def line(self) -> str:
        return f"argument {self.option}: {self.message}"


def lenient(convert: Callable[[str], object], option: str) -> Callable[[str], object]:
    """The argparse type of ``option``: convert(text), or a Bad with the words argparse would
    have stopped with (an ArgumentTypeError's own, else "invalid <type> value: 'text'")."""
    def take(text: str) -> object:
        try:
            return convert(text)
        except argparse.ArgumentTypeError as error:
            return Bad(option, str(error))
        except (TypeError, ValueError):
            name = getattr(convert, "__name__", repr(convert))
            return Bad(option, f"invalid {name} value: {text!r}")

    take.__name__ = getattr(convert, "__name__", "value")
    return take


def choice(choices: Sequence[str]) -> Callable[[str], str]:
    """A type that takes one of ``choices``, refusing any other in argparse's words."""
    def chosen(text: str) -> str:
        if text not in choices:
            raise argparse.ArgumentTypeError(
                f"invalid choice: {text!r} (choose from {', '.join(map(repr, choices))})")
        return text

    return chosen


def bad(value: object) -> bool:
    """Whether a parsed value is one the command line could not take."""
    return isinstance(value, Bad)


def value_errors(args: argparse.Namespace) -> list[str]:
    """The line of every value the command line could not take, in the order of the options."""
    return [value.line() for value in vars(args).values() if bad(value)]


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
        group.add_argument(flag, dest=dest, type=lenient(amount, flag), default=default,
                           metavar="AMOUNT", help=helps[flag])
        for alias in aliases:
            group.add_argument(alias, dest=dest, type=lenient(amount, alias),
                               default=argparse.SUPPRESS, metavar="AMOUNT",
                               help=argparse.SUPPRESS)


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


def zero_stake(typed: object) -> str:
    """What a base unit whose two-decimal stake is zero is, in the words of every command."""
    return f"{typed} is a stake of 0 at two decimals; the smallest stake is 0.01"


def stake_errors(option: str, value: int | float) -> list[str]:
    """amount_errors, and the line for a base unit whose two-decimal stake is zero."""
    errors = amount_errors(option, value)
    if not errors and round(value, 2) == 0:
        errors.append(f"argument {option}: {zero_stake(value)}")
    return errors


def plan_errors(args: argparse.Namespace) -> list[str]:
    """One line for each value the commands cannot run with: first every value the command
    line could not take (of any option), then each plan value out of its bounds."""
    errors = value_errors(args)
    base_unit, balance, goal, max_loss = (getattr(args, dest) for _, dest, _, _ in PLAN_OPTIONS)
    if not bad(base_unit):
        errors += stake_errors("--base-unit", base_unit)
    if not bad(balance):
        errors += amount_errors("--balance", balance)
    if not bad(max_loss):
        errors += amount_errors("--max-loss", max_loss)
    if not bad(goal):
        errors += range_errors("--goal", goal)
    if not (bad(balance) or bad(max_loss)) and 0 < max_loss and 0 < balance < max_loss:
        errors.append(f"argument --max-loss: {max_loss} is more than the balance "
                      f"{balance}; the table cannot take stakes the balance does not hold")
    if not errors:
        errors += endless_errors(base_unit, balance, goal, max_loss)
    return errors


# A run is summed over every sequence of spins only while each won climb of the ladder moves
# the balance on, and the engine refuses a plan whose climbs do not. The plans that break this
# from their very start are said here in a player's words before anything is computed: a
# balance so large that a stake does not change it, or stakes so small that the table's two
# decimals eat what a climb wins (a base unit of 0.005 is staked as 0.01 on the bottom rung,
# as much as the doubled stake above it). Any other is the engine's to find, and
# endless_line() says it in the same words.
_SIXTEEN_DIGITS = ("(an amount this large keeps about 16 significant digits, and a stake "
                   "below the last of them is lost in the sum)")
#: How the engine's refusal of such a plan begins.
ENGINE_ENDLESS = "a won climb does not move the balance on"


def run_bounds(balance: int | float, goal: int | float, max_loss: int | float, *,
               live: bool = False) -> tuple[int | float, int | float, int | float]:
    """(start, floor, target) of a run in its own numbers: the simulated run's the amounts as
    given, the live session's from its amounts at two decimals (the sums not rounded again).
    The engine's ``_engine.simulated_bounds`` and ``_engine.live_bounds``, stated here for the
    checks made before the engine is built."""
    if live:
        start = round(balance, 2)
        return start, start - round(max_loss, 2), start + round(goal, 2)
    return balance, balance - max_loss, balance + goal


def stake_above(stake: int | float) -> int | float:
    """The simulated run's stake after ``stake`` is lost: twice it. The engine's rule
    (``rules::stake_above``), stated here for the checks made before the engine is built, held
    to it by ``tests/test_odds_exact.py``."""
    return stake * 2


def payout(stake: int | float) -> int | float:
    """What a won stake pays onto the balance it left: the stake back twice. The engine's rule
    (``rules::payout``), stated here as :func:`stake_above` is."""
    return 2 * stake


def live_rung(counter: int, base_unit: int | float) -> int | float:
    """The live session's stake of rung ``counter`` as its tests see it, unrounded:
    ``2 ** counter * base_unit``. The engine's rule (``rules::live_rung``), stated here as
    :func:`stake_above` is."""
    return 2**counter * base_unit


def endless_errors(base_unit: int | float, balance: int | float, goal: int | float,
                   max_loss: int | float, *, live: bool = False,
                   table_maximum: int | float = math.inf) -> list[str]:
    """The line for a plan whose run could never end from its start: one of its first climbs
    (the stakes lost from the start, then one won) leaves the balance no higher than the
    start. The simulated run is played in the amounts as given; with ``live`` the live
    session instead, in its own arithmetic (every amount and balance at two decimals, at a
    table whose maximum is ``table_maximum``). Only the climbs from the start are followed,
    each in the engine's own arithmetic, so a plan named here is one the engine refuses.
    """
    settle = (lambda x: round(x, 2)) if live else (lambda x: x)  # noqa: E731
    start, floor, target = run_bounds(balance, goal, max_loss, live=live)
    bottom = round(base_unit, 2)
    if bottom <= 0 or start >= target:
        return []
    held, rung, simulated_stake = start, 0, bottom
    while True:
        # The stake of this rung, and what the loop test asks of it: the live session tests
        # its unrounded rung (and the table), the simulated run its stake.
        if rung > 0:
            simulated_stake = stake_above(simulated_stake)
        stake = bottom if rung == 0 else (live_rung(rung, base_unit) if live else simulated_stake)
        tested = live_rung(rung, base_unit) if live else stake
        if not (held - tested >= floor and (not live or tested <= table_maximum)):
            return []
        staked = settle(held - stake)
        won = settle(staked + payout(stake))
        if not won > start:
            break
        held, rung = staked, rung + 1
    if rung == 0:
        why = (f"a stake of {cents(bottom)} does not change a balance of {cents(start)} "
               f"{_SIXTEEN_DIGITS}: a won stake gains nothing")
    elif live and bottom >= live_rung(1, base_unit):
        why = (f"the base unit {base_unit} is staked as {cents(bottom)} at two decimals, as "
               f"much as the doubled stake above it (2 x {base_unit} = {2 * base_unit:g}): a "
               "loss and then a win only win back what was lost")
    else:
        lost = "its first stake" if rung == 1 else f"its first {rung} stakes"
        how = ("as the table settles every stake at two decimals" if live
               else _SIXTEEN_DIGITS)
        why = (f"a {'session' if live else 'run'} that loses {lost} and then wins the stake of "
               f"{stake:g} is back at {cents(won)}, no higher than the {cents(start)} it "
               f"started from, {how}")
    return [f"argument --base-unit: {why}, so a {'session' if live else 'run'} could never "
            "end; " + ("a base unit of 0.01 or more plays" if live and bottom < 0.02
                       else "give a smaller balance or a larger base unit")]


def endless_line(error: Exception) -> str:
    """The line of a plan the engine refused: climbs that do not move the balance on, found
    later in a run than endless_errors() looks, in a player's words; any other refusal in the
    engine's."""
    text = str(error)
    if not text.startswith(ENGINE_ENDLESS):
        return f"the exact odds cannot take this plan: {text}"
    return ("the exact odds cannot take this plan: in some of its runs a climb of the ladder "
            "(stakes lost, then one won) leaves the balance no higher than where the climb "
            "began, as the balance is too large for its stakes or the table's two decimals "
            "eat what they win, so such a run could never end; give a smaller balance or a "
            "larger base unit")


def plan_notes(args: argparse.Namespace, *, estimate: str, goal_reached: str,
               nothing_fits: str | None, runs: int | None = None,
               table_maximum: int | float | None = None) -> list[str]:
    """One line for each legal plan value that makes the figures read differently.

    ``estimate`` names the figure of the simulated runs ("the estimate", "the chance of
    'yes'"), ``goal_reached`` says what else a goal reached at once means, and ``nothing_fits``
    (None when a candidate fits) what the search shows when none fits; with ``runs``, a plan
    whose simulated runs are long is said to take a while to estimate from that many runs;
    with ``table_maximum``, the live session plays --base-unit at a table of that maximum.
    """
    notes = []
    stake = round(args.base_unit, 2)
    # A goal that adding to the balance does not change is reached at once as well.
    swallowed = [run for run, start, goal in (
        ("simulated", args.balance, args.goal),
        ("live", round(args.balance, 2), round(args.goal, 2))) if 0 < goal and start + goal <= start]
    if args.goal <= 0:
        notes.append(f"a goal of {cash(args.goal)} is reached before the first spin: {estimate} "
                     f"is 100%, {goal_reached}")
    elif swallowed:
        reached = ([f"{estimate} is 100% with no spin played"] if "simulated" in swallowed
                   else []) + (["the live session ends 'Won' without a bet"]
                               if "live" in swallowed else [])
        notes.append(f"the balance {cash(args.balance)} is so large that adding the goal "
                     f"{cash(args.goal)} does not change it {_SIXTEEN_DIGITS}: the goal counts "
                     f"as reached before the first spin, so {', and '.join(reached)}")
    elif stake > args.max_loss:
        notes.append(f"the first stake {cents(stake)} is more than the loss limit "
                     f"{cash(args.max_loss)}: no simulated run can bet, so {estimate} is 0.0%")
    elif args.base_unit > args.goal:
        notes.append(f"the base unit {cash(args.base_unit)} is larger than the goal "
                     f"{cash(args.goal)}: one won stake reaches the goal, so {estimate} is the "
                     "chance of one win before the loss limit ends the run")
    elif runs is not None and args.goal / stake > LONG_RUN:
        notes.append(f"each simulated run needs at least {math.ceil(args.goal / stake)} won "
                     f"stakes of {cents(stake)} to reach the goal: the {runs} runs of the "
                     "estimate take a while (Ctrl-C stops)")
    if (table_maximum is not None and args.base_unit > table_maximum and args.goal > 0
            and "live" not in swallowed):
        notes.append(f"the table maximum {cash(table_maximum)} is below the base unit "
                     f"{cash(args.base_unit)}: the table takes no stake of the ladder, so the "
                     "live session ends 'Tied' before its first bet")
    if args.goal > 0 and nothing_fits is not None:
        notes.append(nothing_fits)
    if stake != args.base_unit:
        notes.append(f"the base unit {args.base_unit} is staked as {cents(stake)} (two "
                     "decimals)")
    rounded = [f"{option} {value} as {cents(round(value, 2))}"
               for option, value in (("--balance", args.balance), ("--goal", args.goal),
                                     ("--max-loss", args.max_loss))
               if round(value, 2) != value]
    if rounded:
        notes.append(f"the live session plays with two decimals ({', '.join(rounded)}); the "
                     "estimate and the search use the amounts as given")
    return notes


def stopped_line(table_limit: float, table_maximum: int | float | None) -> str | None:
    """What the share of "Table Limit" holds, for the line beside the four outcomes: the
    sessions the loss limit stopped count there, not under "Lost" (None when there are none).
    """
    if table_limit <= 0:
        return None
    if table_maximum is None or table_maximum == math.inf:
        by, why = "the loss limit", "the next, doubled stake could not be lost within it"
    else:
        by = f"the loss limit or the table maximum {cash(table_maximum)}"
        why = ("the next, doubled stake could not be lost within the loss limit or exceeds "
               "the table maximum")
    return (f"{by} stopped {table_limit * 100:.2f} % of sessions short of the goal, counted "
            f"\"Table Limit\" ({why}); \"Lost\" counts only a stop within one stake of the "
            "loss floor")


def seconds(text: str) -> float | int:
    """The seconds one spin takes, from the command line: a finite number above 0."""
    value = amount(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, got {value}")
    return value


#: The most seconds a spin may take at the table: a day. A spin no table takes that long for
#: would only make the time at the table overflow a float.
DAY = 86400


def spin_seconds(text: str) -> float | int:
    """The seconds one spin takes at the table, from the command line: above 0 and at most a
    day."""
    value = seconds(text)
    if value > DAY:
        raise argparse.ArgumentTypeError(f"must be at most {DAY} (a day), got {value}")
    return value


def add_spread_seconds(group: argparse._ActionsContainer, steps: str) -> None:
    """The option that bounds the time of each step of the exact odds, the same in both
    commands; ``steps`` names the command's steps."""
    group.add_argument("--spread-seconds", type=lenient(seconds, "--spread-seconds"),
                       default=SPREAD_SECONDS, metavar="S",
                       help=f"the most seconds each step of the exact odds may take ({steps}); "
                            "one that takes longer is left out, with a note, as a plan of many "
                            "small stakes or whose float balances drift apart can take minutes "
                            "or hours (default: %(default)s)")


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
        # Imported here: the main job reads this file before the engine is built.
        from . import _engine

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


def left_out_line(seconds: float, what: str = "money and time",
                  why: str = "the exact distributions of this plan take") -> str:
    """The note for a step that within() stopped: ``what`` was left out, as ``why`` more than
    ``seconds``."""
    return f"{what}: left out, {why} more than {seconds:g} s (--spread-seconds S waits longer)"


def spins_in(hours: int | float, per_spin: int | float) -> int:
    """The spins that fit in ``hours`` at ``per_spin`` seconds a spin: 3600 * hours / per_spin
    rounded down, counted in fractions (an hour at 40 s is 90 spins, not 89)."""
    return math.floor(Fraction(hours) * 3600 / Fraction(per_spin))


def won_within_hours(session, hours: int | float, per_spin: int | float) -> tuple[int, float]:
    """The spins of ``hours`` at ``per_spin`` seconds a spin, and the chance that the session
    (a SessionDistribution) ends "Won" within them."""
    spins = spins_in(hours, per_spin)
    # Beyond the longest session listed more spins add nothing (and need no huge count).
    counted = min(spins, int(session.spins.values[-1]))
    return spins, session.won_within(max(counted, 0))


def reaching(plans: Sequence) -> tuple[list, int]:
    """The plans of a frontier (PlanOdds) that can reach the goal, and how many cannot.

    A plan that never reaches it (no stake placed: a base unit above the loss limit, the
    balance or the table maximum) ends even, and so joins the frontier by its result alone.
    Its chance of 0 beats no plan that can reach the goal, so leaving it out leaves the
    frontier of the others as it was."""
    kept = [plan for plan in plans if plan.won > 0]
    return kept, len(plans) - len(kept)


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


def listed(values) -> list:
    """A distribution's values or probabilities as a list of Python numbers, whether they come
    as a tuple or as an array."""
    return values.tolist() if hasattr(values, "tolist") else list(values)


def plain(value):
    """One figure as a Python number (a NumPy scalar's own value), None as it is."""
    return value.item() if hasattr(value, "item") else value


def money(final_balance, start: float, target: float) -> dict:
    """What a run ends with, from its final-balance Distribution: the chance of ending at the
    goal (``target`` or more) and the least and most it then holds; the chance of ending below
    ``start``, the median of those balances, and the balance that one run in ten ends at or
    below; the chance of ending between the two."""
    values, chances = final_balance.exact_values(), final_balance.probabilities.tolist()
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
            "worst_tenth": plain(final_balance.quantile(0.1)),
            "between": max(0.0, 1.0 - final_balance.tail - goal_chance - below_chance)}


def spin_figures(spins) -> dict:
    """The median, 90th and 99th percentile of a spin-count Distribution, and its mean."""
    return {"median": plain(spins.quantile(0.5)), "p90": plain(spins.quantile(0.9)),
            "p99": plain(spins.quantile(0.99)), "mean": plain(spins.mean)}


def cents(value: int | float) -> str:
    """An amount of money to read, at two decimals: a balance a run holds (a float drifted as
    the run's floats drift), a stake, a goal. A whole number is written exactly, however
    large (an int or an integer of NumPy's)."""
    if isinstance(value, numbers.Integral):
        return f"{int(value)}.00"
    return f"{value:.2f}"


def cash(value: int | float) -> str:
    """An amount as the user gave it, to read beside the others: at two decimals, or whole
    where two decimals would change it (a base unit of 0.125, a balance of 200.005)."""
    if isinstance(value, numbers.Integral) or round(value, 2) == value:
        return cents(value)
    return f"{value}"


def money_lines(found: dict, start: float) -> list[str]:
    """The lines of money(): what the run ends with, in words."""
    def amount_range(low, high):
        return cents(low) if low == high else f"{cents(low)} to {cents(high)}"

    lines = []
    if found["at_goal"]:
        lines.append(f"ends at the goal, with {amount_range(found['at_goal_from'], found['at_goal_to'])}"
                     f": {found['at_goal'] * 100:.2f} %")
    if found["below_start"]:
        lines.append(f"ends below the start {cash(start)}: {found['below_start'] * 100:.2f} %, "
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
