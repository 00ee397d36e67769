"""The spread of a run's result: a distribution over its values, and the types that hold them.

A ``Distribution`` lists every value a quantity can take with its probability, in ascending
order of the values, and says how much probability it leaves out (``tail``): the paths too
long to list, whose values are not among those listed.
"""

from __future__ import annotations

import bisect
import itertools
import math
import operator
from collections.abc import Iterable
from typing import NamedTuple, Optional, Union

Number = Union[int, float]


class Distribution:
    """The values of a quantity with their probabilities, and the probability left out.

    ``values`` ascend strictly and are the quantity's own numbers (ints stay ints);
    ``probabilities`` are parallel to them; ``tail`` is the probability of the paths left out,
    so that the listed probabilities and the tail together make 1.
    """

    __slots__ = ("_values", "_probabilities", "_tail", "_mean", "_cumulative")

    def __init__(
        self,
        values: Iterable[Number],
        probabilities: Iterable[float],
        tail: float = 0.0,
        *,
        mean: Optional[float] = None,
    ) -> None:
        """Checks and keeps the values and probabilities.

        ``mean`` is the quantity's mean over every path, the tail's paths included, when the
        maker knows it; left out, it is the mean of the listed values, weighted by their
        probabilities and divided by their total (the mean of the listed part).

        Raises ValueError for lengths that differ, values that do not ascend strictly, a
        probability or tail that is negative or not finite, or no value at all.
        """
        values = tuple(values)
        probabilities = tuple(float(p) for p in probabilities)
        if not values:
            raise ValueError("a distribution needs at least one value")
        if len(values) != len(probabilities):
            raise ValueError(
                f"{len(values)} values but {len(probabilities)} probabilities: they must be "
                "parallel"
            )
        for value in values:
            finite = isinstance(value, int) or isinstance(value, float) and math.isfinite(value)
            if not finite:
                raise ValueError(f"every value must be a finite int or float, got {value!r}")
        for before, after in itertools.pairwise(values):
            if not before < after:
                raise ValueError(f"values must ascend strictly: {before!r} then {after!r}")
        for p in (*probabilities, tail):
            if not (math.isfinite(p) and p >= 0.0):
                raise ValueError(f"probabilities and tail must be finite and >= 0, got {p!r}")
        self._values = values
        self._probabilities = probabilities
        self._tail = float(tail)
        # cumulative[i]: P(value <= values[i]), summed in order (the sum cdf and quantile read).
        self._cumulative = tuple(itertools.accumulate(probabilities))
        if mean is None:
            mass = math.fsum(probabilities)
            mean = math.fsum(v * p for v, p in zip(values, probabilities)) / mass if mass else 0.0
        self._mean = float(mean)

    @classmethod
    def _of_engine(
        cls, values: Iterable[Number], probabilities: Iterable[float], tail: float, mean: float
    ) -> Distribution:
        """The distribution of a quantity as the engine lists it, without the checks.

        The engine's values ascend strictly and are finite, its probabilities are finite floats
        of at least 0 (its tests hold it to that): checking them again, one value at a time in
        Python, cost more than the engine's whole walk on small plans (80 of 140 us).
        """
        self = object.__new__(cls)
        self._values = tuple(values)
        self._probabilities = tuple(probabilities)
        self._tail = tail
        self._cumulative = tuple(itertools.accumulate(self._probabilities))
        self._mean = mean
        return self

    @property
    def values(self) -> tuple[Number, ...]:
        """Every value listed, ascending."""
        return self._values

    @property
    def probabilities(self) -> tuple[float, ...]:
        """The probability of each value, parallel to ``values``."""
        return self._probabilities

    @property
    def tail(self) -> float:
        """The probability of the paths left out."""
        return self._tail

    @property
    def mean(self) -> float:
        """The mean of the quantity (see the constructor for what it covers)."""
        return self._mean

    def cdf(self, x: Number) -> float:
        """P(value <= x) over the listed values.

        The tail's values are not listed: the true probability lies between this and this plus
        ``tail``. Beyond the last value it is the listed mass, 1 - tail as summed.
        """
        index = bisect.bisect_right(self._values, x)
        return self._cumulative[index - 1] if index else 0.0

    def quantile(self, q: float) -> Optional[Number]:
        """The smallest listed value whose cdf reaches ``q`` (0 <= q <= 1).

        q = 0 gives the smallest value. A q above the listed mass lies among the values left
        out: the result is None when ``tail`` is above 0; with no tail the listed mass is all
        of it and only the rounding of its sum can fall short of q, so the largest value is
        returned.

        Raises TypeError for a q that is not an int or a float, ValueError for one outside
        [0, 1].
        """
        if isinstance(q, bool) or not isinstance(q, (int, float)):
            raise TypeError(f"q must be an int or a float, not {type(q).__name__}")
        if not 0 <= q <= 1:
            raise ValueError(f"q must lie between 0 and 1, got {q!r}")
        index = bisect.bisect_left(self._cumulative, q)
        if index < len(self._values):
            return self._values[index]
        return None if self._tail > 0.0 else self._values[-1]

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Distribution):
            return NotImplemented
        return (
            self._values == other._values
            and self._probabilities == other._probabilities
            and self._tail == other._tail
            and self._mean == other._mean
        )

    __hash__ = None  # type: ignore[assignment]  # equal by content, and holds floats

    def __repr__(self) -> str:
        if len(self._values) <= 6:
            listed = (
                f"values={self._values!r}, probabilities={self._probabilities!r}, "
                f"tail={self._tail!r}, mean={self._mean!r}"
            )
        else:
            listed = (
                f"{len(self._values)} values from {self._values[0]!r} to "
                f"{self._values[-1]!r}, tail={self._tail!r}, mean={self._mean!r}"
            )
        return f"Distribution({listed})"


class Walk(NamedTuple):
    """Which walk of the engine computed a result, and what it held: a result's ``walk``.

    It is for benchmarks and tests (a result's figures do not depend on it beyond the last bits
    of sums in another order). ``name`` is one of:

    - ``"none"``: the plan makes no spin, every path is the same;
    - ``"windows"`` (:func:`simulated_run`): levels of balances, dense windows moved whole;
      ``"replay"`` (:func:`simulated_run`, :func:`live_run`): balance by balance;
    - ``"cents"`` (:func:`live_run`, :func:`live_distribution`): densely by cents;
    - ``"cells"``, ``"levels"``, ``"classes"``, ``"balances"``
      (:func:`simulated_distribution`): whole stakes on a grid of cells; spins by level; spins
      by classes of balances that end alike; balance by balance;
    - ``"levels"``, ``"states"`` (:func:`live_distribution`): spins by level; state by state.

    ``peak`` is the most balances, paths, cells or states it held at once (what its memory grew
    with); ``misplaced`` the chance the simulated walk by levels misplaced (0 for every other
    walk); ``classes`` the classes of the walk by classes (0 for every other walk).
    """

    name: str
    peak: int
    misplaced: float
    classes: int


class Walked:
    """What a result of the engine carries beside its fields: the walk that computed it."""

    @property
    def walk(self) -> Optional[Walk]:
        """The :class:`Walk` that computed this result; None for one made by hand or by
        ``_replace``."""
        # Kept as the engine's plain tuple, made a Walk when asked for: a result is made far
        # more often than its walk is read (a named tuple's making cost simulated_run a twelfth).
        found = self.__dict__.get("_walk")
        return None if found is None else Walk._make(found)


class _RunDistribution(NamedTuple):
    """The spread of one ``Amber_Ladder_Simulator`` run."""

    success: float
    """The chance that the run returns "yes"."""
    final_balance: Distribution
    """The balance the run ends with."""
    spins: Distribution
    """The number of spins it makes."""


class RunDistribution(_RunDistribution, Walked):
    """The spread of one ``Amber_Ladder_Simulator`` run.

    ``walk``, beside the fields, is the :class:`Walk` that computed it (None for one made by
    hand).
    """


class _SessionDistribution(NamedTuple):
    """The spread of one ``Amber_Ladder_Strategy`` session, every window open."""

    won: float
    """The chance the session ends "Won"."""
    lost: float
    """The chance it ends "Lost"."""
    tied: float
    """The chance it ends "Tied"."""
    table_limit: float
    """The chance it ends "Table Limit"."""
    final_balance: Distribution
    """The balance it ends with."""
    spins: Distribution
    """The number of decided spins, the skipped ones included."""
    won_spins: tuple[float, ...]
    """Parallel to ``spins.values``: the chance that the session ends "Won" after exactly that
    many decided spins (the joint of outcome and length, not the product of the two)."""

    def won_within(self, spins: int) -> float:
        """The chance that the session ends "Won" within ``spins`` decided spins.

        It is the sum of ``won_spins`` over the listed counts up to ``spins``. The sessions
        longer than those listed (``self.spins.tail`` of the chance) are not in it: the true
        chance lies between this and this plus ``self.spins.tail``.

        Raises TypeError for a ``spins`` that is not an int (a bool is refused), ValueError for
        one below 0.
        """
        if isinstance(spins, bool) or not isinstance(spins, int):
            raise TypeError(f"spins must be an int, not {type(spins).__name__}")
        if spins < 0:
            raise ValueError(f"spins must be 0 or more, got {spins!r}")
        # The counts listed are every one from the first on.
        listed = spins - int(self.spins.values[0]) + 1
        return math.fsum(self.won_spins[: max(listed, 0)])


class SessionDistribution(_SessionDistribution, Walked):
    """The spread of one ``Amber_Ladder_Strategy`` session, every window open.

    ``walk``, beside the fields, is the :class:`Walk` that computed it (None for one made by
    hand).
    """


class LiveState(NamedTuple):
    """A live session at a loop test, before its next pass.

    ``balance`` is its balance as it holds it, ``counter`` its rung (the next stake is
    ``2 ** counter * base_unit``, or ``round(base_unit, 2)`` on rung 0), ``waiting`` whether it
    sits out spins after a lost stake of that rung until its chance comes up, and
    ``last_stake`` the stake it placed last (None before any), which the "Lost" test reads.
    The start of a session is ``LiveState(round(initial_balance, 2), 0, False, None)``.
    """

    balance: Number
    counter: int
    waiting: bool
    last_stake: Optional[Number]


def check_state(state: object) -> LiveState:
    """The state as a LiveState of plain numbers, or the error naming ``state``.

    Takes a LiveState or any tuple of its four fields. The balance and the last stake are
    checked as every amount of the package is (TypeError, ValueError and OverflowError naming
    ``state.balance`` or ``state.last_stake``). Raises TypeError for another shape, a counter
    that is not an int or a ``waiting`` that is not a bool, ValueError for a counter below 0 or
    a session sitting out or above rung 0 with no stake placed (it gets there only by losing
    one).
    """
    if not isinstance(state, tuple):
        raise TypeError(
            "state must be a LiveState(balance, counter, waiting, last_stake), not "
            f"{type(state).__name__}"
        )
    if len(state) != 4:
        raise TypeError(
            "state must have the 4 fields of LiveState(balance, counter, waiting, last_stake), "
            f"got {len(state)}"
        )
    from . import _amount  # the package's one check of an amount, defined after this module

    balance, counter, waiting, last_stake = state
    balance = _amount("state.balance", balance)
    if isinstance(counter, bool) or not isinstance(counter, int):
        raise TypeError(f"state.counter must be an int, not {type(counter).__name__}")
    counter = operator.index(counter)
    if counter < 0:
        raise ValueError(f"state.counter must be 0 or more, got {counter!r}")
    if not isinstance(waiting, bool):
        raise TypeError(f"state.waiting must be a bool, not {type(waiting).__name__}")
    if last_stake is not None:
        last_stake = _amount("state.last_stake", last_stake)
    elif waiting or counter:
        raise ValueError(
            "state.last_stake is None, but a session sits out spins or stands above rung 0 "
            "only after losing a stake"
        )
    return LiveState(balance, counter, waiting, last_stake)
