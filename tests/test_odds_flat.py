# flat_run, the flat baseline: the engine's solve over the staked balances gives the odds of the
# spin-by-spin walk in tests/flat_model.py, in the session's own arithmetic (ints, drifting
# floats, ties of round, la partage refunds that are not rounded again); the plans it refuses,
# with their texts.
import math

import pytest

import amber_ladder_odds as odds

import flat_model

TAIL = 1e-15  # what the walk leaves out: its means are then exact to about 1e-13

# (base_unit, initial_balance, goal, max_loss, la_partage), small enough for the walk.
PLANS = [
    (1, 20, 5, 10, False),
    (1, 20, 5, 10, True),            # an int plan's refunds make float balances
    (2, 30, 6, 9, True),             # the refund 1.0 of an even stake
    (0.1, 10, 1, 2, False),          # 0.1 drifts
    (0.35, 5.75, 1.05, 2.1, True),   # the refund of 0.35 is round(0.175, 2) = 0.17
    (0.125, 5.005, 0.5, 1.126, True),  # ties of round: stake 0.12 from 5.0, floor 3.87
    (2.675, 100, 8.01, 10.68, True),  # 2.675 stakes 2.67
    # From 0.15, short of the target 0.1 + 0.05 = 0.15000000000000002, a zero takes the stake
    # and gives it back unrounded: 0.14 + 0.01 is the target, and the run has won.
    (0.01, 0.1, 0.05, 0.03, True),
    (0.01, 0.3, 0.05, 0.1, True),    # a refund of the whole stake: a zero leaves the balance
    (-1, 20, 5, 10, False),          # a negative stake: a loss raises the balance
    (1, 100, 0, 50, False),          # the goal is reached before a stake
    (7, 100, 10, 5, False),          # the stake cannot be lost within the floor
    (1, 100, 10, 0, True),           # no loss allowed at all
]


def close(got, want):
    assert got == pytest.approx(want, rel=1e-12, abs=1e-12)


@pytest.mark.parametrize("plan", PLANS, ids=str)
def test_the_solve_gives_the_odds_of_the_walk_spin_by_spin(plan):
    *amounts, la_partage = plan
    exact = odds.flat_run(*amounts, la_partage=la_partage)
    walk = flat_model.flat(*amounts, la_partage=la_partage, tail=TAIL)
    assert walk.tail <= TAIL
    close(exact.won, walk.won)
    close(exact.expected_spins, walk.spins)
    close(exact.expected_final_balance, walk.final_balance)
    close(exact.expected_staked, walk.staked)


@pytest.mark.parametrize("plan, want", [
    # Nothing is staked: the start is the end.
    ((1, 100, 0, 50), odds.FlatRunOdds(1.0, 0.0, 100.0, 0.0)),
    ((7, 100, 10, 5), odds.FlatRunOdds(0.0, 0.0, 100.0, 0.0)),
    ((0.5, 100.005, 10, 0.49), odds.FlatRunOdds(0.0, 0.0, 100.0, 0.0)),
])
def test_a_run_that_cannot_stake_ends_where_it_started(plan, want):
    assert odds.flat_run(*plan) == want


def test_a_wide_span_is_solved_at_once():
    # 100 units up and down from 1000, a stake of 1: the gambler's ruin, whose chance of the
    # goal is (1 - r**100) / (1 - r**200) with r = 19/18, and whose mean length is
    # (100 - 200 * won) / (1/37) spins (the drift of a spin is -1/37).
    r = 19 / 18
    won = (1 - r**100) / (1 - r**200)
    flat = odds.flat_run(1, 1000, 100, 100)
    close(flat.won, won)
    close(flat.expected_spins, (100 - 200 * won) * 37)
    close(flat.expected_final_balance, 900 + 200 * won)
    assert flat.expected_staked == flat.expected_spins  # a stake of 1 on every spin


@pytest.mark.parametrize("call, error, text", [
    (lambda: odds.flat_run(1, 100, 10, 50, la_partage=1), TypeError,
     "la_partage must be a bool, not int"),
    (lambda: odds.flat_run("1", 100, 10, 50), TypeError,
     "base_unit must be an int or a float, not str"),
    (lambda: odds.flat_run(1, math.nan, 10, 50), ValueError,
     "initial_balance must be a number, got nan"),
    (lambda: odds.flat_run(1, 100, math.inf, 50), ValueError, "goal must be finite, got inf"),
    (lambda: odds.flat_run(1, 100, 10, 2**62), OverflowError,
     "max_loss must lie within +-2**62, got 4611686018427387904"),
    (lambda: odds.flat_run(0.004, 100, 10, 50), ValueError,
     "base_unit 0.004 gives a stake of 0.0 at two decimals: a stake of zero never moves the "
     "balance, so the run could never reach its goal or its loss limit"),
    # A float balance of 1e17 holds no whole unit: a lost stake of 1 leaves it as it was.
    (lambda: odds.flat_run(1, 1e17, 10, 50), ValueError,
     "a lost stake does not move the balance (the stake is too small for the balance's "
     "arithmetic): the flat run could play for ever"),
    # A cent's stake over a span of 2 * 10**5 with refunds: 2 * 10**7 staked balances.
    (lambda: odds.flat_run(0.01, 10.0**5, 10**5, 10**5, la_partage=True), ValueError,
     "the flat run's balances are too many to solve at once (more than 2**22 staked "
     "balances, or more than 2**25 weights in the band of their system): a smaller span "
     "between the loss floor and the goal, or a larger stake, has fewer"),
])
def test_a_plan_the_flat_run_cannot_take_is_refused(call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert str(caught.value) == text
