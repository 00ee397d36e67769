# best_plans: the frontier of a grid is exactly the plans no other plan of the grid dominates
# (found here by comparing every pair), each with live_run's odds, by chance of "Won"
# descending with equal plans all kept in the grid's order; the errors naming the grid's place.
import math

import pytest

import amber_ladder_odds as odds

# (initial_balance, base_units, goals, max_losses, options)
GRIDS = [
    (200, [0.5, 1, 2], [10, 20, 40], [50, 100, 150], {}),
    (100.5, [0.25, 0.35, 1.1], [5, 7.5], [20.25, 40], dict(table_maximum=9, la_partage=True)),
    # Loss limits past what the climb can lose give equal plans: all of them stay.
    (100, [1], [10], [70, 80, 90], dict(table_maximum=16)),
]


def every_plan(balance, units, goals, limits, options):
    plans = []
    for unit in units:
        for goal in goals:
            for limit in limits:
                run = odds.live_run(unit, balance, goal, limit, **options)
                plans.append(odds.PlanOdds(unit, goal, limit, run.won,
                                           run.expected_final_balance - round(balance, 2),
                                           run.expected_spins, run.expected_staked))
    return plans


def dominated(plan, plans):
    return any(other.won >= plan.won and other.expected_result >= plan.expected_result
               and (other.won > plan.won or other.expected_result > plan.expected_result)
               for other in plans)


@pytest.mark.parametrize("grid", GRIDS, ids=str)
def test_the_frontier_is_every_plan_no_other_dominates(grid):
    plans = every_plan(*grid)
    frontier = odds.best_plans(*grid[:4], **grid[4])
    want = [plan for plan in plans if not dominated(plan, plans)]
    assert sorted(frontier, key=plans.index) == want
    # By chance of "Won" descending; equal chances in the grid's order.
    assert frontier == sorted(want, key=lambda plan: -plan.won)
    assert all(type(plan) is odds.PlanOdds for plan in frontier)


def test_equal_plans_all_stay():
    # The table maximum 16 ends the climb before the loss limit does: 70, 80 and 90 play alike.
    frontier = odds.best_plans(100, [1], [10], [70, 80, 90], table_maximum=16)
    assert [plan.max_loss for plan in frontier] == [70, 80, 90]
    assert len({plan[3:] for plan in frontier}) == 1


def test_the_plan_comes_as_the_grid_gave_it():
    (plan,) = odds.best_plans(200.0, [True], [20], [100])
    assert plan.base_unit is True and plan[:3] == (1, 20, 100)


@pytest.mark.parametrize("call, error, text", [
    (lambda: odds.best_plans(200, [], [20], [100]), ValueError,
     "best_plans() needs at least one value in base_units"),
    (lambda: odds.best_plans(200, [1], iter(()), [100]), ValueError,
     "best_plans() needs at least one value in goals"),
    (lambda: odds.best_plans(200, [1], [20], []), ValueError,
     "best_plans() needs at least one value in max_losses"),
    (lambda: odds.best_plans(200, [1], [20, "30"], [100]), TypeError,
     "goals[1] must be an int or a float, not str"),
    (lambda: odds.best_plans(200, [1], [20], [100, math.nan]), ValueError,
     "max_losses[1] must be a number, got nan"),
    (lambda: odds.best_plans(math.inf, [1], [20], [100]), ValueError,
     "initial_balance must be finite, got inf"),
    (lambda: odds.best_plans(200, [1, 0.004], [20], [100]), ValueError,
     "base_units[1] 0.004 gives a stake of 0.0 at two decimals: a stake of zero never moves "
     "the balance, so the run could never reach its goal or its loss limit"),
    (lambda: odds.best_plans(200, [1], [20], [100], la_partage="yes"), TypeError,
     "la_partage must be a bool, not str"),
    # 0.005 stakes 0.01 on the bottom rung, as much as the rung above: a won climb from a
    # lost first stake leaves the balance where it was.
    (lambda: odds.best_plans(200, [1, 0.005], [20], [100]), ValueError,
     "the plan base_unit=0.005, goal=20, max_loss=100: a won climb does not move the balance "
     "on (the stake is too small for the balance's arithmetic, or the bottom stake rounds up "
     "to the stake above it): the run's paths could come back to a balance they held, and the "
     "engine sums only paths that move on"),
])
def test_a_bad_grid_is_refused_naming_the_place(call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert str(caught.value) == text
