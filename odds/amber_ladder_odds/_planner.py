"""The player's questions before a session: which plan to play and what it does over many.

:func:`needed_max_loss` and :func:`largest_goal` find the loss limit, or the goal, for a target
chance of "Won"; :func:`flat_run` is the flat baseline beside the ladder; :func:`series_distribution`
is the sum of many sessions, with or without a bankroll behind them; :func:`best_plans` is the
frontier of a grid of plans.
"""

from __future__ import annotations

import math
from fractions import Fraction
from typing import NamedTuple, Optional, Union


from . import _engine
from ._distribution import Distribution

Amount = Union[int, float]

# An amount as the int or float it stands for, or the error naming its parameter.
_amount = _engine.amount

#: The most sessions a series sums (its grid of totals grows with them).
SESSIONS_LIMIT = 10**6

# The largest number of units (whole amounts or cents) the searches try: beyond 2**52 cents a
# float no longer holds every cent.
_MOST_UNITS = 2**52


class FlatRunOdds(NamedTuple):
    """The odds of the flat baseline: the base unit staked on every spin."""

    won: float
    """The chance it ends on the goal (the session's "Won")."""
    expected_spins: float
    """The mean number of spins, every one staked."""
    expected_final_balance: float
    """The mean final balance."""
    expected_staked: float
    """The mean total of its stakes."""


class SeriesDistribution(NamedTuple):
    """The spread of a series of sessions, each from the same initial balance."""

    total: Distribution
    """The sum of the sessions' results (final balance minus initial balance), in cents."""
    ruined: float
    """The chance the bankroll fell below the loss limit before every session was played."""
    played: Distribution
    """The number of sessions played."""


def _check_bool(name: str, value: object) -> bool:
    """The flag, or the TypeError naming it."""
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be a bool, not {type(value).__name__}")
    return value


def _check_chance(chance: object) -> float:
    """A target chance of "Won" in (0, 1], or the error naming ``chance``."""
    value = _amount("chance", chance)
    if not 0 < value <= 1:
        raise ValueError(f"chance must lie in (0, 1], got {chance!r}")
    return float(value)


def flat_run(
    base_unit: Amount,
    initial_balance: Amount,
    goal: Amount,
    max_loss: Amount,
    *,
    la_partage: bool = False,
) -> FlatRunOdds:
    """The exact odds of the flat baseline: the same session without the ladder.

    The amounts are put to two decimals as the live session puts them, and so are the balances
    after every stake and win. The flat run stakes ``round(base_unit, 2)`` on every spin while
    that stake can be lost without the balance going below ``initial_balance - max_loss`` and
    the balance is below ``initial_balance + goal``; a win pays the stake back twice, a zero at
    a la partage table gives half of it back (``round(0.5 * stake, 2)``, the sum not rounded
    again), any other number takes it. ``won`` is the chance it ends on the goal; the balance
    it ends with, its spins and the total it stakes are averaged over every sequence of spins.
    There is no table maximum: the stake never changes. The odds are solved over the balances
    the run can reach, not walked spin by spin.

    Raises TypeError, ValueError and OverflowError for the amounts as :func:`live_run` does
    (ValueError too for a base unit whose two-decimal stake is zero, for a stake too small to
    move the balance, and for a span between the floor and the goal of more than some four
    million staked balances), TypeError for a ``la_partage`` that is not a bool.
    """
    plan = (
        _amount("base_unit", base_unit),
        _amount("initial_balance", initial_balance),
        _amount("goal", goal),
        _amount("max_loss", max_loss),
    )
    _check_bool("la_partage", la_partage)
    return tuple.__new__(FlatRunOdds, _engine.flat_run(*plan, la_partage))


def _won(base_unit, initial_balance, goal, max_loss, table_maximum, la_partage) -> float:
    """The chance of "Won" of one plan, as :func:`live_run` gives it."""
    return _engine.live_run(
        base_unit, initial_balance, goal, max_loss, table_maximum, la_partage, False, None
    )[0]


def _whole(amounts: tuple[Amount, ...], la_partage: bool) -> bool:
    """Whether a search steps by whole amounts (and answers an int) rather than by cents: where
    every amount of the plan is an int and no refund is given, the balances are ints, so the
    chance changes only at whole amounts."""
    return not la_partage and all(type(a) is int for a in amounts)


def _unit(whole: bool, j: int) -> Amount:
    """The amount of j units: j itself when whole, else j cents as the float round(x, 2)
    gives."""
    return j if whole else j / 100


def _check_search(base_unit, initial_balance, other, other_name, chance, table_maximum,
                  la_partage):
    """The checked amounts of a search, in the order of its parameters."""
    checked = (
        _amount("base_unit", base_unit),
        _amount("initial_balance", initial_balance),
        _amount(other_name, other),
    )
    target = _check_chance(chance)
    _check_maximum(table_maximum)
    _check_bool("la_partage", la_partage)
    return checked, target


def _check_maximum(table_maximum: object) -> Amount:
    """A table maximum as :func:`live_run` takes it (an amount, or an infinite float), or the
    error naming ``table_maximum``."""
    if isinstance(table_maximum, float) and math.isinf(table_maximum):
        return table_maximum
    return _amount("table_maximum", table_maximum)


def _crossing(chance_at, target: float, low: int, high: int, at_low: float, at_high: float) -> int:
    """The unit next to the step where ``chance_at`` crosses ``target``, on the side of ``high``.

    ``chance_at`` is monotone in whole units j; the chances at ``low`` and ``high`` (either may
    be the larger unit) lie on either side of ``target``, one at least it, the other below. The
    bracket shrinks until its ends are adjacent, and the end on the side of ``high`` is
    returned. Each probe is a guess by linear interpolation between the ends (the chance of
    "Won" is smooth on the scale of many units); an end that two guesses in a row left in
    place has its distance from the target halved for the next (the Illinois rule, which pulls
    such an end in), and a bracket that two probes did not halve is halved by the next, so
    that the probes are never many more than bisection's.
    """
    side = at_low >= target
    miss_low, miss_high = at_low - target, at_high - target
    stayed_low = stayed_high = 0
    widths = [abs(high - low)]
    while abs(high - low) > 1:
        if len(widths) >= 3 and 2 * widths[-1] > widths[-3]:
            guess = (low + high) // 2
        else:
            guess = low + round((high - low) * (miss_low / (miss_low - miss_high)))
        guess = min(max(guess, min(low, high) + 1), max(low, high) - 1)
        chance = chance_at(guess)
        if (chance >= target) == side:
            low, miss_low = guess, chance - target
            stayed_low, stayed_high = 0, stayed_high + 1
            if stayed_high >= 2:
                miss_high /= 2
        else:
            high, miss_high = guess, chance - target
            stayed_low, stayed_high = stayed_low + 1, 0
            if stayed_low >= 2:
                miss_low /= 2
        widths.append(abs(high - low))
    return high


def needed_max_loss(
    base_unit: Amount,
    initial_balance: Amount,
    goal: Amount,
    chance: float,
    *,
    table_maximum: Amount = math.inf,
    la_partage: bool = False,
) -> Optional[Amount]:
    """The smallest loss limit, at most the balance, whose chance of "Won" is at least ``chance``.

    The session is :func:`live_run`'s. A larger loss limit never lowers the chance of "Won"
    (the session plays the same spins until the smaller one would stop, short of the goal), so
    the chance is a step function of the loss limit and the answer is its exact step: the
    chance at the answer is at least ``chance`` and one step below it is not. The steps are
    whole cents and the answer is a float of two decimals (``j / 100``, what ``round(x, 2)``
    gives); where ``base_unit``, ``initial_balance`` and ``goal`` are all ints and
    ``la_partage`` is off, every balance is an int, the chance changes only at whole amounts,
    and the answer is an int (its step a whole unit). None when not even the whole balance,
    ``round(initial_balance, 2)``, as the loss limit gives ``chance``.

    Each step tried is one :func:`live_run`: the whole balance and no loss at all, then guesses
    between them until two adjacent steps are found across ``chance``.

    Raises as :func:`live_run` does for the amounts and the stake, ValueError for a ``chance``
    outside (0, 1] (TypeError when it is not a number), TypeError for a ``la_partage`` that is
    not a bool.
    """
    (unit, balance, aim), target = _check_search(
        base_unit, initial_balance, goal, "goal", chance, table_maximum, la_partage
    )
    whole = _whole((unit, balance, aim), la_partage)
    # The balance in steps: an int balance itself, a float's two decimals in cents.
    most = min(balance if whole else round(Fraction(round(balance, 2)) * 100), _MOST_UNITS)

    def chance_at(j: int) -> float:
        return _won(unit, balance, aim, _unit(whole, j), table_maximum, la_partage)

    if most < 0:
        return None
    at_most = chance_at(most)
    if at_most < target:
        return None
    at_none = chance_at(0)
    if at_none >= target:
        return _unit(whole, 0)
    return _unit(whole, _crossing(chance_at, target, 0, most, at_none, at_most))


def largest_goal(
    base_unit: Amount,
    initial_balance: Amount,
    max_loss: Amount,
    chance: float,
    *,
    table_maximum: Amount = math.inf,
    la_partage: bool = False,
) -> Optional[Amount]:
    """The largest goal whose chance of "Won" is at least ``chance``.

    The session is :func:`live_run`'s. A larger goal never raises the chance of "Won" (a
    session that reaches it has passed every smaller one on the way), so the chance is a step
    function of the goal and the answer is its exact step: the chance at the answer is at
    least ``chance`` and one step above it is not. The steps are whole cents, the answer a
    float of two decimals, or an int (whole units) where ``base_unit``, ``initial_balance`` and
    ``max_loss`` are all ints and ``la_partage`` is off, as for :func:`needed_max_loss`. None
    when not even a goal of one step (a cent, or 1) gives ``chance``.

    Each step tried is one :func:`live_run`: one step, then goals four times larger from the
    bottom stake on until one falls short, then guesses between the last two until two
    adjacent steps are found across ``chance``.

    Raises as :func:`needed_max_loss` does.
    """
    (unit, balance, limit), target = _check_search(
        base_unit, initial_balance, max_loss, "max_loss", chance, table_maximum, la_partage
    )
    whole = _whole((unit, balance, limit), la_partage)

    def chance_at(j: int) -> float:
        return _won(unit, balance, _unit(whole, j), limit, table_maximum, la_partage)

    passed, at_passed = 1, chance_at(1)
    if at_passed < target:
        return None
    # The bottom stake in steps: a goal below it is won by the first win.
    stake = abs(round(unit, 2))
    failed = max(2, min(_MOST_UNITS, int(stake if whole else round(Fraction(stake) * 100))))
    while True:
        at_failed = chance_at(failed)
        if at_failed < target:
            break
        if failed == _MOST_UNITS:
            return _unit(whole, failed)
        passed, at_passed, failed = failed, at_failed, min(4 * failed, _MOST_UNITS)
    return _unit(whole, _crossing(chance_at, target, failed, passed, at_failed, at_passed))
