# needed_max_loss and largest_goal: the answer is the exact step of the chance of "Won", with
# live_run's chance at least the target there and below it one step (a cent, or a unit where
# the answer is an int) on the other side; None exactly where no step reaches the target; the
# int and float answers as documented; the errors naming the parameter.
import math

import pytest

import amber_ladder_odds as odds

# (base_unit, initial_balance, goal, max_loss, options): an int plan, drifting floats with a
# table maximum, la partage on an int plan (refunds of half units) and on a float plan.
PLANS = [
    (1, 200, 20, 100, {}),
    (0.1, 100, 10, 50, dict(table_maximum=6.4)),
    (1, 100, 10, 50, dict(la_partage=True)),
    (0.35, 50.75, 7, 20, dict(table_maximum=5.6, la_partage=True)),
    (0.125, 20.005, 2, 9.99, {}),  # 0.125 stakes 0.12, a rung above it 0.25
]
CHANCES = [0.3, 0.6, 0.8]


def won(base_unit, initial_balance, goal, max_loss, options):
    return odds.live_run(base_unit, initial_balance, goal, max_loss, **options).won


def whole(plan, options, amounts):
    return not options.get("la_partage") and all(type(a) is int for a in amounts)


@pytest.mark.parametrize("chance", CHANCES)
@pytest.mark.parametrize("plan", PLANS, ids=str)
def test_the_needed_loss_limit_is_the_step_where_the_chance_is_reached(plan, chance):
    base_unit, balance, goal, _, options = plan
    found = odds.needed_max_loss(base_unit, balance, goal, chance, **options)
    if found is None:
        assert won(base_unit, balance, goal, round(balance, 2), options) < chance
        return
    step = 1 if whole(plan, options, (base_unit, balance, goal)) else 0.01
    assert type(found) is (int if step == 1 else float)
    assert 0 <= found <= round(balance, 2) and round(found, 2) == found
    assert won(base_unit, balance, goal, found, options) >= chance
    if found:
        below = found - 1 if step == 1 else round(found - 0.01, 2)
        assert won(base_unit, balance, goal, below, options) < chance
        # An int answer is the cents' answer too: the chance steps at whole units only.
        assert won(base_unit, balance, goal, round(found - 0.01, 2), options) < chance


@pytest.mark.parametrize("chance", CHANCES)
@pytest.mark.parametrize("plan", PLANS, ids=str)
def test_the_largest_goal_is_the_step_where_the_chance_is_lost(plan, chance):
    base_unit, balance, _, max_loss, options = plan
    found = odds.largest_goal(base_unit, balance, max_loss, chance, **options)
    step = 1 if whole(plan, options, (base_unit, balance, max_loss)) else 0.01
    if found is None:
        assert won(base_unit, balance, step, max_loss, options) < chance
        return
    assert type(found) is (int if step == 1 else float)
    assert found >= step and round(found, 2) == found
    assert won(base_unit, balance, found, max_loss, options) >= chance
    above = found + 1 if step == 1 else round(found + 0.01, 2)
    assert won(base_unit, balance, above, max_loss, options) < chance
    assert won(base_unit, balance, round(found + 0.01, 2), max_loss, options) < chance


@pytest.mark.parametrize("call, want", [
    # A goal already reached is won with no loss allowed at all.
    (lambda: odds.needed_max_loss(1, 100, 0, 1.0), 0),
    (lambda: odds.needed_max_loss(0.5, 100.0, -3, 0.5), 0.0),
    # Not even the whole balance makes "Won" certain.
    (lambda: odds.needed_max_loss(1, 100, 10, 1.0), None),
    # A negative balance allows no loss limit at all.
    (lambda: odds.needed_max_loss(1, -5, 10, 0.5), None),
    # A base unit the table does not take: no goal is ever won.
    (lambda: odds.largest_goal(5, 100, 50, 0.1, table_maximum=4), None),
    # A first stake that cannot be lost within the loss limit: nothing is staked.
    (lambda: odds.largest_goal(7, 100, 5, 0.01), None),
    # The chance of a goal of one unit, which is more than a goal of two has: one unit.
    (lambda: odds.largest_goal(1, 100, 3, odds.live_run(1, 100, 1, 3).won), 1),
])
def test_an_answer_at_the_edge_of_the_range(call, want):
    found = call()
    assert found == want and type(found) is type(want)


@pytest.mark.parametrize("call, error, text", [
    (lambda: odds.needed_max_loss(1, 200, 20, 0), ValueError, "chance must lie in (0, 1], got 0"),
    (lambda: odds.needed_max_loss(1, 200, 20, 1.5), ValueError,
     "chance must lie in (0, 1], got 1.5"),
    (lambda: odds.largest_goal(1, 200, 100, math.nan), ValueError,
     "chance must be a number, got nan"),
    (lambda: odds.largest_goal(1, 200, 100, "0.9"), TypeError,
     "chance must be an int or a float, not str"),
    (lambda: odds.needed_max_loss(1, 200, "20", 0.9), TypeError,
     "goal must be an int or a float, not str"),
    (lambda: odds.largest_goal(1, 200, math.inf, 0.9), ValueError,
     "max_loss must be finite, got inf"),
    (lambda: odds.largest_goal(1, None, 100, 0.9), TypeError,
     "initial_balance must be an int or a float, not NoneType"),
    (lambda: odds.needed_max_loss(1, 200, 20, 0.9, la_partage=1), TypeError,
     "la_partage must be a bool, not int"),
    (lambda: odds.needed_max_loss(1, 200, 20, 0.9, table_maximum=math.nan), ValueError,
     "table_maximum must be a number, got nan"),
    (lambda: odds.largest_goal(0.001, 200, 100, 0.9), ValueError,
     "base_unit 0.001 gives a stake of 0.0 at two decimals: a stake of zero never moves the "
     "balance, so the run could never reach its goal or its loss limit"),
])
def test_a_bad_value_is_refused_naming_its_parameter(call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert str(caught.value) == text
