"""Exact odds of the Amber Ladder runs on a uniform 37-pocket European wheel.

Where ``Amber_Ladder.Amber_Ladder_Percentage`` counts 10000 simulated runs, these functions
sum over every sequence of spins: the chance of reaching the goal, the mean length of a run,
its mean final balance and the mean total it stakes, for the simulated run and for a live
session, computed in the run's own arithmetic (float balances drift exactly as the run's floats
drift, amounts are put to two decimals with Python's ``round``).

:func:`search_pick_odds` says how often the host's base-unit search, counting estimates of
10000 runs, picks each candidate.

The wheel: 18 pockets win the chosen chance, zero and the 18 others lose; at a la partage
table a zero gives half of a placed stake back. Amounts are ``int`` (within +-2**62) or finite
``float``.

The API: :func:`simulated_run` and :func:`live_run` with their result types
:class:`SimulatedRunOdds` and :class:`LiveRunOdds`, :func:`live_distribution` (a session's
whole spread, :class:`SessionDistribution`, from its start or from a :class:`LiveState`),
:func:`estimate_band` (for up to 2**40 runs) and :func:`best_base_unit`; for the player's own
questions :func:`needed_max_loss` and :func:`largest_goal` (the plan for a target chance),
:func:`flat_run` (the flat baseline), :func:`series_distribution` (many sessions, with or
without a bankroll) and :func:`best_plans` (the frontier of a grid of plans);
``python -m amber_ladder_odds --help`` is the command line and :mod:`amber_ladder_odds.chart`
its chart (matplotlib, the ``chart`` extra).
"""

from __future__ import annotations

import math
from collections.abc import Iterable
from typing import NamedTuple, Optional, Union

import numpy as _np

from . import _engine
from ._distribution import (
    Distribution,
    LiveState,
    RunDistribution,
    SessionDistribution,
    Walk,
    Walked,
)
from ._distribution import check_flag as _check_flag
from ._distribution import check_state as _check_state
from ._distribution import resolve_fields as _resolve_fields
from ._plan import RUNS_LIMIT as _RUNS_LIMIT
from ._plan import fits as _fits
from ._planner import check_amounts as _check_amounts
from ._planner import (
    FlatRunOdds,
    PlanOdds,
    Progress,
    SeriesDistribution,
    best_plans,
    flat_run,
    largest_goal,
    needed_max_loss,
    series_distribution,
)

__all__ = [
    "Distribution",
    "FlatRunOdds",
    "LiveRunOdds",
    "LiveState",
    "PlanOdds",
    "RunDistribution",
    "SeriesDistribution",
    "SessionDistribution",
    "SimulatedRunOdds",
    "Walk",
    "best_base_unit",
    "best_plans",
    "estimate_band",
    "flat_run",
    "largest_goal",
    "live_distribution",
    "live_run",
    "needed_max_loss",
    "search_pick_odds",
    "series_distribution",
    "simulated_distribution",
    "simulated_run",
]

Amount = Union[int, float]

# An amount as the int or float it stands for, or the TypeError, ValueError or OverflowError
# naming its parameter: the check every engine entry point makes.
_amount = _engine.amount

# A named tuple from the engine's plain one, without the keyword-taking constructor's cost.
_new_tuple = tuple.__new__


def _live_options(la_partage: object, state: object) -> tuple[bool, Optional[LiveState]]:
    """A live session's ``la_partage`` and ``state`` as the engine takes them, or the error
    naming the bad one (``la_partage`` first)."""
    return _check_flag("la_partage", la_partage), None if state is None else _check_state(state)


def _counts(first: int, count: int) -> _np.ndarray:
    """The spin counts first, first + 1, ... (``count`` of them), an int64 array."""
    return _np.arange(first, first + count, dtype=_np.int64)


class _SimulatedRunOdds(NamedTuple):
    """The odds of one ``Amber_Ladder_Simulator`` run."""

    success: float
    """The chance that the run returns "yes" (reaches initial_balance + goal)."""
    expected_spins: float
    """The mean number of spins the run makes."""
    expected_final_balance: float
    """The mean balance the run ends with."""
    expected_staked: float
    """The mean total of the stakes the run places (each spin's stake, whether it wins or
    loses)."""


class SimulatedRunOdds(_SimulatedRunOdds, Walked):
    """The odds of one ``Amber_Ladder_Simulator`` run.

    ``walk``, beside the fields, is the :class:`Walk` that computed it (None for one made by
    hand).
    """


class _LiveRunOdds(NamedTuple):
    """The odds of one ``Amber_Ladder_Strategy`` session, every window open."""

    won: float
    """The chance the session ends "Won"."""
    lost: float
    """The chance it ends "Lost"."""
    tied: float
    """The chance it ends "Tied"."""
    table_limit: float
    """The chance it ends "Table Limit"."""
    expected_spins: float
    """The mean number of decided spins, the skipped ones included."""
    expected_final_balance: float
    """The mean final balance."""
    expected_staked: float
    """The mean total of the stakes the session places, ``round(base_unit, 2)`` on rung 0 and
    ``2 ** counter * base_unit`` above; a refund on zero is not taken off."""


class LiveRunOdds(_LiveRunOdds, Walked):
    """The odds of one ``Amber_Ladder_Strategy`` session, every window open.

    ``walk``, beside the fields, is the :class:`Walk` that computed it (None for one made by
    hand).
    """


def _with_walk(cls, fields, walk):
    """A result of the named tuple type `cls` from its fields, carrying the engine's walk."""
    result = _new_tuple(cls, fields)
    result._walk = walk
    return result


def _odds_with_walk(cls, engine):
    """A result of the named tuple type `cls` from the engine's fields, its walk the last."""
    result = _new_tuple(cls, engine[:-1])
    result._walk = engine[-1]
    return result


_resolve_fields(SimulatedRunOdds, LiveRunOdds)


def simulated_run(
    base_unit: Amount, initial_balance: Amount, goal: Amount, max_loss: Amount, *,
    progress: Progress = None,
) -> SimulatedRunOdds:
    """The exact odds of ``Amber_Ladder_Simulator(base_unit, initial_balance, goal, max_loss)``.

    The run bets ``round(base_unit, 2)`` on 1 to 18, doubles the stake after each loss and
    goes back to it after each win, while the stake can be lost without the balance going
    below ``initial_balance - max_loss`` and the balance is below ``initial_balance + goal``.
    A stake of zero makes no spin: the run succeeds only if the goal is already reached.

    ``progress``, if given, is called now and then during a long computation, on the calling
    thread and at most ten times a second, with the engine's estimate of the share done (a
    float from 0, below 1: here the levels walked against the goal's); what it raises stops
    the computation and propagates, as Ctrl-C does. The result's ``walk`` says which walk of
    the engine ran (a :class:`Walk`).

    Raises TypeError for an amount that is not an int or a float, ValueError for NaN, an
    infinite amount, or a plan whose won climbs do not move its balance on (a stake too small
    for the balance's precision: the run could come back to a balance it held).
    """
    # The engine checks the amounts (and names the first bad one in its error).
    found = _engine.simulated_run(base_unit, initial_balance, goal, max_loss, False, progress)
    # As _odds_with_walk does, inline: a call of it would cost this one 2 %.
    result = _new_tuple(SimulatedRunOdds, found[:4])
    result._walk = found[4]
    return result


def simulated_distribution(
    base_unit: Amount, initial_balance: Amount, goal: Amount, max_loss: Amount, *,
    progress: Progress = None,
) -> RunDistribution:
    """The spread of ``Amber_Ladder_Simulator(base_unit, initial_balance, goal, max_loss)``.

    The run is the one :func:`simulated_run` sums, walked one spin at a time: ``success`` is
    :func:`simulated_run`'s, ``final_balance`` and ``spins`` are two :class:`Distribution`, of
    the balance the run ends with and the number of spins it makes. Their ``values`` are the
    run's own numbers, ascending, in read-only NumPy arrays handed over from the engine without
    a copy (with ``probabilities``, 16 bytes a value): the balances of an int plan are ints
    (int64), those of a float plan the drifted floats the run holds (float64; an int and a
    float of equal value would be one value, listed as the int, as :func:`live_distribution`
    lists it); the spins are every count from the smallest a run ends with on (int64), zeros
    included between. A value is listed when its chance is above 0 in doubles. The walk of
    spins stops once the runs still going hold at most 1e-12:
    that chance is ``spins.tail`` (their counts lie beyond the last listed), and, where the
    final balances are walked spin by spin too, ``final_balance.tail`` (their final balances
    are not counted). ``mean`` is :func:`simulated_run`'s ``expected_final_balance`` and
    ``expected_spins``, over every run, the tail's included. A stake of zero makes no spin:
    ``spins`` is 0 with probability 1.

    A whole stake moves the balances on a grid, where a plan of hundreds of spins takes
    milliseconds. Float balances drift apart, so that a level (the balances after so many wins)
    holds many: such a plan is walked by levels, its final balances over every run
    (``final_balance.tail`` is 0) and its spins by level and rung, as long as every level's
    climbs stop at one rung. Where a level's balances straddle the target or the floor, some of
    its climbs stop at another rung than the others; when the chance of reaching those is at
    most half of 1e-12, the walk plays them as their level's, and such a run may be listed at
    another spin count than its own: that chance and ``spins.tail`` together are at most
    1e-12, so no sum of the listed chances is further than that from the run's. The long float
    plan (0.01, 1000, 20, 1000), 4,016 spins on average with 1.3 million final balances, takes
    about 0.4 s and 62 MiB so; the chance its walk misplaces is 1.9e-30. The levels below the
    highest one whose straddling climbs are reached with more than that, if any, are gathered
    into classes of balances that end alike (the same stopping rung, and wins into the same
    classes), and their spins walked by class, exactly: (0.05, 100, 100, 50), whose level 23
    straddles the floor with a chance of 0.015, takes 0.5 s, and (0.01, 1000, g, 1000), whose
    last level straddles the target, 0.01 s for g = 1, 0.2 s for g = 3 and 3 s for g = 7
    (37,000 classes, 36 MiB), from g = 8 on by levels (0.1 s). Where those levels hold more
    than 2**20 balances in all, every balance's paths are walked spin by spin, and the paths
    alive at one spin grow about as the square of the goal in base units (some 80,000 * g**2
    for that plan, 2 min for g = 6). It can be stopped with Ctrl-C (KeyboardInterrupt).

    ``progress`` is :func:`simulated_run`'s (the estimate: the spins walked against the mean,
    and the chance settled); ``walk`` the walk of the spread.

    Raises TypeError, ValueError and OverflowError as :func:`simulated_run`.
    """
    # The engine checks the amounts (and names the first bad one in its error).
    (success, mean_spins, mean_balance, (balances, ints), chances, balance_tail, first,
     spin_chances, tail, walk) = _engine.simulated_distribution(
         base_unit, initial_balance, goal, max_loss, False, None, progress)
    return _with_walk(RunDistribution, (
        success,
        Distribution._of_engine(balances, chances, balance_tail, mean_balance, ints),
        Distribution._of_engine(_counts(first, len(spin_chances)), spin_chances, tail, mean_spins),
    ), walk)


def live_run(
    base_unit: Amount, initial_balance: Amount, goal: Amount, max_loss: Amount, *,
    table_maximum: Amount = math.inf, la_partage: bool = False,
    state: Optional[LiveState] = None, progress: Progress = None,
) -> LiveRunOdds:
    """The exact odds of one ``Amber_Ladder_Strategy`` session, every betting window open.

    The amounts are put to two decimals as the session puts them; the bottom stake is
    ``round(base_unit, 2)``, a higher one ``2 ** counter * base_unit``; after a lost stake the
    session sits out spins until its chance comes up, then stakes the rung above. It ends on
    the goal, the loss limit or ``table_maximum`` (the largest stake of the table), and the
    outcome is "Won", "Lost", "Tied" or "Table Limit" as the session names it. With
    ``la_partage`` a zero gives half of the stake back.

    ``state``, a :class:`LiveState`, gives the odds of the rest of a session from that loop
    test on (its spins counted from there); None is the start,
    ``LiveState(round(initial_balance, 2), 0, False, None)``.

    Raises TypeError and ValueError as :func:`simulated_run` (here also for a base unit such as
    0.005, whose bottom stake 0.01 equals the stake above it, so that a won climb can leave the
    balance where it started), the session's own ValueError for a base unit whose two-decimal
    stake is zero, TypeError for a ``la_partage`` that is not a bool, and for ``state`` those
    of :class:`LiveState`'s check (TypeError for another shape or type, ValueError for a
    counter below 0 or a rung above 0 or a wait with no stake placed; OverflowError for a
    counter above 1024).

    ``progress`` is :func:`simulated_run`'s (the estimate: the balances walked against the way
    to the goal); ``walk`` the walk that ran.
    """
    la_partage, state = _live_options(la_partage, state)
    # The engine checks the amounts and the stake, as simulated_run's does.
    return _odds_with_walk(LiveRunOdds, _engine.live_run(
        base_unit, initial_balance, goal, max_loss, table_maximum, la_partage, False, state,
        progress,
    ))


def live_distribution(
    base_unit: Amount, initial_balance: Amount, goal: Amount, max_loss: Amount, *,
    table_maximum: Amount = math.inf, la_partage: bool = False,
    state: Optional[LiveState] = None, progress: Progress = None,
) -> SessionDistribution:
    """The exact spread of one ``Amber_Ladder_Strategy`` session, every betting window open.

    The session is :func:`live_run`'s, from its start or from ``state``. ``won``, ``lost``,
    ``tied`` and ``table_limit`` are :func:`live_run`'s chances. ``final_balance`` lists every
    balance the session can end with, ascending, as the session holds it (an int plan's
    balances stay ints, a float's drift as its floats do; the same number reached as an int
    and as a float is listed once, as the int); ``spins`` every count of decided spins (the
    skipped ones included) from the smallest possible on, and ``won_spins``, parallel to it,
    the chance of ending "Won" after exactly that many (``won_within(n)`` sums them up to n).
    All three are read-only NumPy arrays, as :func:`simulated_distribution`'s: the balances
    int64 where every one is an int, else float64 (an int plan whose la partage refunds make
    some balances floats too, its ints kept exactly for :meth:`Distribution.exact_values` and
    :meth:`Distribution.quantile`). Sessions longer than those listed hold ``spins.tail`` of the
    chance, at most 1e-12; each ``mean`` is :func:`live_run`'s, over every session.

    Where every won climb moves the balance on by the same whole cents and no zero gives
    anything back (a two-decimal base unit without la partage), the balance after so many wins
    is one balance: such a session is walked by levels, over the waits its climbs make, and the
    waits' misses are added at the end, its final balances over every session
    (``final_balance.tail`` the chances too small to follow, some 1e-28).
    (0.01, 1000, 20, 1000), some 8,300 spins on average, takes 0.06 s and 18 MiB so, and a
    goal of 10,000 base units about 1 s and 175 MiB. Other sessions whose every stake is proven
    to land on whole cents (la partage tables among them) are walked densely by cents, spin
    by spin, where their rows from the floor to the goal take at most 768 MiB: (0.35, 250.75,
    35, 100) at a la partage table with a table maximum of 500 takes about 40 ms, and the time
    grows with the goal in cents times the spins (a goal of 2,000 base units of 0.05 about
    6 s). Any other session is walked state by state.

    ``progress`` is :func:`simulated_run`'s (the estimate: the levels or spins walked against
    the mean, and the chance settled); ``walk`` the walk of the spread.

    Raises as :func:`live_run` does.
    """
    la_partage, state = _live_options(la_partage, state)
    (odds, _, (balances, ints), chances, first, spins, tail, balance_tail, won_spins,
     walk) = _engine.live_distribution(
        base_unit, initial_balance, goal, max_loss, table_maximum, la_partage, state, False,
        progress,
    )
    won, lost, tied, table_limit, expected_spins, expected_final_balance, _, _ = odds
    return _with_walk(SessionDistribution, (
        won,
        lost,
        tied,
        table_limit,
        Distribution._of_engine(balances, chances, balance_tail, expected_final_balance, ints),
        Distribution._of_engine(_counts(first, len(spins)), spins, tail, expected_spins),
        won_spins,
    ), walk)


def estimate_band(
    success: float, runs: int = 10000, level: float = 0.95
) -> tuple[float, float]:
    """The interval, in percent, that an estimate from ``runs`` simulated runs falls in.

    When the true chance of success is ``success`` (0 to 1), the estimate
    ``count * 100 / runs`` of ``Amber_Ladder_Percentage`` lies within ``(low, high)`` with
    probability at least ``level``: both ends are exact binomial quantiles, each tail
    outside holding at most ``(1 - level) / 2`` (a tail equal to it stays outside). ``runs``
    is at most 2**40; the time grows with its square root (about 0.3 s at the bound), the
    memory not at all.
    """
    chance = _amount("success", success)
    if not 0 <= chance <= 1:
        raise ValueError(f"success must lie between 0 and 1, got {success!r}")
    if isinstance(runs, bool) or not isinstance(runs, int):
        raise TypeError(f"runs must be an int, not {type(runs).__name__}")
    if runs < 1:
        raise ValueError(f"runs must be positive, got {runs!r}")
    if runs > _RUNS_LIMIT:
        raise ValueError(f"runs must be at most 2**40 = {_RUNS_LIMIT}, got {runs!r}")
    share = _amount("level", level)
    if not 0 < share < 1:
        raise ValueError(f"level must lie strictly between 0 and 1, got {level!r}")
    low, high = _engine.binomial_band(float(chance), runs, float(share))
    return (low * 100 / runs, high * 100 / runs)


def _search_plan(
    caller: str, candidates: Iterable[Amount], initial_balance: Amount, goal: Amount,
    max_loss: Amount,
) -> tuple[list[object], list[Amount], tuple[Amount, Amount, Amount]]:
    """A search's candidates as given, the same checked, and its three amounts checked; the
    ValueError naming ``caller`` when there is no candidate."""
    units = list(candidates)
    if not units:
        raise ValueError(f"{caller}() needs at least one candidate")
    amounts = _check_amounts(initial_balance=initial_balance, goal=goal, max_loss=max_loss)
    return units, [_amount(f"candidates[{i}]", unit) for i, unit in enumerate(units)], amounts


def best_base_unit(
    candidates: Iterable[Amount], initial_balance: Amount, goal: Amount, max_loss: Amount
) -> tuple[Amount, SimulatedRunOdds]:
    """The candidate with the best exact chance, chosen as ``Amber_Ladder_Optimal_Base_Unit``.

    A candidate fits when it is at most the goal, the initial balance and the loss limit; a
    fitting one scores its exact success, any other 0.0, and the first candidate with the
    highest score is returned as given, with its own :func:`simulated_run` odds.
    """
    units, checked, amounts = _search_plan(
        "best_base_unit", candidates, initial_balance, goal, max_loss
    )
    scores = []
    found: dict[int, SimulatedRunOdds] = {}
    for i, unit in enumerate(checked):
        if _fits(unit, *amounts):
            found[i] = simulated_run(unit, *amounts)
            scores.append(found[i].success)
        else:
            scores.append(0.0)
    index = scores.index(max(scores))
    odds = found.get(index) or simulated_run(checked[index], *amounts)
    return units[index], odds


# The most runs an estimate may count for search_pick_odds: its time grows with the runs (up to
# 0.7 s for 10 candidates of successes 0.05 to 0.95 at this bound, measured), its memory does
# not.
_MAX_RUNS = 10**7


def search_pick_odds(
    candidates: Iterable[Amount],
    initial_balance: Amount,
    goal: Amount,
    max_loss: Amount,
    runs: int = 10000,
) -> list[float]:
    """The chance that ``Amber_Ladder_Optimal_Base_Unit`` returns each candidate, in order.

    The search scores a fitting candidate (at most the goal, the initial balance and the loss
    limit) with the share of ``runs`` simulated runs that succeed, ``count * 100 / runs``,
    every other candidate with 0.0, and returns the first with the highest score. Each count
    is binomial at the candidate's exact :func:`simulated_run` success, so the chances here
    are exact and sum to 1; a fitting candidate that counts no success ties with those that
    do not fit.

    Raises TypeError, ValueError and OverflowError for the amounts and candidates as
    :func:`best_base_unit` does, ValueError for no candidate, TypeError for ``runs`` that is
    not an int and ValueError for one below 1 or above 10**7.
    """
    _, checked, amounts = _search_plan(
        "search_pick_odds", candidates, initial_balance, goal, max_loss
    )
    if isinstance(runs, bool) or not isinstance(runs, int):
        raise TypeError(f"runs must be an int, not {type(runs).__name__}")
    if not 1 <= runs <= _MAX_RUNS:
        raise ValueError(f"runs must lie between 1 and {_MAX_RUNS}, got {runs!r}")
    successes = []
    known: dict[tuple[type, Amount], float] = {}  # a candidate listed twice is computed once
    for unit in checked:
        if _fits(unit, *amounts):
            key = (type(unit), unit)
            if key not in known:
                known[key] = simulated_run(unit, *amounts).success
            successes.append(known[key])
        else:
            successes.append(0.0)
    return _engine.search_pick_odds(successes, runs)


def __dir__() -> list[str]:
    """The API only: the names of ``__all__``."""
    return sorted(__all__)
