# simulated_distribution: the spread of the simulated run's final balance and spin count, held
# against the spin-by-spin model (tests/spin_model.py) and against simulated_run's means.
import math

import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import _engine
from amber_ladder_odds._distribution import numbers_of

import spin_model

# (base_unit, initial_balance, goal, max_loss): integers; floats that drift (0.1, 0.3); ties of
# Python's round (0.125 -> 0.12, 0.375 -> 0.38, 2.675 -> 2.67, 100.005 -> 100.0); an int stake
# on a float balance; float limits on int balances; a goal already reached (0 and below); a
# stake above the loss limit; a negative stake; a stake that rounds to zero.
PLANS = [
    (1, 100, 10, 50),
    (2, 500, 8, 150),
    (0.1, 100, 1, 12.7),
    (0.3, 100, 3, 30),
    (0.125, 50, 1, 10),
    (0.375, 20.5, 3, 11.25),
    (2.675, 100.005, 20, 40),
    (2, 500.25, 10, 150),
    (1, 100, 2.5, 20.5),
    (1, 100, 0, 50),
    (1, 100, -5, 50),
    (7, 100, 10, 5),
    (-1, 100, 3, 10),
    (0.001, 100, 10, 5),
]


def walked(result):
    """An engine result's fields, and its walk: (name, peak, misplaced, classes)."""
    return result[:-1], result[-1]


def listed(pairs):
    """The model's (value, chance) pairs as the values and chances, each value with its kind."""
    return [(type(v), v) for v, _ in pairs], [p for _, p in pairs]


@pytest.mark.parametrize("plan", PLANS, ids=str)
def test_the_spread_is_the_spin_models(plan):
    got = odds.simulated_distribution(*plan)
    model = spin_model.simulated(*plan)
    assert got.success == odds.simulated_run(*plan).success
    # The final balances: the run's own numbers (ints stay ints, drifted floats bit for bit).
    # Walked by levels, they are over every run (no tail): the model then runs on until what
    # it leaves out is far below what the chances can show.
    every_run = got.final_balance.tail == 0.0 and model.tail > 0.0
    ends = spin_model.simulated(*plan, tail=1e-30) if every_run else model
    values, chances = listed(ends.final_balance)
    assert [(type(v), v) for v in got.final_balance.exact_values()] == values
    assert got.final_balance.probabilities == pytest.approx(chances, rel=1e-12, abs=1e-15)
    # The spins: every count from the first a run ends with, zeros included between.
    counts = dict(model.spins)
    first, last = min(counts), max(counts)
    assert got.spins.values.tolist() == list(range(first, last + 1))
    assert got.spins.probabilities == pytest.approx(
        [counts.get(n, 0.0) for n in range(first, last + 1)], rel=1e-12, abs=1e-15)
    for spread, left_out in ((got.final_balance, ends.tail), (got.spins, model.tail)):
        assert spread.tail == pytest.approx(left_out, abs=1e-15)
        assert spread.tail <= 1e-12
        assert math.fsum(spread.probabilities) + spread.tail == pytest.approx(1.0, abs=1e-14)


@pytest.mark.parametrize("plan", [*PLANS[:9], (5, 1000, 100, 300), (0.05, 100, 5, 60),
                                  (0.1, 100, 100, 50)], ids=str)
def test_the_means_are_simulated_runs_and_the_listed_values_hold_them(plan):
    exact = odds.simulated_run(*plan)
    got = odds.simulated_distribution(*plan)
    assert got.final_balance.mean == exact.expected_final_balance
    assert got.spins.mean == exact.expected_spins
    # The listed values give the means, up to what the tail can hold: its balances lie between
    # the floor and the target plus twice the largest stake, its spins beyond the last listed.
    balances, spins = got.final_balance, got.spins
    listed_balance = math.fsum(v * p for v, p in zip(balances.values, balances.probabilities))
    assert listed_balance == pytest.approx(exact.expected_final_balance,
                                           rel=1e-12, abs=2 * balances.tail * balances.values[-1])
    listed_spins = math.fsum(v * p for v, p in zip(spins.values, spins.probabilities))
    assert listed_spins <= exact.expected_spins * (1 + 1e-12)
    assert listed_spins == pytest.approx(exact.expected_spins, rel=1e-10)


def test_a_zero_stake_makes_no_spin():
    got = odds.simulated_distribution(0.004, 100, 10, 50)
    assert got.spins.values.tolist() == [0] and got.spins.probabilities.tolist() == [1.0]
    assert got.final_balance.exact_values() == [100]
    assert got.final_balance.probabilities.tolist() == [1.0]
    assert got.success == 0.0 and got.spins.tail == 0.0
    assert odds.simulated_distribution(0, 100, 0, 50).success == 1.0


def test_cdf_and_quantile_on_a_real_spread():
    # From 100, goal 10, loss limit 50, stake 1: a run ends at 110 unless a climb fails first;
    # the median run succeeds.
    got = odds.simulated_distribution(1, 100, 10, 50)
    balances = got.final_balance
    assert balances.values[-1] == 110
    assert balances.probabilities[-1] == pytest.approx(got.success, rel=1e-12)
    assert balances.cdf(109) == pytest.approx(1 - got.success - balances.tail, rel=1e-12)
    assert balances.quantile(0.5) == 110
    assert balances.quantile(0.0) == balances.values[0] < 100
    # The shortest run loses 1, 2, 4, 8 and 16: at 69 the stake 32 would pass the floor.
    spins = got.spins
    assert spins.values[0] == 5 and spins.cdf(4) == 0.0
    assert spins.probabilities[0] == pytest.approx(spin_model.LOSE**5, rel=1e-12)
    assert balances.cdf(69) >= spins.probabilities[0]
    median = spins.quantile(0.5)
    assert spins.cdf(median) >= 0.5 > spins.cdf(median - 1)
    assert spins.quantile(1.0) is None  # beyond the listed mass: among the tail's counts


@pytest.mark.parametrize("args, error, text", [
    (("1", 100, 10, 50), TypeError, "^base_unit must be an int or a float, not str$"),
    ((1, 100, None, 50), TypeError, "^goal must be an int or a float, not NoneType$"),
    ((1, math.inf, 10, 50), ValueError, "^initial_balance must be finite, got inf$"),
    ((1, 100, 10, math.nan), ValueError, "^max_loss must be a number, got nan$"),
    ((1, 2**70, 10, 50), OverflowError, r"^initial_balance must lie within \+-2\*\*62, got "),
    ((0.01, 1e17, 1000, 1000), ValueError, "^a won climb does not move the balance on"),
])
def test_bad_amounts_are_refused_as_simulated_run_refuses_them(args, error, text):
    with pytest.raises(error, match=text) as run:
        odds.simulated_run(*args)
    with pytest.raises(error, match=text) as spread:
        odds.simulated_distribution(*args)
    assert str(spread.value) == str(run.value)


# Whole stakes walked on the grid of cells: plain ints, a whole stake on a float balance (no
# drift), float limits, a stake above the loss limit, a goal already reached, the benchmark's
# long int goal.
GRID_PLANS = [
    (1, 100, 10, 50),
    (2, 500.25, 10, 150),
    (1, 100, 2.5, 20.5),
    (7, 100, 10, 5),
    (1, 100, -5, 50),
    (3, 10000, 200, 250),
]


@pytest.mark.parametrize("plan", GRID_PLANS, ids=str)
def test_the_grid_walk_equals_the_walk_by_balances(plan):
    on_grid, walk = walked(_engine.simulated_distribution(*plan))
    by_balances, exact_walk = walked(_engine.simulated_distribution(*plan, by_balances=True))
    assert (walk[0], exact_walk[0]) == ("cells", "balances")
    success, spins, balance, values, chances, balance_tail, first, spin_chances, tail = on_grid
    assert (success, spins, balance, first) == tuple(by_balances[i] for i in (0, 1, 2, 6))
    assert [(type(v), v) for v in numbers_of(*values)] == [
        (type(v), v) for v in numbers_of(*by_balances[3])]
    for got, want in ((chances, by_balances[4]), (spin_chances, by_balances[7])):
        assert got == pytest.approx(want, rel=1e-12, abs=1e-16)
    assert balance_tail == tail == pytest.approx(by_balances[8], rel=1e-9)


# Float stakes walked by levels: drifting balances whose every level's climbs stop at one rung
# (a round tie, a tie on the initial balance, a negative stake, whole stakes on balances past
# 2**53); a level whose balances straddle
# the target, so that its climbs stop at two rungs, the fewer reached with a chance of 2.3e-24
# and 1.5e-13; a low level straddling the floor with a chance too large to misplace, walked by
# 138 classes below, and a higher one with 1.8e-18; and with the allowance lifted, such levels
# reached with a chance of 1e-3 to 4e-2.
LEVEL_PLANS = [
    ((0.125, 50, 1, 10), None),
    ((0.375, 20.5, 3, 11.25), None),
    ((2.675, 100.005, 20, 40), None),
    ((-1, 100, 3, 10), None),
    ((3, 2.0**53, 8, 20), None),
    ((0.01, 30, 1, 50), None),
    ((0.01, 100, 1, 50), None),
    ((0.05, 50, 5, 25), None),
    ((0.1, 100, 1, 12.7), 1.0),
    ((0.3, 100, 3, 30), 1.0),
    ((0.02, 30, 1.5, 12), 1.0),
]


@pytest.mark.parametrize("plan, allowance", LEVEL_PLANS, ids=str)
def test_the_walk_by_levels_holds_to_the_walk_by_balances(plan, allowance):
    by_levels, walk = walked(_engine.simulated_distribution(*plan, allowance=allowance))
    assert walk[0] == "levels"
    misplaced = walk[2]
    if allowance is not None:  # beyond the default allowance: walked by classes by default
        assert odds.simulated_distribution(*plan).walk.name == "classes"
    else:  # the misplaced chance and the chance still going share the tail
        assert misplaced + by_levels[8] <= 1e-12
    exact, exact_walk = walked(_engine.simulated_distribution(*plan, by_balances=True))
    assert exact_walk[0] == "balances"
    success, spins, balance, values, chances, balance_tail, first, spin_chances, tail = by_levels
    assert (success, spins, balance) == exact[:3]
    # The final balances over every run: the walk by balances' (which leaves its tail out) and
    # at most that tail more.
    assert balance_tail == 0.0
    listed = dict(zip(numbers_of(*values), chances))
    assert set(numbers_of(*exact[3])) <= set(listed)
    for value, chance in zip(numbers_of(*exact[3]), exact[4]):
        assert chance * (1 - 1e-12) - 1e-16 <= listed[value] <= chance * (1 + 1e-12) + exact[8]
    assert math.fsum(chances) == pytest.approx(math.fsum(exact[4]) + exact[8], abs=1e-14)
    # The spins: the walk by balances' exactly where nothing is misplaced, else apart by at
    # most twice the misplaced chance in all (a run is walked as its level's from there on).
    counts = dict(enumerate(spin_chances, first))
    want = dict(enumerate(exact[7], exact[6]))
    if misplaced == 0.0:
        assert (first, tail) == (exact[6], pytest.approx(exact[8], rel=1e-9))
        assert spin_chances == pytest.approx(exact[7], rel=1e-12, abs=1e-16)
    else:
        apart = math.fsum(abs(counts.get(n, 0.0) - want.get(n, 0.0)) for n in {*counts, *want})
        assert apart <= 2 * misplaced + 1e-12
        if allowance is not None:  # the walk is not the exact one: the bound is what holds it
            assert apart > 1e-9


# Float plans whose levels' balances straddle the target with more than the allowance, walked
# by classes: parity ties, a limit met exactly by a window's end, drift over hundreds of levels,
# and a misplaced chance of 1.2e-12, between the allowance (half of 1e-12) and twice the tail.
CLASS_PLANS = [
    (0.1, 100, 1, 12.7),
    (0.3, 100, 3, 30),
    (0.02, 30, 1.5, 12),
    (0.1, 100, 5, 50),
    (0.05, 100, 5, 60),
    (0.01, 1000, 1, 1000),
    (0.01, 30, 0.5, 20),
]


@pytest.mark.parametrize("plan", CLASS_PLANS, ids=str)
def test_the_walk_by_classes_equals_the_walk_by_balances(plan):
    by_classes, walk = walked(_engine.simulated_distribution(*plan))
    assert walk[0] == "classes"
    # Fewer classes than the balances walked one by one hold at their peak: the walk's point.
    exact, exact_walk = walked(_engine.simulated_distribution(*plan, by_balances=True))
    assert exact_walk[0] == "balances"
    assert walk[3] < exact_walk[1]
    success, spins, balance, values, chances, balance_tail, first, spin_chances, tail = by_classes
    assert (success, spins, balance, first) == (*exact[:3], exact[6])
    assert spin_chances == pytest.approx(exact[7], rel=1e-12, abs=1e-300)
    assert tail == pytest.approx(exact[8], rel=1e-9)
    # The final balances over every run, as the walk by levels lists them (its sums merge a
    # level's wins in another order).
    assert balance_tail == 0.0
    by_levels, levels_walk = walked(_engine.simulated_distribution(*plan, allowance=1.0))
    assert levels_walk[0] == "levels"
    assert [(type(v), v) for v in numbers_of(*values)] == [
        (type(v), v) for v in numbers_of(*by_levels[3])]
    assert chances == pytest.approx(by_levels[4], rel=1e-13, abs=1e-300)


def test_the_long_float_plan_is_walked_by_levels():
    # The benchmark's long float plan: level 2000 straddles the target, and 160 of its 2001
    # balances, reached with a chance of about 1.9e-30, climb on where the others stop.
    plan = (0.01, 1000, 20, 1000)
    got = odds.simulated_distribution(*plan)
    assert got.walk.name == "levels"
    misplaced = got.walk.misplaced
    assert 1e-31 < misplaced < 1e-29
    exact = odds.simulated_run(*plan)
    assert got.final_balance.tail == 0.0 and 0.0 < got.spins.tail <= 1e-12 - misplaced
    balances, spins = got.final_balance, got.spins
    assert math.fsum(balances.probabilities) == pytest.approx(1.0, abs=1e-13)
    assert math.fsum(p for v, p in zip(balances.values, balances.probabilities)
                     if v >= 1020) == pytest.approx(exact.success, rel=1e-12)
    assert math.fsum(v * p for v, p in zip(balances.values, balances.probabilities)) == (
        pytest.approx(exact.expected_final_balance, rel=1e-12))
    assert math.fsum(v * p for v, p in zip(spins.values, spins.probabilities)) == (
        pytest.approx(exact.expected_spins, rel=1e-11))
    # No run ends before 16 spins, the first climb's 16 losses; nor lower than they leave.
    lowest = 1000
    for k in range(16):
        lowest -= 0.01 * 2**k
    assert spins.values[0] == 16 and balances.values[0] == lowest


@pytest.mark.parametrize("plan, walk", [
    ((0.1, 100, 1, 12.7), "classes"),
    ((-1, 100, 3, 10), "levels"),
    ((3, 2.0**53, 8, 20), "levels"),
], ids=str)
def test_stakes_off_the_grid_are_walked_by_levels_or_classes(plan, walk):
    # A float stake, a negative one, and whole stakes on a float balance past 2**53, where
    # 2**53 - 3 + 6 rounds to 2**53 + 4: no cell is an exact neighbour of the next.
    assert odds.simulated_distribution(*plan).walk.name == walk
