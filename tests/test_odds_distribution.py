# The result types of the distributions: a Distribution's cdf, quantiles, mean and tail on
# small fixtures, its checks and repr; a live session's state and its checks.
import math

import pytest

from amber_ladder_odds import Distribution, LiveState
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
])
def test_quantile_is_the_smallest_value_whose_cdf_reaches_q(dist, q, want):
    got = dist.quantile(q)
    assert got == want and type(got) is type(want)


def test_values_keep_their_numbers_and_mean_covers_the_listed_part():
    mixed = Distribution([1, 2.5, 4], (0.5, 0.25, 0.25))
    assert mixed.values == (1, 2.5, 4) and [type(v) for v in mixed.values] == [int, float, int]
    assert mixed.probabilities == (0.5, 0.25, 0.25) and mixed.tail == 0.0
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


@pytest.mark.parametrize("values, probabilities, tail, message", [
    ((), (), 0.0, "a distribution needs at least one value"),
    ((1, 2), (1.0,), 0.0, "2 values but 1 probabilities: they must be parallel"),
    ((1, 1), (0.5, 0.5), 0.0, "values must ascend strictly: 1 then 1"),
    ((2, 1.5), (0.5, 0.5), 0.0, "values must ascend strictly: 2 then 1.5"),
    ((1, math.nan), (0.5, 0.5), 0.0, "every value must be a finite int or float, got nan"),
    (("a",), (1.0,), 0.0, "every value must be a finite int or float, got 'a'"),
    ((1, 2), (1.5, -0.5), 0.0, "probabilities and tail must be finite and >= 0, got -0.5"),
    ((1,), (math.nan,), 0.0, "probabilities and tail must be finite and >= 0, got nan"),
    ((1,), (1.0,), -1e-13, "probabilities and tail must be finite and >= 0, got -1e-13"),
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
