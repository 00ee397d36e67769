# The result types of the distributions: a Distribution's cdf, quantiles, mean and tail on
# small fixtures, its checks and repr; a live session's state and its checks.
import math
import pickle
from fractions import Fraction

import numpy as np
import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import Distribution, LiveState, _engine
from amber_ladder_odds._distribution import check_state

# Probabilities that are binary fractions, so that their sums are exact and every boundary of
# the cdf falls exactly where the fixture says.
BALANCES = Distribution((93, 101, 110), (0.25, 0.25, 0.5))
# A value of probability 0 between two others: its cdf ties with the one below it.
GAP = Distribution((1, 2, 3), (0.5, 0.0, 0.5))
# A quarter of the probability left out.
TAILED = Distribution((10, 20.5), (0.5, 0.25), 0.25)
# Ten tenths, whose float sum falls short of 1.
TENTHS = Distribution(range(10), [0.1] * 10)
# Past 2**53, where a float64 rounds ints: ints held as int64 (2**53 + 1 would round to the
# float 2**53), floats 4 apart (the int between, 2**53 + 3, rounds up to the second), and ints
# among floats that one float64 holds all three of.
HUGE = Distribution((2**53, 2**53 + 1, 2**53 + 3), (0.25, 0.25, 0.5))
FAR = Distribution((2.0**53, 2.0**53 + 4), (0.5, 0.5))
APART = Distribution((2**60 - 1, 2.0**60, 2**60 + 1), (0.25, 0.25, 0.5))
# Ints beyond int64, held as floats with the ints kept as Python's.
BEYOND = Distribution((2**70, 2**70 + 1), (0.5, 0.5))


@pytest.mark.parametrize("dist, x, want", [
    (BALANCES, 92, 0.0),
    (BALANCES, 93, 0.25),
    (BALANCES, 93.0, 0.25),
    (BALANCES, 100.99, 0.25),
    (BALANCES, 101, 0.5),
    (BALANCES, 109.5, 0.5),
    (BALANCES, 110, 1.0),
    (BALANCES, 10**30, 1.0),
    (BALANCES, -math.inf, 0.0),
    (GAP, 2, 0.5),
    (GAP, 3, 1.0),
    (TAILED, 20.5, 0.75),      # beyond the last value: the listed mass only
    (TAILED, math.inf, 0.75),
])
def test_cdf_counts_the_values_at_or_below_x(dist, x, want):
    assert dist.cdf(x) == want


@pytest.mark.parametrize("dist, x, want", [
    (HUGE, 2.0**53, 0.25),
    (HUGE, 2**53 + 2, 0.5),
    (HUGE, 2.0**53 + 2, 0.5),
    (HUGE, Fraction(2**54 + 3, 2), 0.5),     # 2**53 + 1.5
    (HUGE, 2.0**53 + 4, 1.0),
    (FAR, 2**53 + 3, 0.5),
    (FAR, 2**53 + 4, 1.0),
    (FAR, 2**1100, 1.0),                     # beyond every float
    (FAR, -2**1100, 0.0),
    (APART, 2**60 - 2, 0.0),
    (APART, 2**60 - 1, 0.25),
    (APART, 2**60, 0.5),
    (APART, 2.0**60, 0.5),
    (APART, 2**60 + 1, 1.0),
    (BEYOND, 2**70, 0.5),
    (BEYOND, 2.0**70, 0.5),
    (BALANCES, 101 - 2**-46, 0.25),          # floats just below and above an int value
    (BALANCES, 101 + 2**-46, 0.5),
    (BALANCES, Fraction(201, 2), 0.25),
    (BALANCES, 2**64, 1.0),                  # beyond int64
    (BALANCES, -2**64, 0.0),
    (BALANCES, np.int64(101), 0.5),          # NumPy's numbers, as the arrays give them
    (BALANCES, np.float32(100.5), 0.25),
    (GAP, np.float64(2.0), 0.5),
])
def test_cdf_compares_x_with_each_value_exactly(dist, x, want):
    # As Python compares an int and a float, never after rounding either to a float64.
    got = dist.cdf(x)
    assert got == want and type(got) is float


@pytest.mark.parametrize("x, error, message", [
    ("x", TypeError, "x must be an int or a float, not str"),
    (None, TypeError, "x must be an int or a float, not NoneType"),
    (True, TypeError, "x must be an int or a float, not bool"),
    (1j, TypeError, "x must be an int or a float, not complex"),
    (math.nan, ValueError, "x must be a number, got nan"),
    (np.float64("nan"), ValueError, "x must be a number, got nan"),
])
def test_cdf_refuses_an_x_that_is_not_a_number(x, error, message):
    with pytest.raises(error) as found:
        BALANCES.cdf(x)
    assert str(found.value) == message


@pytest.mark.parametrize("dist, q, want", [
    (BALANCES, 0, 93),
    (BALANCES, 0.25, 93),            # the cdf reaches q exactly at 93
    (BALANCES, 0.25000000000000006, 101),
    (BALANCES, 0.5, 101),
    (BALANCES, 0.75, 110),
    (BALANCES, 1, 110),
    (GAP, 0.5, 1),                   # 2 has the same cdf but is not the smallest
    (GAP, 0.6, 3),
    (TAILED, 0.75, 20.5),
    (TAILED, 0.75000000000000011, None),  # in the tail: not among the listed values
    (TAILED, 1.0, None),
    (TENTHS, 1.0, 9),                # no tail: the sum's rounding does not hide the last value
    (TENTHS, 0.5, 4),
    (HUGE, 0.5, 2**53 + 1),          # the run's own numbers, exactly, not float64's
    (APART, 0.25, 2**60 - 1),
    (APART, 0.5, 2.0**60),
    (APART, 1, 2**60 + 1),
    (BEYOND, 1, 2**70 + 1),
])
def test_quantile_is_the_smallest_value_whose_cdf_reaches_q(dist, q, want):
    got = dist.quantile(q)
    assert got == want and type(got) is type(want)


def test_values_keep_their_numbers_and_mean_covers_the_listed_part():
    mixed = Distribution([1, 2.5, 4], (0.5, 0.25, 0.25))
    assert mixed.values.dtype == np.float64 and mixed.values.tolist() == [1.0, 2.5, 4.0]
    assert mixed.exact_values() == [1, 2.5, 4]
    assert [type(v) for v in mixed.exact_values()] == [int, float, int]
    assert mixed.probabilities.tolist() == [0.5, 0.25, 0.25] and mixed.tail == 0.0
    assert BALANCES.values.dtype == np.int64 and BALANCES.exact_values() == [93, 101, 110]
    assert BALANCES.mean == 93 * 0.25 + 101 * 0.25 + 110 * 0.5
    # Without a mean given, the tail's paths are assumed to average as the listed ones do.
    assert TAILED.mean == (10 * 0.5 + 20.5 * 0.25) / 0.75
    # A maker that knows the mean over every path gives it.
    assert Distribution((10, 20.5), (0.5, 0.25), 0.25, mean=31.0).mean == 31.0


def test_equality_and_repr():
    assert BALANCES == Distribution([93, 101, 110], [0.25, 0.25, 0.5])
    assert BALANCES != Distribution([93, 101, 110], [0.25, 0.25, 0.5], mean=105.0)
    assert BALANCES != TAILED
    with pytest.raises(TypeError):
        hash(BALANCES)
    assert repr(TAILED) == ("Distribution(values=(10, 20.5), probabilities=(0.5, 0.25), "
                            "tail=0.25, mean=13.5)")
    long = Distribution(range(100, 107), [1 / 7] * 7, 1e-13, mean=103.0)
    assert repr(long) == "Distribution(7 values from 100 to 106, tail=1e-13, mean=103.0)"


def test_equality_compares_the_numbers_exactly():
    # Numbers of equal value are equal, of either kind, as Python's 1 == 1.0 ...
    assert Distribution([1, 2], [0.5, 0.5]) == Distribution([1.0, 2.0], [0.5, 0.5])
    assert APART == Distribution([2**60 - 1, 2.0**60, 2**60 + 1], [0.25, 0.25, 0.5])
    # ... and numbers that one float64 holds are not.
    assert Distribution([2**60 - 1], [1.0]) != Distribution([2.0**60], [1.0])
    assert APART != Distribution([2**60 - 1, 2.0**60, 2**60 + 2], [0.25, 0.25, 0.5])
    assert BALANCES != Distribution([93, 101, 110], [0.25, 0.5, 0.25])
    assert repr(APART) == ("Distribution(values=(1152921504606846975, 1.152921504606847e+18, "
                           "1152921504606846977), probabilities=(0.25, 0.25, 0.5), tail=0.0, "
                           "mean=1.152921504606847e+18)")


def test_arrays_given_or_pickled_stay_the_distributions():
    # The constructor takes arrays as sequences; the arrays it keeps are its own, read-only.
    given = np.array([93, 101, 110])
    built = Distribution(given, np.array([0.25, 0.25, 0.5]))
    given[0] = 0
    assert built == BALANCES
    for d in (BALANCES, APART, TAILED, BEYOND):
        back = pickle.loads(pickle.dumps(d))
        assert back == d and back.exact_values() == d.exact_values()
        assert [type(v) for v in back.exact_values()] == [type(v) for v in d.exact_values()]
        for array in (back.values, back.probabilities):
            with pytest.raises(ValueError):
                array.flags.writeable = True
    # Within the tolerance of the sum (2**-30 is 9.3e-10).
    assert Distribution([1], [0.5], 0.5 - 2**-30).tail == 0.5 - 2**-30


@pytest.mark.parametrize("values, probabilities, tail, message", [
    ((), (), 0.0, "a distribution needs at least one value"),
    ((1, 2), (1.0,), 0.0, "2 values but 1 probabilities: they must be parallel"),
    ((1, 1), (0.5, 0.5), 0.0, "values must ascend strictly: 1 then 1"),
    ((2, 1.5), (0.5, 0.5), 0.0, "values must ascend strictly: 2 then 1.5"),
    ((1, 1.0), (0.5, 0.5), 0.0, "values must ascend strictly: 1 then 1.0"),
    ((1, math.nan), (0.5, 0.5), 0.0, "every value must be a finite int or float, got nan"),
    ((1, math.inf), (0.5, 0.5), 0.0, "every value must be a finite int or float, got inf"),
    (("a",), (1.0,), 0.0, "every value must be a finite int or float, got 'a'"),
    ((1, 2**1024), (0.5, 0.5), 0.0,
     "every value must lie within the range of a float, got an int of 1025 bits"),
    ((1, 2), (0.5, -0.5), 1.0, "probabilities and tail must be numbers between 0 and 1, got -0.5"),
    ((1, 2), (1.5, -0.5), 0.0, "probabilities and tail must be numbers between 0 and 1, got 1.5"),
    ((1,), (math.nan,), 0.0, "probabilities and tail must be numbers between 0 and 1, got nan"),
    ((1,), ("1",), 0.0, "probabilities and tail must be numbers between 0 and 1, got '1'"),
    ((1,), (1.0,), -1e-13, "probabilities and tail must be numbers between 0 and 1, got -1e-13"),
    ((1,), (0.0,), 2, "probabilities and tail must be numbers between 0 and 1, got 2"),
    ((1,), (10**400,), 0.0, "probabilities and tail must be numbers between 0 and 1, got 1" +
     "0" * 400),
    # The probabilities and the tail make the whole chance, to within 1e-9.
    ((1, 2), (0.7, 0.7), 0.0, "probabilities and tail must sum to 1 (within 1e-09), got 1.4"),
    ((1, 2), (0.5, 0.25), 0.0, "probabilities and tail must sum to 1 (within 1e-09), got 0.75"),
    ((1,), (0.5,), 0.5 - 2**-29,
     "probabilities and tail must sum to 1 (within 1e-09), got 0.9999999981373549"),
])
def test_a_distribution_refuses_what_is_not_one(values, probabilities, tail, message):
    with pytest.raises(ValueError) as found:
        Distribution(values, probabilities, tail)
    assert str(found.value) == message


@pytest.mark.parametrize("q, error, message", [
    (-0.1, ValueError, "q must lie between 0 and 1, got -0.1"),
    (1.5, ValueError, "q must lie between 0 and 1, got 1.5"),
    (math.nan, ValueError, "q must lie between 0 and 1, got nan"),
    ("0.5", TypeError, "q must be an int or a float, not str"),
    (True, TypeError, "q must be an int or a float, not bool"),
])
def test_quantile_refuses_a_q_outside_0_to_1(q, error, message):
    with pytest.raises(error) as found:
        BALANCES.quantile(q)
    assert str(found.value) == message


@pytest.mark.parametrize("state, want", [
    (LiveState(100, 0, False, None), LiveState(100, 0, False, None)),
    ((99.5, 2, True, 4), LiveState(99.5, 2, True, 4)),            # any tuple of the four
    ((97.0, 1, False, 1.0), LiveState(97.0, 1, False, 1.0)),      # a hit seen while waiting
    ((True, 0, False, None), LiveState(1, 0, False, None)),       # a bool is an int amount
])
def test_a_state_is_taken_as_a_live_state(state, want):
    got = check_state(state)
    assert type(got) is LiveState and got == want
    assert [type(v) for v in got] == [type(v) for v in want]


@pytest.mark.parametrize("state, error, message", [
    ([100, 0, False, None], TypeError,
     "state must be a LiveState(balance, counter, waiting, last_stake), not list"),
    (None, TypeError, "state must be a LiveState(balance, counter, waiting, last_stake), not "
     "NoneType"),
    ((100, 0, False), TypeError,
     "state must have the 4 fields of LiveState(balance, counter, waiting, last_stake), got 3"),
    (("100", 0, False, None), TypeError, "state.balance must be an int or a float, not str"),
    ((math.nan, 0, False, None), ValueError, "state.balance must be a number, got nan"),
    ((math.inf, 0, False, None), ValueError, "state.balance must be finite, got inf"),
    ((2**62, 0, False, None), OverflowError,
     "state.balance must lie within +-2**62, got 4611686018427387904"),
    ((100, 1.0, True, 2), TypeError, "state.counter must be an int, not float"),
    ((100, True, True, 2), TypeError, "state.counter must be an int, not bool"),
    ((100, -1, True, 2), ValueError, "state.counter must be 0 or more, got -1"),
    ((100, 0, 1, 2), TypeError, "state.waiting must be a bool, not int"),
    ((100, 0, False, "1"), TypeError, "state.last_stake must be an int or a float, not str"),
    ((100, 0, True, None), ValueError, "state.last_stake is None, but a session sits out spins "
     "or stands above rung 0 only after losing a stake"),
    ((100, 3, False, None), ValueError, "state.last_stake is None, but a session sits out "
     "spins or stands above rung 0 only after losing a stake"),
])
def test_a_state_of_the_wrong_shape_or_type_is_refused(state, error, message):
    with pytest.raises(error) as found:
        check_state(state)
    assert str(found.value) == message


# A plan of each kind of values: an int plan's balances and any spin counts (int64), a float
# plan's balances (float64), an int session refunded into floats (float64, its ints kept).
@pytest.mark.parametrize("spread, dtype, kinds", [
    (lambda: odds.simulated_distribution(1, 100, 10, 50), np.int64, {int}),
    (lambda: odds.simulated_distribution(0.1, 100, 1, 12.7), np.float64, {float}),
    (lambda: odds.live_distribution(1, 100, 10, 50), np.int64, {int}),
    (lambda: odds.live_distribution(1, 100, 6, 30, la_partage=True), np.float64, {int, float}),
    (lambda: odds.live_distribution(0.3, 100, 2, 10, table_maximum=5, la_partage=True),
     np.float64, {float}),
])
def test_the_engine_hands_over_read_only_arrays(spread, dtype, kinds):
    got = spread()
    exact = got.final_balance.exact_values()
    assert got.final_balance.values.dtype == dtype and {type(v) for v in exact} == kinds
    assert got.spins.values.dtype == np.int64
    assert got.final_balance.values.tolist() == [float(v) if dtype is np.float64 else v
                                                 for v in exact]
    for d in (got.final_balance, got.spins):
        assert d.values is d.values and d.probabilities is d.probabilities
        for array in (d.values, d.probabilities):
            # NumPy's own int64 and float64, not C's long long under another name.
            assert array.dtype.type in (np.int64, np.float64) and array.ndim == 1
            assert not array.flags.writeable
            with pytest.raises(ValueError):
                array[0] = 0
            with pytest.raises(ValueError):
                array.flags.writeable = True
        # What it answers is a Python number, as the run holds it.
        for q in (0.0, 0.5):
            value = d.quantile(q)
            assert type(value) in kinds | {int} and value in d.exact_values()
    # Without a copy: views of the engine's own storage, a read-only buffer, not arrays
    # converted from lists (which would own their data).
    for array in (got.final_balance.values, got.final_balance.probabilities,
                  got.spins.probabilities):
        while isinstance(array, np.ndarray):
            assert not array.flags.owndata
            array = array.base
        assert isinstance(array, memoryview) and array.readonly


def test_the_engines_arrays_are_taken_over_without_a_copy():
    raw = _engine.live_distribution(1, 100, 6, 30, math.inf, True, None)
    (values, ints), chances = raw[2], raw[3]
    assert values.dtype == np.float64 and ints is not None
    d = Distribution._of_engine(values, chances, raw[6], raw[0][5], ints)
    assert np.shares_memory(d.values, values) and np.shares_memory(d.probabilities, chances)
    assert d.exact_values() == odds.live_distribution(1, 100, 6, 30,
                                                      la_partage=True).final_balance.exact_values()
    # A writable array handed over is the distribution's from then on, read-only.
    counts = np.arange(3, dtype=np.int64)
    spins = Distribution._of_engine(counts, np.array([0.5, 0.25, 0.25]), 0.0, 0.75)
    assert np.shares_memory(spins.values, counts) and not counts.flags.writeable
    # Sequences are held as the constructor holds them, ints among floats kept.
    listed = Distribution._of_engine([1, 2.5, 2**60 + 1], [0.25, 0.25, 0.5], 0.0, 1.0)
    assert listed.values.dtype == np.float64 and listed.exact_values() == [1, 2.5, 2**60 + 1]
    assert listed.quantile(1.0) == 2**60 + 1 and type(listed.quantile(0.0)) is int
