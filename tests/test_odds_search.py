# The exact odds of the host's base-unit search: the chance that each candidate is picked,
# against a brute-force sum over every combination of the estimates' counts, and the errors.
import itertools
import math
from fractions import Fraction

import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import _engine


def picks_by_every_count(successes, runs):
    """The chance that each candidate is picked, exactly: every combination of counts weighed
    with its binomial probability, each scored and picked as the host does."""
    chances = [Fraction(s) for s in successes]
    picked = [Fraction(0)] * len(successes)
    # A success of 0 or 1 has one count; leaving the others out only saves time.
    ranges = [[0] if c == 0 else [runs] if c == 1 else range(runs + 1) for c in chances]
    for counts in itertools.product(*ranges):
        weight = Fraction(1)
        for chance, k in zip(chances, counts):
            weight *= math.comb(runs, k) * chance**k * (1 - chance) ** (runs - k)
        scores = [k * 100 / runs for k in counts]
        picked[scores.index(max(scores))] += weight
    return picked


def picks_by_logs(successes, runs):
    """The same chances for many runs: each count's probability from logs of the binomial
    coefficient (so that nothing underflows), in plain floats."""
    def pmf(p):
        if p in (0.0, 1.0):
            return [float(k == (runs if p else 0)) for k in range(runs + 1)]
        base = math.lgamma(runs + 1)
        return [math.exp(base - math.lgamma(k + 1) - math.lgamma(runs - k + 1)
                         + k * math.log(p) + (runs - k) * math.log1p(-p))
                for k in range(runs + 1)]

    pmfs = [pmf(p) for p in successes]
    cdfs = [list(itertools.accumulate(f)) for f in pmfs]
    picked = []
    for i, f in enumerate(pmfs):
        total = 0.0
        for k in range(runs + 1):
            weight = f[k]
            for j in range(len(successes)):
                if j < i:
                    weight *= cdfs[j][k - 1] if k else 0.0
                elif j > i:
                    weight *= cdfs[j][k]
            total += weight
        picked.append(total)
    return picked


# Successes for the engine's sum alone: ties, candidates held at 0 (as one that does not fit
# is) and at 1, ties at 0 between them, successes between.
SUCCESSES = [
    [0.3, 0.3],
    [0.0, 0.5, 1.0],
    [1.0, 1.0, 0.2],
    [0.5, 0.0],
    [0.0, 0.0, 0.0],
    [0.1, 0.9, 0.9, 0.5],
    [0.25, 0.7, 0.0, 0.7],
    [0.999, 0.001, 0.6],
]


@pytest.mark.parametrize("runs", range(1, 7))
@pytest.mark.parametrize("successes", SUCCESSES, ids=str)
def test_pick_odds_equal_every_combination_of_counts(successes, runs):
    got = _engine.search_pick_odds(successes, runs)
    want = picks_by_every_count(successes, runs)
    assert got == pytest.approx([float(w) for w in want], abs=1e-15)
    assert math.fsum(got) == pytest.approx(1.0, abs=1e-15)


# The public function on plans: (candidates, initial_balance, goal, max_loss), with candidates
# that fit and that fail each of the three comparisons, equal ones (an int and a float, a float
# that rounds to the same stake), a stake that rounds to zero (success 0), a goal already
# reached (success 1).
PLANS = [
    ([5, 1, 1.0, 0.001, 2], 100, 10, 4),
    ([20, 1, 0.5, 1.004], 10, 50, 50),       # 20 is above the balance
    ([0.5, 1, 2, 8], 100, 10, 6),            # 8 is above the loss limit
    ([0, 1, 0.0], 100, 0, 10),               # 0 and 0.0 reach the goal at once; 1 is above it
    ([7, 9], 100, 3, 5),                     # nothing fits: the first wins every time
    ([0.125, 0.12, 0.13], 50, 2, 10),        # 0.125 plays a stake of 0.12
]


@pytest.mark.parametrize("runs", range(1, 6))
@pytest.mark.parametrize("plan", PLANS, ids=str)
def test_search_pick_odds_picks_as_the_host_does(plan, runs):
    candidates, initial_balance, goal, max_loss = plan
    successes = [odds.simulated_run(c, initial_balance, goal, max_loss).success
                 if c <= goal and c <= initial_balance and c <= max_loss else 0.0
                 for c in candidates]
    got = odds.search_pick_odds(*plan, runs=runs)
    assert type(got) is list and len(got) == len(candidates)
    assert got == pytest.approx([float(w) for w in picks_by_every_count(successes, runs)],
                                abs=1e-15)


@pytest.mark.parametrize("successes", [
    [0.5, 0.5, 0.5],                  # 0.5 ** 10000 underflows: the sum starts at the mode
    [0.7535, 0.7599, 0.6849, 0.6906],
    [1e-300, 0.0, 1e-4],              # counts held near 0
    [1 - 2**-53, 1.0, 0.9999],        # counts held near all the runs
    [0.9999, 0.99995, 0.5],
])
def test_pick_odds_for_many_runs_equal_a_sum_in_logs(successes):
    got = _engine.search_pick_odds(successes, 10000)
    assert got == pytest.approx(picks_by_logs(successes, 10000), rel=1e-9, abs=1e-13)
    assert math.fsum(got) == pytest.approx(1.0, abs=1e-12)


def test_the_main_plan_picks_its_exact_best_most_of_the_time():
    # Balance 200, goal 20, loss limit 100, the stand-in table's candidates: 0.2 has the best
    # chance by 0.0064, less than the estimates' spread, so 0.1 is picked about one time in 7.
    candidates = [0.1, 0.2, 0.5, 1, 2]
    got = odds.search_pick_odds(candidates, 200, 20, 100)
    best, _ = odds.best_base_unit(candidates, 200, 20, 100)
    assert best == 0.2
    assert 0.84 < got[1] < 0.86
    assert got[0] == pytest.approx(1 - got[1], abs=1e-12)
    assert max(got[2:]) < 1e-29


@pytest.mark.parametrize("args, kwargs, error, message", [
    (("100", 10, 4), {}, TypeError, "initial_balance must be an int or a float, not str"),
    ((100, math.nan, 4), {}, ValueError, "goal must be a number, got nan"),
    ((100, 10, math.inf), {}, ValueError, "max_loss must be finite, got inf"),
    ((100, 2**62, 4), {}, OverflowError, "goal must lie within +-2**62, got 4611686018427387904"),
    ((100, 10, 4), {"candidates": [1, "2"]}, TypeError,
     "candidates[1] must be an int or a float, not str"),
    ((100, 10, 4), {"candidates": [None]}, TypeError,
     "candidates[0] must be an int or a float, not NoneType"),
    ((100, 10, 4), {"candidates": [-(2**63)]}, OverflowError,
     "candidates[0] must lie within +-2**62, got -9223372036854775808"),
    ((100, 10, 4), {"candidates": [math.inf]}, ValueError,
     "candidates[0] must be finite, got inf"),
])
def test_bad_amounts_fail_as_in_best_base_unit(args, kwargs, error, message):
    candidates = kwargs.get("candidates", [1, 2])
    with pytest.raises(error) as found:
        odds.search_pick_odds(candidates, *args)
    assert str(found.value) == message
    with pytest.raises(error) as same:
        odds.best_base_unit(candidates, *args)
    assert str(same.value) == message


@pytest.mark.parametrize("candidates, runs, error, message", [
    ([], 10000, ValueError, "search_pick_odds() needs at least one candidate"),
    ([1], 1.0, TypeError, "runs must be an int, not float"),
    ([1], True, TypeError, "runs must be an int, not bool"),
    ([1], 0, ValueError, "runs must lie between 1 and 10000000, got 0"),
    ([1], 10**7 + 1, ValueError, "runs must lie between 1 and 10000000, got 10000001"),
])
def test_bad_candidates_and_runs(candidates, runs, error, message):
    with pytest.raises(error) as found:
        odds.search_pick_odds(iter(candidates), 100, 10, 4, runs=runs)
    assert str(found.value) == message


def test_a_candidate_whose_estimate_would_never_end_fails_as_its_run_does():
    # A stake of 0.01 does not move a balance of 1e17 (its float spacing is 16): the host's
    # estimate would spin for ever, and the exact run says so.
    with pytest.raises(ValueError) as run:
        odds.simulated_run(0.01, 1e17, 1000, 1000)
    with pytest.raises(ValueError) as search:
        odds.search_pick_odds([5000, 0.01], 1e17, 1000, 1000)
    assert str(search.value) == str(run.value)


def test_runs_at_the_bounds():
    assert odds.search_pick_odds([1], 100, 10, 4, runs=1) == [1.0]
    got = odds.search_pick_odds([1, 1.0], 100, 10, 50, runs=10**7)
    # Equal successes: the first wins every tie, so it is picked a little more than half.
    assert 0.5 < got[0] < 0.51 and math.fsum(got) == pytest.approx(1.0, abs=1e-12)
