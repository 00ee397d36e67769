# The band of the estimate: exact binomial quantiles, checked against exact rational tails
# (ties included, where a tail equals (1 - level) / 2 exactly), against a float sum of every
# term, and mirrored; its bound on the runs.
import math
from fractions import Fraction

import pytest

import amber_ladder_odds as odds


def exact_counts(success, runs, level):
    """The band in counts, from the exact rational terms: a tail equal to its share stays
    outside the band. With success = a / d and level = b / f, the terms times d**runs are the
    integers C(runs, k) * a**k * (d - a)**(runs - k), and a tail S / d**runs is within its
    share (1 - level) / 2 when 2 * f * S <= (f - b) * d**runs."""
    a, d = Fraction(success).as_integer_ratio()
    b, f = Fraction(level).as_integer_ratio()
    terms = [(d - a) ** runs]
    for k in range(runs):
        terms.append(terms[-1] * (runs - k) * a // ((k + 1) * (d - a)))
    share, scale = f - b, 2 * f  # a tail S is within its share when scale * S <= share * total
    total = d**runs

    def within(tail):
        return scale * tail <= share * total

    low, below = 0, 0
    while low < runs and within(below + terms[low]):
        below += terms[low]
        low += 1
    high, above = runs, 0
    while high > low and within(above + terms[high]):
        above += terms[high]
        high -= 1
    return low, high


def counts(band, runs):
    return tuple(round(end * runs / 100) for end in band)


# (success, runs, level): ties first, where a tail holds exactly (1 - level) / 2: one term
# (0.5, 2, 0.5: 1/4 on each side; 0.5, 4: 1/16), two terms (0.5, 10: 1/1024 + 10/1024), a
# chance of 1/4 and its mirror; then cases without a tie.
CASES = [
    (0.5, 2, 0.5), (0.5, 4, 0.875), (0.5, 6, 0.96875), (0.5, 10, 1 - 22 / 1024),
    (0.25, 2, 0.875), (0.75, 2, 0.875), (0.25, 5, 1 - 2 * 243 / 1024),
    (0.3, 37, 0.5), (0.01, 500, 0.9), (0.6951650218753475, 200, 0.999), (0.999, 300, 0.95),
    (0.5, 1, 0.5), (1e-9, 50, 0.95),
]


@pytest.mark.parametrize("success, runs, level", CASES)
def test_band_equals_the_exact_rational_quantiles(success, runs, level):
    want = exact_counts(success, runs, level)
    band = odds.estimate_band(success, runs, level)
    assert band == (want[0] * 100 / runs, want[1] * 100 / runs)
    # The mirror: the chance of failure gives the same band from the other end.
    assert counts(odds.estimate_band(1 - success, runs, level), runs) == (
        runs - want[1], runs - want[0])


def test_a_tail_equal_to_its_share_stays_outside():
    # Two runs at one half: 0, 1 or 2 successes with 1/4, 1/2, 1/4; a band of level 1/2 leaves
    # exactly 1/4 on each side, so it is the middle count alone.
    assert odds.estimate_band(0.5, runs=2, level=0.5) == (50.0, 50.0)


@pytest.mark.parametrize("success, runs, level", [
    (0.5, 10000, 0.95), (0.6951650218753475, 10000, 0.999), (0.01, 500, 0.9),
    (0.999, 10000, 0.95), (0.3, 37, 0.5), (0.3, 200000, 0.95), (0.5, 100000, 1 - 1e-12),
])
def test_band_is_the_central_interval_of_the_float_terms(success, runs, level):
    low, high = odds.estimate_band(success, runs, level)
    log_pmf = [math.lgamma(runs + 1) - math.lgamma(k + 1) - math.lgamma(runs - k + 1)
               + k * math.log(success) + (runs - k) * math.log1p(-success)
               for k in range(runs + 1)]
    pmf = [math.exp(x) for x in log_pmf]
    lo, hi = counts((low, high), runs)
    assert (low, high) == (lo * 100 / runs, hi * 100 / runs)
    tail = (1 - level) / 2
    slack = 1e-12 * max(tail, 1e-3)
    assert math.fsum(pmf[:lo]) <= tail + slack and math.fsum(pmf[hi + 1:]) <= tail + slack
    # Neither end can move inwards without a tail growing past its share.
    assert math.fsum(pmf[:lo + 1]) > tail - slack and math.fsum(pmf[hi:]) > tail - slack


@pytest.mark.parametrize("success, band", [(0.0, (0.0, 0.0)), (1.0, (100.0, 100.0))])
def test_band_at_the_ends(success, band):
    assert odds.estimate_band(success) == band


def test_runs_up_to_the_bound():
    low, high = odds.estimate_band(0.5, 2**40)
    assert 49.9999 < low < 50 < high < 50.0001 and low + high == 100
    with pytest.raises(ValueError, match=r"runs must be at most 2\*\*40 = 1099511627776, got"):
        odds.estimate_band(0.5, 2**40 + 1)
