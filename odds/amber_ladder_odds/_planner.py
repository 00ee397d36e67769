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
    whole cents, and the answer a float of two decimals (``j / 100``, what ``round(x, 2)``
    gives); where ``base_unit``, ``initial_balance`` and ``goal`` are all ints and
    ``la_partage`` is off, every balance is an int, the chance changes only at whole amounts,
    and the answer is an int (its step a whole unit). None when not even the whole balance,
    ``round(initial_balance, 2)``, as the loss limit gives ``chance``.

    Found by bisection over the loss limits from 0 to the balance: about log2 of their number
    :func:`live_run` calls, the cheaper the smaller the loss limit.

    Raises as :func:`live_run` does for the amounts and the stake, ValueError for a ``chance``
    outside (0, 1] (TypeError when it is not a number), TypeError for a ``la_partage`` that is
    not a bool.
    """
    (unit, balance, aim), target = _check_search(
        base_unit, initial_balance, goal, "goal", chance, table_maximum, la_partage
    )
    whole = _whole((unit, balance, aim), la_partage)
    # The balance in steps: an int balance itself, a float's two decimals in cents.
    most = balance if whole else round(Fraction(round(balance, 2)) * 100)
    most = min(most, _MOST_UNITS)

    def reaches(j: int) -> bool:
        return _won(unit, balance, aim, _unit(whole, j), table_maximum, la_partage) >= target

    if most < 0 or not reaches(most):
        return None
    low, high = -1, most  # reaches(high) holds; low is below every loss limit tried
    while high - low > 1:
        middle = (low + high) // 2
        if reaches(middle):
            high = middle
        else:
            low = middle
    return _unit(whole, high)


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

    Found by doubling the goal from one step until the chance falls short, then bisection:
    about twice log2 of the answer's steps :func:`live_run` calls.

    Raises as :func:`needed_max_loss` does.
    """
    (unit, balance, limit), target = _check_search(
        base_unit, initial_balance, max_loss, "max_loss", chance, table_maximum, la_partage
    )
    whole = _whole((unit, balance, limit), la_partage)

    def reaches(j: int) -> bool:
        return _won(unit, balance, _unit(whole, j), limit, table_maximum, la_partage) >= target

    if not reaches(1):
        return None
    low, high = 1, 2  # reaches(low) holds
    while high <= _MOST_UNITS and reaches(high):
        low, high = high, high * 2
    if high > _MOST_UNITS:
        high = _MOST_UNITS + 1
        if reaches(_MOST_UNITS):
            return _unit(whole, _MOST_UNITS)
    while high - low > 1:  # reaches(low) holds, reaches(high) does not
        middle = (low + high) // 2
        if reaches(middle):
            low = middle
        else:
            high = middle
    return _unit(whole, low)
