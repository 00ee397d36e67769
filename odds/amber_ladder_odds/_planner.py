"""The player's questions before a session: which plan to play and what it does over many.

:func:`needed_max_loss` and :func:`largest_goal` find the loss limit, or the goal, for a target
chance of "Won"; :func:`flat_run` is the flat baseline beside the ladder; :func:`series_distribution`
is the sum of many sessions, with or without a bankroll behind them; :func:`best_plans` is the
frontier of a grid of plans.
"""

from __future__ import annotations

import math
import numbers
import os
import threading
import time
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction
from typing import NamedTuple, Optional, Union

import numpy as np


from . import _engine
from ._distribution import Distribution
from ._distribution import check_flag as _check_flag

Amount = Union[int, float]

# Told the estimate of the share of a call done, now and then (see simulated_run).
Progress = Optional[Callable[[float], object]]

# An amount as the int or float it stands for, or the error naming its parameter.
_amount = _engine.amount


def check_amounts(**amounts: object) -> tuple[Amount, ...]:
    """The amounts, each checked as the engine checks it (the error naming the first bad one by
    its keyword), in the order given: the plan's arguments of a function before it calls the
    engine."""
    return tuple(_amount(name, value) for name, value in amounts.items())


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


def _check_chance(chance: object) -> float:
    """A target chance of "Won" in (0, 1], or the error naming ``chance``."""
    value = _amount("chance", chance)
    if not 0 < value <= 1:
        raise ValueError(f"chance must lie in (0, 1], got {chance!r}")
    return float(value)


class _Reported:
    """How far a function of many engine calls is, told to its ``progress`` as an engine call
    tells its own: a float share from 0 on, never going back, on the calling thread and at most
    ten times a second (the first at once, so that a ``progress`` that cannot be called fails
    as the engine's calls fail), and 1.0 once the function has its answer. None: the thread's
    Reporting block's, if any, which counts the function as one call (a command's line of
    progress then shows its share); the engine calls it makes are told their part of it."""

    #: The seconds between two reports.
    EVERY = 0.1

    def __init__(self, progress: Progress) -> None:
        self._tell = _engine.Reporting.take_call() if progress is None else progress
        #: Whether anything hears it (a search works its shares out only then).
        self.on = self._tell is not None
        self.done = 0.0
        #: The share the next engine call is expected to take (its part of the whole).
        self.stride = 0.0
        self._next = -math.inf
        self.at(0.0)

    def at(self, share: float) -> None:
        """The share done now (one below the last is taken as the last)."""
        if self._tell is None:
            return
        self.done = min(max(share, self.done), 1.0)
        now = time.monotonic()
        if now >= self._next:
            self._next = now + self.EVERY
            self._tell(self.done)

    def call(self) -> Progress:
        """The progress of the next engine call, which takes ``stride`` from the share done."""
        if self._tell is None:
            return None
        start, width = self.done, self.stride
        return lambda share: self.at(start + width * share)

    def answer(self, value):
        """``value``, once 1.0 is told."""
        if self._tell is not None:
            self.done = 1.0
            self._tell(1.0)
        return value


def flat_run(
    base_unit: Amount,
    initial_balance: Amount,
    goal: Amount,
    max_loss: Amount,
    *,
    la_partage: bool = False,
    progress: Optional[Callable[[float], object]] = None,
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

    ``progress`` is :func:`simulated_run`'s (the estimate: the balances found against the span
    from the floor to the goal, then the rows of their system solved).

    Raises TypeError, ValueError and OverflowError for the amounts as :func:`live_run` does
    (ValueError too for a base unit whose two-decimal stake is zero, for a stake too small to
    move the balance, and for a span between the floor and the goal of more than some four
    million staked balances), TypeError for a ``la_partage`` that is not a bool.
    """
    plan = check_amounts(base_unit=base_unit, initial_balance=initial_balance, goal=goal,
                         max_loss=max_loss)
    la_partage = _check_flag("la_partage", la_partage)
    return tuple.__new__(FlatRunOdds, _engine.flat_run(*plan, la_partage, progress))


def _won(base_unit, initial_balance, goal, max_loss, table_maximum, la_partage,
         progress: Progress) -> float:
    """The chance of "Won" of one plan, as :func:`live_run` gives it."""
    return _engine.live_run(
        base_unit, initial_balance, goal, max_loss, table_maximum, la_partage, False, None,
        progress,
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
    """The checked amounts of a search, in the order of its parameters, its target chance and
    its ``la_partage`` as a bool."""
    checked = check_amounts(base_unit=base_unit, initial_balance=initial_balance,
                            **{other_name: other})
    target = _check_chance(chance)
    _check_maximum(table_maximum)
    return checked, target, _check_flag("la_partage", la_partage)


def _check_maximum(table_maximum: object) -> Amount:
    """A table maximum as :func:`live_run` takes it (an amount, or an infinite float), or the
    error naming ``table_maximum``."""
    if isinstance(table_maximum, float) and math.isinf(table_maximum):
        return table_maximum
    return _amount("table_maximum", table_maximum)


def _crossing(chance_at, target: float, low: int, high: int, at_low: float, at_high: float,
              told: _Reported) -> int:
    """The unit next to the step where ``chance_at`` crosses ``target``, on the side of ``high``.

    ``chance_at`` is monotone in whole units j; the chances at ``low`` and ``high`` (either may
    be the larger unit) lie on either side of ``target``, one at least it, the other below. The
    bracket shrinks until its ends are adjacent, and the end on the side of ``high`` is
    returned. Each probe is a guess by linear interpolation between the ends (the chance of
    "Won" is smooth on the scale of many units); an end that two guesses in a row left in
    place has its distance from the target halved for the next (the Illinois rule, which pulls
    such an end in), and a bracket that two probes did not halve is halved by the next, so
    that the probes are never many more than bisection's.

    ``told`` hears how far the search is from the share it has done on: the bracket's width
    against its first, on a log scale (bisection's probes left), each probe expected to take
    one of those left.
    """
    side = at_low >= target
    miss_low, miss_high = at_low - target, at_high - target
    stayed_low = stayed_high = 0
    widths = [abs(high - low)]
    start, bits = told.done, math.log2(max(widths[0], 2))  # the loop runs only from 2 on
    while abs(high - low) > 1:
        if told.on:
            left = math.log2(abs(high - low))
            told.at(start + (1.0 - start) * (1.0 - left / bits))
            told.stride = (1.0 - told.done) / max(1.0, left)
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
    base_unit: Amount, initial_balance: Amount, goal: Amount, chance: float, *,
    table_maximum: Amount = math.inf, la_partage: bool = False, progress: Progress = None,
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

    ``progress``, if given, is told how far the search is as :func:`simulated_run`'s is (a
    float share from 0 on, never going back, at most ten times a second; what it raises stops
    the search), and 1.0 once it has its answer: the steps tried against bisection's between
    the whole balance and no loss, each step's :func:`live_run` as its part.

    Raises as :func:`live_run` does for the amounts and the stake, ValueError for a ``chance``
    outside (0, 1] (TypeError when it is not a number), TypeError for a ``la_partage`` that is
    not a bool.
    """
    (unit, balance, aim), target, la_partage = _check_search(
        base_unit, initial_balance, goal, "goal", chance, table_maximum, la_partage
    )
    whole = _whole((unit, balance, aim), la_partage)
    # The balance in steps: an int balance itself, a float's two decimals in cents.
    most = min(balance if whole else round(Fraction(round(balance, 2)) * 100), _MOST_UNITS)

    def chance_at(j: int) -> float:
        return _won(unit, balance, aim, _unit(whole, j), table_maximum, la_partage, told.call())

    told = _Reported(progress)
    if most < 0:
        return told.answer(None)
    # The two ends, then bisection's probes at the most between them.
    told.stride = 1.0 / (2 + max(1, most.bit_length()))
    at_most = chance_at(most)
    if at_most < target:
        return told.answer(None)
    told.at(told.stride)
    at_none = chance_at(0)
    if at_none >= target:
        return told.answer(_unit(whole, 0))
    told.at(2 * told.stride)
    return told.answer(_unit(whole, _crossing(chance_at, target, 0, most, at_none, at_most,
                                              told)))


def largest_goal(
    base_unit: Amount, initial_balance: Amount, max_loss: Amount, chance: float, *,
    table_maximum: Amount = math.inf, la_partage: bool = False, progress: Progress = None,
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

    ``progress`` is :func:`needed_max_loss`'s (the estimate: the larger goals tried, each a
    quarter of the first half left, then the guesses against bisection's between the last
    two).

    Raises as :func:`needed_max_loss` does.
    """
    (unit, balance, limit), target, la_partage = _check_search(
        base_unit, initial_balance, max_loss, "max_loss", chance, table_maximum, la_partage
    )
    whole = _whole((unit, balance, limit), la_partage)

    def chance_at(j: int) -> float:
        return _won(unit, balance, _unit(whole, j), limit, table_maximum, la_partage, told.call())

    # Each goal tried takes a quarter of what is left of the first half.
    told = _Reported(progress)
    told.stride = 0.125
    passed, at_passed = 1, chance_at(1)
    if at_passed < target:
        return told.answer(None)
    # The bottom stake in steps: a goal below it is won by the first win.
    stake = abs(round(unit, 2))
    failed = max(2, min(_MOST_UNITS, int(stake if whole else round(Fraction(stake) * 100))))
    while True:
        told.at(0.5 - 0.75 * (0.5 - told.done))
        told.stride = (0.5 - told.done) / 4
        at_failed = chance_at(failed)
        if at_failed < target:
            break
        if failed == _MOST_UNITS:
            return told.answer(_unit(whole, failed))
        passed, at_passed, failed = failed, at_failed, min(4 * failed, _MOST_UNITS)
    told.at(0.5)
    return told.answer(_unit(whole, _crossing(chance_at, target, failed, passed, at_failed,
                                              at_passed, told)))


# The most steps the totals of a series span (128 MiB of chances): a series spread wider is
# refused rather than left to exhaust the memory.
_MOST_TOTALS = 2**24
# The chance the walks leave out on each side of their totals, from a bound on it (about 9
# standard deviations of a sum of many sessions from its mean): negligible beside the 1e-15 of
# the transforms' rounding.
_OUTSIDE = 2.0**-64
_OUTSIDE_LOG = -math.log(_OUTSIDE)
# The transforms' rounding, relative to the largest chance of a sum and per session summed: a
# measured error of at most 1e-13 of the largest chance for 1000 sessions, 5e-15 for 100; a
# chance below 2**-46 (1.4e-14) times both is rounding and is not listed.
_ROUNDING = 2.0**-46
# Below this many products a convolution is summed directly (measured: numpy's direct sum beats
# two transforms up to about this size).
_DIRECT_PRODUCTS = 2**15
# A row longer than a few sessions is convolved in blocks, each in a transform about this many
# times the session's length (the same length for every block and every session, and so one
# transform of the session), the blocks at once on threads of their own: numpy's transforms
# let go of the interpreter. Measured on the la partage session (17,997 cells) and a row of
# 202,349: one transform of 262,144 took 5.5 ms, four blocks in 81,920 took 4.8 ms on one
# thread and 1.8 ms on four (2.6 ms on two, 3.1 ms on eight).
_BLOCK_SESSIONS = 4
_BLOCK_THREADS = max(1, min(4, os.cpu_count() or 1))
_block_pool: Optional[ThreadPoolExecutor] = None
_block_pool_lock = threading.Lock()


def _blocks() -> ThreadPoolExecutor:
    """The threads the blocks of a convolution run on, started at the first long series."""
    global _block_pool
    with _block_pool_lock:
        if _block_pool is None:
            _block_pool = ThreadPoolExecutor(_BLOCK_THREADS, thread_name_prefix="series")
        return _block_pool


def _fast_length(n: int) -> int:
    """The smallest length of at least ``n`` whose transform is fast: 2**a times 1, 3 or 5."""
    best = 1 << max(0, (n - 1).bit_length())
    for odd in (3, 5):
        size = odd << max(0, ((n + odd - 1) // odd - 1).bit_length())
        best = min(best, size)
    return best


class _Kernel:
    """The session's chances on its grid, with its transform at each length used."""

    def __init__(self, chances: np.ndarray) -> None:
        self.chances = chances
        self._spectra: dict[int, np.ndarray] = {}

    def spectrum(self, length: int) -> np.ndarray:
        if length not in self._spectra:
            self._spectra[length] = np.fft.rfft(self.chances, length)
        return self._spectra[length]

    def convolve(self, weights: np.ndarray) -> np.ndarray:
        """The chances of ``weights`` followed by one session: the sum of each block of
        ``weights`` followed by it, the blocks' transforms at once (see _BLOCK_SESSIONS)."""
        cells = len(self.chances)
        size = len(weights) + cells - 1
        if len(weights) * cells <= _DIRECT_PRODUCTS:
            return np.convolve(weights, self.chances)
        length = _fast_length(_BLOCK_SESSIONS * cells)
        most = length - cells + 1  # the longest block whose sum fits in the transform
        if len(weights) <= most:
            length = _fast_length(size)
            return np.fft.irfft(np.fft.rfft(weights, length) * self.spectrum(length),
                                length)[:size]
        # Blocks of one length, none longer than fits.
        count = -(-len(weights) // most)
        block = -(-len(weights) // count)
        spectrum = self.spectrum(length)

        def followed(start: int) -> np.ndarray:
            part = weights[start:start + block]
            return np.fft.irfft(np.fft.rfft(part, length) * spectrum,
                                length)[:len(part) + cells - 1]

        starts = range(0, len(weights), block)
        result = np.zeros(size)
        for start, part in zip(starts, _blocks().map(followed, starts)):
            result[start:start + len(part)] += part
        return result

    def power(self, sessions: int, lowest: int, highest: int) -> np.ndarray:
        """The chances of the sum of ``sessions`` sessions at lowest, lowest + 1, ... highest
        steps above the least sum (``sessions`` times the least result): a transform of
        the window's length, into which the chances outside it fold (each side holds at most
        _OUTSIDE, see bounds)."""
        length = _fast_length(highest - lowest + 1)
        spectrum = np.fft.rfft(self.chances, length)
        result = None
        while sessions:  # the transform raised to the power by squaring, in place
            if sessions & 1:
                if result is None:
                    result = spectrum.copy()
                else:
                    result *= spectrum
            sessions >>= 1
            if sessions:
                spectrum *= spectrum
        folded = np.fft.irfft(result, length)
        return np.roll(folded, -(lowest % length))[: highest - lowest + 1]

    def bounds(self, sessions: int) -> tuple[int, int]:
        """The steps above the least sum of ``sessions`` sessions between which all but at
        most _OUTSIDE of the chance lies on each side: Chernoff's bound, P(sum >= y) <=
        M(t)**sessions / exp(t * y) for every t > 0 with M the session's moment generating
        function (and its mirror for the low side), at the best of a grid of t."""
        top = len(self.chances) - 1
        if not hasattr(self, "_moments"):
            # The chances summed in blocks of cells, each block's sum placed at its highest
            # cell for the rates above 0 and at its lowest for those below: each moment is then
            # at least the session's own, so the bound still holds, a block's width looser.
            # 512 blocks: the moments of the la partage session's 13,500 cells took 0.24 s
            # cell by cell, ten times its transforms.
            width = max(1, -(-(top + 1) // 512))
            sums = np.add.reduceat(self.chances, np.arange(0, top + 1, width))
            at = np.nonzero(sums)[0]
            logs = np.log(sums[at])
            lowest = at * width
            highest = np.minimum(lowest + width - 1, top)
            rates = np.geomspace(1e-5, 100.0, 240) / max(top, 1)
            exponents = np.concatenate([rates[:, None] * highest[None, :],
                                        -rates[:, None] * lowest[None, :]]) + logs[None, :]
            peak = exponents.max(axis=1)
            self._rates = np.concatenate([rates, -rates])
            self._moments = peak + np.log(np.exp(exponents - peak[:, None]).sum(axis=1))
        spent = sessions * self._moments + _OUTSIDE_LOG
        up = self._rates > 0
        highest = min(sessions * top, math.ceil(float(np.min(spent[up] / self._rates[up]))))
        lowest = max(0, math.floor(float(np.max(spent[~up] / self._rates[~up]))))
        return lowest, max(lowest, highest)


def _check_sessions(sessions: object) -> int:
    """A number of sessions, or the error naming ``sessions``."""
    if isinstance(sessions, bool) or not isinstance(sessions, int):
        raise TypeError(f"sessions must be an int, not {type(sessions).__name__}")
    if not 1 <= sessions <= SESSIONS_LIMIT:
        raise ValueError(f"sessions must lie between 1 and 10**6, got {sessions!r}")
    return int(sessions)


def _result_cents(values, start: Amount) -> tuple[np.ndarray, bool]:
    """Each final balance's result (the balance less ``start``) in whole cents, and whether
    every one is an int (a whole amount). The balances may be a tuple or an array."""
    listed = np.asarray(values)
    whole = listed.dtype.kind in "iu" or (
        listed.dtype == object and all(isinstance(v, numbers.Integral) for v in listed)
    )
    if whole and isinstance(start, numbers.Integral):
        return np.array([(int(v) - start) * 100 for v in listed], dtype=np.int64), True
    # A float balance holds its cents to well within half a cent (each stake and win is put to
    # two decimals): the nearest whole cent is its own.
    drift = (listed.astype(float) - float(start)) * 100
    return np.rint(drift).astype(np.int64), False


def series_distribution(
    base_unit: Amount, initial_balance: Amount, goal: Amount, max_loss: Amount, sessions: int,
    *, bankroll: Optional[Amount] = None, table_maximum: Amount = math.inf,
    la_partage: bool = False, progress: Progress = None,
) -> SeriesDistribution:
    """The spread of ``sessions`` sessions played one after the other, each from the start.

    Each session is :func:`live_distribution`'s and starts from ``initial_balance``: winnings
    are put aside and losses topped up between sessions, so the sessions are independent and
    ``total`` is the :class:`Distribution` of the sum of their results (the final balance less
    ``round(initial_balance, 2)``), each result in whole cents. Its values are ints where every
    final balance of the session is an int (a whole amount), else floats of two decimals
    (``cents / 100``).

    With ``bankroll``, the money behind the sessions: a session is played only while the
    bankroll plus the results so far is at least the loss limit ``round(max_loss, 2)``
    (compared exactly, in cents), so that a session can always lose its whole loss limit.
    ``ruined`` is the chance the series stopped before all ``sessions`` were played, ``played``
    the :class:`Distribution` of the number played, and ``total`` sums the results of the
    sessions played. Without it, ``ruined`` is 0.0 and ``played`` is ``sessions`` for certain.

    The session's distribution leaves out the chance ``tail`` of its longest sessions; a
    series is listed only where all its sessions are, so ``total.tail`` (and ``played.tail``)
    is at most ``sessions`` times the session's. The sums are convolutions by the fast Fourier
    transform, on the grid of the totals (its memory grows with their span): each chance is
    within about 1e-15 of the convolution's, so that a total whose chance is below that may be
    listed with a chance of that order, or left out. ``total.mean`` is ``sessions`` times the
    session's mean result without a bankroll (over every session, the tail's included), the
    mean of the listed totals with one.

    ``progress`` is :func:`needed_max_loss`'s (the estimate: the session's
    :func:`live_distribution` the first half, then, with a bankroll, the sessions summed one
    by one against ``sessions``).

    Raises as :func:`live_distribution` does for the amounts and the stake, TypeError for
    ``sessions`` that is not an int, ValueError for one below 1 or above 10**6, ValueError for
    a ``bankroll`` below the loss limit (TypeError, ValueError or OverflowError for one that is
    not an amount), TypeError for a ``la_partage`` that is not a bool, and ValueError for
    totals spanning more than 2**24 steps of their grid.
    """
    from . import live_distribution

    plan = check_amounts(base_unit=base_unit, initial_balance=initial_balance, goal=goal,
                         max_loss=max_loss)
    count = _check_sessions(sessions)
    money = _check_bankroll(bankroll, plan[3])
    maximum = _check_maximum(table_maximum)
    la_partage = _check_flag("la_partage", la_partage)
    told = _Reported(progress)
    told.stride = 0.5
    session = live_distribution(*plan, table_maximum=maximum, la_partage=la_partage,
                                progress=told.call())
    told.at(0.5)
    return told.answer(_series(session, plan[1], plan[3], count, money, told))


def _check_bankroll(bankroll: object, max_loss: Amount) -> Optional[Amount]:
    """A bankroll of at least the loss limit ``round(max_loss, 2)`` (or None), or the error
    naming ``bankroll``."""
    if bankroll is None:
        return None
    money = _amount("bankroll", bankroll)
    limit = round(max_loss, 2)
    if money < limit:
        raise ValueError(f"bankroll must be at least the loss limit {limit!r}, got {bankroll!r}")
    return money


def session_series(
    session,
    initial_balance: Amount,
    max_loss: Amount,
    sessions: int,
    *,
    bankroll: Optional[Amount] = None,
    progress: Progress = None,
) -> SeriesDistribution:
    """:func:`series_distribution` of the plan whose :func:`live_distribution` is ``session``
    (its ``initial_balance`` and ``max_loss`` as that plan gives them): the command line has
    the session's distribution already, a figure of its own. ``progress`` is
    :func:`series_distribution`'s (here the sums alone). Raises as
    :func:`series_distribution` does for ``sessions`` and ``bankroll``."""
    count = _check_sessions(sessions)
    money = _check_bankroll(bankroll, max_loss)
    told = _Reported(progress)
    return told.answer(_series(session, initial_balance, max_loss, count, money, told))


def _series(session, initial_balance: Amount, max_loss: Amount, count: int,
            money: Optional[Amount], told: _Reported) -> SeriesDistribution:
    """:func:`session_series` of the checked ``count`` and bankroll ``money`` (None: none), the
    sessions summed one by one told to ``told`` from the share it has done on."""
    limit = round(max_loss, 2)
    start = round(initial_balance, 2)
    spread = session.final_balance
    cents, whole = _result_cents(spread.values, start)
    step = int(np.gcd.reduce(cents)) or 1
    units = cents // step
    low = int(units.min())
    chances = np.zeros(int(units.max()) - low + 1)
    np.add.at(chances, units - low, np.asarray(spread.probabilities, dtype=float))
    kernel = _Kernel(chances)
    lowest, highest = kernel.bounds(count)
    if money is not None:
        # What the bankroll stops lies at most one session's loss below what it lets play.
        threshold = -((Fraction(money) * 100 - Fraction(limit) * 100) // 1)  # -floor: a ceiling
        first_kept = -((-threshold) // step)  # the fewest steps a total may hold to play on
        lowest = max(0, min(lowest, first_kept - count * low + low - 1))
    if highest - lowest + 1 > _MOST_TOTALS:
        raise ValueError(
            f"the totals of {count} sessions span {highest - lowest + 1} steps of {step} cents: "
            "a series holds at most 2**24"
        )

    def listed(grid: np.ndarray, first: int, tail: float, mean: Optional[float]) -> Distribution:
        """The totals of ``grid`` (chances of first, first + 1, ... steps) as a Distribution,
        without the chances below the transforms' rounding."""
        floor = float(grid.max()) * count * _ROUNDING if len(grid) else 0.0
        at = np.nonzero(grid > floor)[0]
        totals = (at + first) * step
        # Arrays handed over as they are: lists of Python numbers cost 0.1 s for the 300,000
        # totals of 30 sessions at the la partage table, three times the transforms.
        values = totals // 100 if whole else totals / 100
        probabilities = np.ascontiguousarray(grid[at], dtype=np.float64)
        if mean is None:
            mass = float(probabilities.sum())
            mean = float(np.dot(values, probabilities)) / mass if mass else 0.0
        return Distribution._of_engine(values.astype(np.int64 if whole else np.float64),
                                       probabilities, tail, mean)

    left = spread.tail
    if money is None:
        tail = -math.expm1(count * math.log1p(-left)) if left < 1 else 1.0
        mean = count * (spread.mean - start)
        total = listed(kernel.power(count, lowest, highest), count * low + lowest, tail, mean)
        played = Distribution._of_engine((count,), (1.0,), 0.0, float(count))
        return SeriesDistribution(total, 0.0, played)
    # The walk of the bankroll: the chances of the totals of the series still playing, after
    # k sessions on the grid from k * low + offset (those above the bound on its highest totals
    # left out); the series the bankroll stops are set aside.
    # 1. The sessions before the bankroll can stop a series: k sessions lose at most -k * low
    #    steps, so none stops one until that reaches below first_kept. Those are the power of
    #    the session, one transform (the first 9 of the la partage session's 30 took 27 ms one
    #    by one, 5 ms so).
    free = count if low >= 0 else min(count, -first_kept // -low)
    if free:
        alive = kernel.power(free, 0, kernel.bounds(free)[1])
        tail = -math.expm1(free * math.log1p(-left)) if left < 1 else 1.0
    else:
        alive, tail = np.ones(1), 0.0
    offset = 0
    stopped: list[tuple[int, np.ndarray]] = []
    ends = [0.0] * (count + 1)
    # 2. Then session after session, the series the bankroll stops set aside after each.
    begun = told.done
    for k in range(free + 1, count + 1):
        told.at(begun + (1.0 - begun) * (k - free - 1) / (count - free))
        tail += float(alive.sum()) * left
        alive = kernel.convolve(alive)
        alive = alive[: max(0, kernel.bounds(k)[1] - offset + 1)]
        if k == count:
            break
        cut = first_kept - k * low - offset
        if cut > 0:
            ruined = alive[:cut].copy()  # not a view that would keep the whole row
            stopped.append((k * low + offset, ruined))
            ends[k] = float(ruined.sum())
            alive = alive[cut:]
            offset += cut
    ends[count] = float(alive.sum())
    stopped.append((count * low + offset, alive))
    first = min(at for at, _ in stopped)
    grid = np.zeros(max(at + len(part) for at, part in stopped) - first)
    for at, part in stopped:
        grid[at - first:at - first + len(part)] += part
    total = listed(grid, first, tail, None)
    played_at = [k for k in range(1, count + 1) if ends[k] > 0.0]
    played = Distribution._of_engine(
        played_at,
        [ends[k] for k in played_at],
        tail,
        math.fsum(k * ends[k] for k in played_at) / math.fsum(ends[k] for k in played_at),
    )
    return SeriesDistribution(total, math.fsum(ends[1:count]), played)


class PlanOdds(NamedTuple):
    """One plan of a grid with its odds as a live session."""

    base_unit: Amount
    """The base unit, as the grid gave it."""
    goal: Amount
    """The goal, as the grid gave it."""
    max_loss: Amount
    """The loss limit, as the grid gave it."""
    won: float
    """The chance the session ends "Won"."""
    expected_result: float
    """The mean final balance less the initial balance (two decimals)."""
    expected_spins: float
    """The mean number of decided spins, the skipped ones included."""
    expected_staked: float
    """The mean total of the stakes the session places."""


def _grid(name: str, values) -> tuple[list, list[Amount]]:
    """A grid's axis as given and checked (each value named by its place), or the ValueError
    for an empty one."""
    given = list(values)
    if not given:
        raise ValueError(f"best_plans() needs at least one value in {name}")
    return given, [_amount(f"{name}[{i}]", value) for i, value in enumerate(given)]


def best_plans(
    initial_balance: Amount,
    base_units,
    goals,
    max_losses,
    *,
    table_maximum: Amount = math.inf,
    la_partage: bool = False,
    progress: Progress = None,
) -> list[PlanOdds]:
    """The plans of the grid that no other plan of it beats on both counts: the frontier.

    Every plan of ``base_units`` x ``goals`` x ``max_losses`` from ``initial_balance`` is a
    :func:`live_run` session. A plan is dominated when another has at least its chance of
    "Won" and at least its expected result (the mean final balance less
    ``round(initial_balance, 2)``), and more of one of the two; the frontier is every plan
    that is not, plans equal on both counts all kept. They come by ``won`` descending (the
    expected result ascends along the frontier as the chance falls), equal ones in the grid's
    order: base unit, then goal, then loss limit, each as given.

    ``progress`` is :func:`needed_max_loss`'s (the estimate: the plans computed against the
    grid's, each plan's :func:`live_run` as its part).

    Raises ValueError for an empty axis, TypeError, ValueError and OverflowError for a value
    that is not an amount (named by its place, such as ``goals[3]``), ValueError for a base
    unit whose stake rounds to zero, and for a plan :func:`live_run` refuses (naming the
    plan), TypeError for a ``la_partage`` that is not a bool.
    """
    balance = _amount("initial_balance", initial_balance)
    units, unit_amounts = _grid("base_units", base_units)
    aims, aim_amounts = _grid("goals", goals)
    limits, limit_amounts = _grid("max_losses", max_losses)
    maximum = _check_maximum(table_maximum)
    la_partage = _check_flag("la_partage", la_partage)
    for i, unit in enumerate(unit_amounts):
        if round(unit, 2) == 0:
            raise ValueError(
                f"base_units[{i}] {units[i]!r} gives a stake of {round(unit, 2)!r} at two "
                "decimals: a stake of zero never moves the balance, so the run could never "
                "reach its goal or its loss limit"
            )
    start = round(balance, 2)
    plans = []
    told = _Reported(progress)
    told.stride = 1.0 / (len(unit_amounts) * len(aim_amounts) * len(limit_amounts))
    for i, unit in enumerate(unit_amounts):
        for j, aim in enumerate(aim_amounts):
            for k, limit in enumerate(limit_amounts):
                told.at(len(plans) * told.stride)
                try:
                    won, _, _, _, spins, final, staked, _ = _engine.live_run(
                        unit, balance, aim, limit, maximum, la_partage, False, None, told.call()
                    )
                except (ValueError, OverflowError) as error:
                    raise type(error)(
                        f"the plan base_unit={units[i]!r}, goal={aims[j]!r}, "
                        f"max_loss={limits[k]!r}: {error}"
                    ) from None
                plans.append(
                    tuple.__new__(
                        PlanOdds, (units[i], aims[j], limits[k], won, final - start, spins, staked)
                    )
                )
    # By chance of "Won" descending, then expected result descending (a stable sort keeps the
    # grid's order among equals); a plan stays if its result is its chance's best and above the
    # best of every larger chance.
    plans.sort(key=lambda plan: (-plan.won, -plan.expected_result))
    frontier: list[PlanOdds] = []
    above = -math.inf  # the best expected result of the chances larger than this one
    i = 0
    while i < len(plans):
        j = i
        while j < len(plans) and plans[j].won == plans[i].won:
            j += 1
        best = plans[i].expected_result
        if best > above:
            frontier.extend(p for p in plans[i:j] if p.expected_result == best)
            above = best
        i = j
    return told.answer(frontier)
