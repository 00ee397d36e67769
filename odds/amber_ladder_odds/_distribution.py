"""The spread of a run's result: a distribution over its values, and the types that hold them.

A ``Distribution`` lists every value a quantity can take with its probability, in ascending
order of the values, and says how much probability it leaves out (``tail``): the paths too
long to list, whose values are not among those listed. Its values and probabilities are
read-only NumPy arrays, 16 bytes a value; what it answers (``cdf``, ``quantile``, the values as
Python numbers) compares and returns the run's own numbers exactly, as Python would.
"""

from __future__ import annotations

import math
import numbers
import operator
from collections.abc import Iterable
import typing
from typing import NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

Number = Union[int, float]

# The values an int64 array holds.
_INT64_MIN, _INT64_MAX = -(2**63), 2**63 - 1

SUM_TOLERANCE = 1e-9
"""How far from 1 the probabilities and the tail of a distribution built by a caller may sum
(summed exactly): room for the rounding of each probability, which moves the engine's own
sums by 1e-14 at most (measured: 1.0e-14 over the 1.3 million final balances of the simulated
plan (0.01, 1000, 20, 1000)), while a value left out or counted twice moves it by its chance."""

# An int64 or float64 array, read-only.
Values = Union[npt.NDArray[np.int64], npt.NDArray[np.float64]]
# The ints among a float64 array's values, kept exactly: (their positions, their values).
Ints = Optional[tuple[npt.NDArray[np.int64], np.ndarray]]


def _frozen(array: np.ndarray) -> np.ndarray:
    """``array`` read-only for good: a view of it once its own flag is off, so that no reader
    can turn writing back on (NumPy refuses that for a view of a read-only array)."""
    array.flags.writeable = False
    return array.view()


def _taken(array: object, dtype: type) -> np.ndarray:
    """An array or sequence as a read-only 1-D array of ``dtype``: an array of that type taken
    over without a copy (its maker hands it over; the engine's int64 come as C's long long,
    viewed here as NumPy's own int64), any other converted."""
    if isinstance(array, np.ndarray) and array.dtype == dtype and array.ndim == 1:
        array.flags.writeable = False
        return array.view(dtype)
    return _frozen(np.array(array, dtype=dtype))


def _listing(values: list[Number]) -> tuple[Values, Ints]:
    """Python numbers as a distribution holds them, (values, ints): an int64 array when every
    one is an int within its range; else a float64 array of ``float(v)`` for each, with the
    ints among them kept exactly (as int64, or as Python ints beyond that range)."""
    if all(isinstance(v, int) for v in values):
        try:
            return _frozen(np.array(values, dtype=np.int64)), None
        except OverflowError:
            pass
    floats = _frozen(np.array([float(v) for v in values], dtype=np.float64))
    where = [k for k, v in enumerate(values) if isinstance(v, int)]
    if not where:
        return floats, None
    exact = [values[k] for k in where]
    try:
        kept = np.array(exact, dtype=np.int64)
    except OverflowError:
        kept = np.array(exact, dtype=object)
    return floats, (_frozen(np.array(where, dtype=np.int64)), _frozen(kept))


def numbers_of(values: Values, ints: Ints = None) -> list[Number]:
    """The values of a listing (values, ints) as the run's own Python numbers, in a list: ints
    as ints (exactly, past 2**53 too), floats bit for bit."""
    listed = values.tolist()
    if ints is not None:
        where, exact = ints
        for k, v in zip(where.tolist(), exact.tolist()):
            listed[k] = v
    return listed


def _real(name: str, x: object) -> Number:
    """``x`` as a number that compares exactly (an int, a float, or a real kept as it is), or the
    TypeError or ValueError naming ``name``."""
    if isinstance(x, bool) or not isinstance(x, numbers.Real):
        raise TypeError(f"{name} must be an int or a float, not {type(x).__name__}")
    if isinstance(x, numbers.Integral):
        return operator.index(x)
    if isinstance(x, (float, np.floating)):
        x = float(x)
        if math.isnan(x):
            raise ValueError(f"{name} must be a number, got {x!r}")
    return x


def _count_ints(values: npt.NDArray[np.int64], x: Number) -> int:
    """How many of the ascending ints ``values`` are at most ``x``, exactly.

    NumPy would compare an int64 array with a float as float64, where ints beyond 2**53 round:
    the bound is turned into an int instead.
    """
    # 1. An infinite x is beyond every value or below every one.
    if isinstance(x, float) and math.isinf(x):
        return len(values) if x > 0 else 0
    # 2. An int is at most x exactly when it is at most floor(x).
    bound = x if isinstance(x, int) else math.floor(x)
    # 3. Outside int64 the answer is all or none; within, a search among int64s.
    if bound < _INT64_MIN:
        return 0
    return int(np.searchsorted(values, np.int64(min(bound, _INT64_MAX)), side="right"))


def _count_floats(values: npt.NDArray[np.float64], x: Number) -> int:
    """How many of the ascending floats ``values`` are at most ``x``, exactly.

    NumPy would round an int or a fraction x to the nearest float, above x as often as below:
    the bound is the largest float at most x instead.
    """
    if not isinstance(x, float):
        try:
            nearest = float(x)
        except OverflowError:  # beyond every float, or below every one
            return len(values) if x > 0 else 0
        x = nearest if nearest <= x else math.nextafter(nearest, -math.inf)
    return int(np.searchsorted(values, x, side="right"))


class Distribution:
    """The values of a quantity with their probabilities, and the probability left out.

    ``values`` ascend strictly, ``probabilities`` are parallel to them, both read-only NumPy
    arrays; ``tail`` is the probability of the paths left out, so that the listed
    probabilities and the tail together make 1. The values are the quantity's own numbers:
    int64 when every one is an int, else float64, with the ints among them kept exactly
    (:meth:`exact_values` lists them as ints, :meth:`quantile` returns them so).
    """

    __slots__ = ("_values", "_ints", "_probabilities", "_tail", "_mean", "_cumulative")

    def __init__(
        self,
        values: Iterable[Number],
        probabilities: Iterable[float],
        tail: float = 0.0,
        *,
        mean: Optional[float] = None,
    ) -> None:
        """Checks and keeps the values and probabilities (sequences or arrays).

        ``mean`` is the quantity's mean over every path, the tail's paths included, when the
        maker knows it; left out, it is the mean of the listed values, weighted by their
        probabilities and divided by their total (the mean of the listed part).

        Raises ValueError for no value at all, lengths that differ, a value that is not a
        finite int or float (or an int beyond the range of a float), values that do not ascend
        strictly, a probability or tail that is not a number between 0 and 1, or probabilities
        and tail that do not sum to 1 (within ``SUM_TOLERANCE``, 1e-9).
        """
        listed = [_given_value(v) for v in _items(values)]
        chances = [_given_chance(p) for p in _items(probabilities)]
        if not listed:
            raise ValueError("a distribution needs at least one value")
        if len(listed) != len(chances):
            raise ValueError(
                f"{len(listed)} values but {len(chances)} probabilities: they must be parallel"
            )
        for before, after in zip(listed, listed[1:]):
            if not before < after:
                raise ValueError(f"values must ascend strictly: {before!r} then {after!r}")
        tail = _given_chance(tail)
        total = math.fsum([*chances, tail])
        if not abs(total - 1.0) <= SUM_TOLERANCE:
            raise ValueError(
                f"probabilities and tail must sum to 1 (within {SUM_TOLERANCE:g}), got {total!r}"
            )
        self._values, self._ints = _listing(listed)
        self._probabilities = _frozen(np.array(chances, dtype=np.float64))
        self._tail = tail
        self._cumulative = None
        if mean is None:
            mass = math.fsum(chances)
            mean = math.fsum(v * p for v, p in zip(listed, chances)) / mass if mass else 0.0
        self._mean = float(mean)

    @classmethod
    def _of_engine(
        cls,
        values: Union[np.ndarray, Iterable[Number]],
        probabilities: Union[np.ndarray, Iterable[float]],
        tail: float,
        mean: float,
        ints: Ints = None,
    ) -> Distribution:
        """The distribution of a quantity as the engine lists it, without the checks.

        The engine's values ascend strictly and are finite, its probabilities are finite floats
        of at least 0 (its tests hold it to that): checking them again, one value at a time in
        Python, cost more than the engine's whole walk on small plans (80 of 140 us).

        ``values`` and ``probabilities`` are arrays or sequences: an int64 or float64 array is
        taken over without a copy (made read-only if it is not), a sequence of Python numbers
        is held as the constructor holds it. ``ints``, with float64 values, are the ints among
        them: (their positions, their values), as the engine gives them.
        """
        self = object.__new__(cls)
        if ints is not None:
            self._values = _taken(values, np.float64)
            exact = np.asarray(ints[1])  # int64, or Python ints past its range
            kind = np.int64 if exact.dtype == np.int64 else object
            self._ints = (_taken(ints[0], np.int64), _taken(exact, kind))
        elif isinstance(values, np.ndarray) and values.dtype in (np.int64, np.float64):
            kind = np.int64 if values.dtype == np.int64 else np.float64
            self._values, self._ints = _taken(values, kind), None
        else:
            self._values, self._ints = _listing(_items(values))
        self._probabilities = _taken(probabilities, np.float64)
        self._tail = tail
        self._cumulative = None
        self._mean = mean
        return self

    @property
    def values(self) -> Values:
        """Every value listed, ascending: a read-only int64 array when every value is an int,
        else float64 (an int past 2**53 held there rounded; :meth:`exact_values` lists each as
        the run's own number)."""
        return self._values

    @property
    def probabilities(self) -> npt.NDArray[np.float64]:
        """The probability of each value, parallel to ``values``: a read-only float64 array."""
        return self._probabilities

    @property
    def tail(self) -> float:
        """The probability of the paths left out."""
        return self._tail

    @property
    def mean(self) -> float:
        """The mean of the quantity (see the constructor for what it covers)."""
        return self._mean

    def exact_values(self) -> list[Number]:
        """The values as a list of the run's own Python numbers: ints as ints (exactly, past
        2**53 too), floats bit for bit."""
        return numbers_of(self._values, self._ints)

    def _exact_array(self) -> Optional[Values]:
        """The values as one array that holds each exactly (int64, or float64 without ints
        among them), else None: what --json writes as the list of exact_values() without
        making it."""
        return self._values if self._ints is None else None

    def _number_at(self, index: int) -> Number:
        """The value at ``index`` (0 <= index < len) as the run's own Python number."""
        if self._ints is not None:
            where, exact = self._ints
            k = int(np.searchsorted(where, index))
            if k < len(where) and where[k] == index:
                return int(exact[k])
        return self._values[index].item()

    def _sums(self) -> npt.NDArray[np.float64]:
        """sums[i] = P(value <= values[i]), summed in order (the sum cdf and quantile read):
        made once, at the first call that reads it."""
        if self._cumulative is None:
            self._cumulative = _frozen(np.cumsum(self._probabilities))
        return self._cumulative

    def _count_at_most(self, x: Number) -> int:
        """How many values are at most ``x``, compared exactly as Python compares numbers.

        An int64 or a float64 array alone is searched by NumPy on a bound made exact for its
        type; with ints among floats, each value compared is the run's own number.
        """
        if self._ints is None:
            if self._values.dtype == np.int64:
                return _count_ints(self._values, x)
            return _count_floats(self._values, x)
        low, high = 0, len(self._values)
        while low < high:
            middle = (low + high) // 2
            if x < self._number_at(middle):
                high = middle
            else:
                low = middle + 1
        return low

    def cdf(self, x: Number) -> float:
        """P(value <= x) over the listed values, ``x`` compared with each value exactly (as
        Python compares an int and a float).

        The tail's values are not listed: the true probability lies between this and this plus
        ``tail``. Beyond the last value it is the listed mass, 1 - tail as summed.

        Raises TypeError for an x that is not an int or a float (NumPy's numbers and other
        reals, such as a Fraction, are taken as they compare), ValueError for NaN.
        """
        count = self._count_at_most(_real("x", x))
        return float(self._sums()[count - 1]) if count else 0.0

    def quantile(self, q: float) -> Optional[Number]:
        """The smallest listed value whose cdf reaches ``q`` (0 <= q <= 1), as the run's own
        number (an int stays an int).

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
        index = int(np.searchsorted(self._sums(), q, side="left"))
        if index < len(self._values):
            return self._number_at(index)
        return None if self._tail > 0.0 else self._number_at(len(self._values) - 1)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Distribution):
            return NotImplemented
        if not (
            self._tail == other._tail
            and self._mean == other._mean
            and np.array_equal(self._probabilities, other._probabilities)
        ):
            return False
        alone = self._ints is None and other._ints is None
        if alone and self._values.dtype == other._values.dtype:
            return bool(np.array_equal(self._values, other._values))
        # Ints among floats, or ints beside floats: equal as Python numbers (1 == 1.0).
        return self.exact_values() == other.exact_values()

    __hash__ = None  # type: ignore[assignment]  # equal by content, and holds floats

    def __reduce__(self) -> tuple:
        # Rebuilt read-only, without the cached sums.
        return (
            Distribution._of_engine,
            (self._values, self._probabilities, self._tail, self._mean, self._ints),
        )

    def __repr__(self) -> str:
        count = len(self._values)
        if count <= 6:
            listed = (
                f"values={tuple(self.exact_values())!r}, "
                f"probabilities={tuple(self._probabilities.tolist())!r}, "
                f"tail={self._tail!r}, mean={self._mean!r}"
            )
        else:
            listed = (
                f"{count} values from {self._number_at(0)!r} to {self._number_at(count - 1)!r}, "
                f"tail={self._tail!r}, mean={self._mean!r}"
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


def _items(given: object) -> list:
    """A constructor's sequence or array as a list of its items (an array's as Python numbers)."""
    return given.tolist() if isinstance(given, np.ndarray) else list(given)


def _given_value(value: object) -> Number:
    """A value given to the constructor as an int or a float, or the ValueError. An int must
    have a float near it (below 2**1024 in size): the values are held as floats where some
    are not ints."""
    if isinstance(value, numbers.Integral):
        number = operator.index(value)
        try:
            float(number)
        except OverflowError:
            raise ValueError(
                f"every value must lie within the range of a float, got an int of "
                f"{number.bit_length()} bits"
            ) from None
        return number
    if isinstance(value, float) and math.isfinite(value):
        return float(value)
    raise ValueError(f"every value must be a finite int or float, got {value!r}")


def _given_chance(p: object) -> float:
    """A probability or tail given to the constructor as a float, or the ValueError."""
    if isinstance(p, numbers.Real):
        try:
            chance = float(p)
        except OverflowError:  # an int beyond every float
            chance = math.inf
        if 0.0 <= chance <= 1.0:
            return chance
    raise ValueError(f"probabilities and tail must be numbers between 0 and 1, got {p!r}")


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
    won_spins: np.ndarray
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


def resolve_fields(*types: type) -> None:
    """Gives each named tuple its fields' types as types. Under postponed annotations a
    NamedTuple keeps each field's annotation as a ForwardRef('...'), which help() and the
    signature would show as such."""
    for kind in types:
        hints = typing.get_type_hints(kind)
        kind.__annotations__ = hints
        kind.__new__.__annotations__ = dict(hints)


resolve_fields(RunDistribution, SessionDistribution, LiveState, Walk)


def check_flag(name: str, value: object) -> bool:
    """A switch such as ``la_partage`` as the bool it must be (a NumPy bool too), or the
    TypeError naming it: no other object is taken for its truth (``'no'`` is true)."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    raise TypeError(f"{name} must be a bool, not {type(value).__name__}")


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
    waiting = check_flag("state.waiting", waiting)
    if last_stake is not None:
        last_stake = _amount("state.last_stake", last_stake)
    elif waiting or counter:
        raise ValueError(
            "state.last_stake is None, but a session sits out spins or stands above rung 0 "
            "only after losing a stake"
        )
    return LiveState(balance, counter, waiting, last_stake)
