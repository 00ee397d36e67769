# Which walk of the engine computes each result, as the result's `walk` says, and how far a long
# call is, as its `progress` callable hears: the one test of each entry point that picks its
# walk, plan by plan, the share each walk reports as it goes, and the shares of the planner's
# functions of many engine calls.
import copy
import math
import pickle

import numpy as np
import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import _engine, _planner

# (function, plan, keyword arguments, the walk it takes): every walk of every entry point, and
# the plan features that send a plan to it.
WALKS = [
    (odds.simulated_run, (1, 100, 10, 50), {}, "windows"),
    (odds.simulated_run, (0.01, 1000, 3, 1000), {}, "windows"),
    (odds.simulated_run, (0.004, 100, 10, 50), {}, "none"),          # a stake of zero
    (odds.live_run, (1, 100, 10, 50), {}, "cents"),
    (odds.live_run, (0.35, 250.75, 35, 100), {"la_partage": True}, "cents"),
    (odds.live_run, (0.0125, 20, 1, 30), {"la_partage": True}, "replay"),  # half-cent stakes
    (odds.live_run, (1, 2**29, 10, 7), {}, "replay"),                # beyond the proofs' bounds
    # A strip of bottom balances as long as the walk by cents takes (2**22 steps of a cent),
    # measured from the bottom rung the session starts on.
    (odds.live_run, (0.01, 100, 41943.03, 0.5), {}, "cents"),
    (odds.simulated_distribution, (1, 100, 10, 50), {}, "cells"),    # a whole stake
    (odds.simulated_distribution, (0.01, 30, 1, 50), {}, "levels"),  # one stopping rung a level
    (odds.simulated_distribution, (0.1, 100, 1, 12.7), {}, "classes"),  # levels straddle
    (odds.simulated_distribution, (0.05, 50, 5, 25), {}, "levels"),  # by classes below a level
    (odds.simulated_distribution, (0.004, 100, 10, 50), {}, "none"),
    (odds.live_distribution, (0.35, 250.75, 35, 100), {"la_partage": True}, "cents"),
    (odds.live_distribution, (1, 100, 6, 30), {"la_partage": True}, "cents"),  # ints, floats
    (odds.live_distribution, (1, 100, 10, 50), {}, "levels"),        # each level one balance
    (odds.live_distribution, (0.125, 50, 1, 10), {}, "cents"),       # nets of 12 and 13 cents
    (odds.live_distribution, (0.01, 0.1, 0.05, 1), {"la_partage": True,
                                                     "state": (0.14 + 0.01, 1, True, 0.02)},
     "states"),                                                      # a state off whole cents
    (odds.live_distribution, (0.0125, 20, 1, 30), {}, "states"),     # half-cent stakes
]


@pytest.mark.parametrize("function, plan, keywords, walk", WALKS,
                         ids=[f"{f.__name__}{p}{k or ''}" for f, p, k, _ in WALKS])
def test_each_plan_is_walked_as_its_choice_says(function, plan, keywords, walk):
    got = function(*plan, **keywords).walk
    assert isinstance(got, odds.Walk) and got.name == walk
    assert type(got.peak) is int and got.peak >= 0
    # The misplaced chance is the simulated walk by levels', the classes those of the walk by
    # classes and of the levels the walk by levels takes by classes.
    assert (got.misplaced > 0.0) <= (walk == "levels") and 0.0 <= got.misplaced <= 5e-13
    assert (got.classes > 0) >= (walk == "classes")
    assert (got.classes > 0) <= (walk in ("classes", "levels") and function is not odds.live_run)


def test_a_results_walk_is_an_attribute_not_a_field():
    got = odds.simulated_run(1, 100, 10, 50)
    assert got._fields == ("success", "expected_spins", "expected_final_balance",
                           "expected_staked")
    assert len(got) == 4 and got == tuple(got)
    # A result made by hand, or from another, carries no walk; a copy or a pickle keeps it.
    assert odds.SimulatedRunOdds(*got).walk is None and got._replace(success=0.5).walk is None
    assert copy.copy(got).walk == pickle.loads(pickle.dumps(got)).walk == got.walk
    spread = odds.live_distribution(1, 100, 10, 50)
    assert len(spread) == 7 and spread.walk.name in ("cents", "levels")


# Calls that poll many times: a float plan's many levels and spins, a long session by cents, one
# at a la partage table, and the flat baseline's two million balances.
LONG_CALLS = [
    (odds.simulated_run, (0.01, 1000, 20, 1000), {}),
    (odds.simulated_distribution, (0.01, 1000, 20, 1000), {}),
    (odds.live_distribution, (0.01, 1000, 20, 1000), {}),
    (odds.live_distribution, (0.35, 250.75, 35, 100), {"la_partage": True, "table_maximum": 500}),
    (odds.flat_run, (0.05, 10000, 100, 10000), {"la_partage": True}),
]


def same(got, want):
    """Whether two results hold the same figures, their arrays' included."""
    return len(got) == len(want) and all(
        np.array_equal(a, b) if isinstance(a, np.ndarray) else a == b for a, b in zip(got, want))


@pytest.mark.parametrize("function, plan, keywords", LONG_CALLS,
                         ids=[f.__name__ for f, _, _ in LONG_CALLS])
def test_progress_hears_how_far_a_call_is(function, plan, keywords):
    heard = []
    got = function(*plan, **keywords, progress=heard.append)
    assert same(got, function(*plan, **keywords))
    # At least the first poll, each a float share from 0 on, below 1, never going back.
    assert heard and all(type(share) is float and 0.0 <= share < 1.0 for share in heard)
    assert heard == sorted(heard)


def test_a_reporting_block_hears_the_calls_given_no_progress():
    # A command's line of progress hears the calls it does not make itself; a call's own
    # progress is told instead, None in an inner block hears nothing, and on exit the thread
    # reports to the outer block's again.
    outer, own = [], []
    plan = (0.01, 1000, 20, 1000)
    with _engine.Reporting(outer.append):
        odds.live_distribution(*plan)
        assert outer and outer == sorted(outer)
        heard = len(outer)
        odds.live_distribution(*plan, progress=own.append)
        assert own and len(outer) == heard
        with _engine.Reporting(None):
            odds.live_distribution(*plan)
        assert len(outer) == heard
        odds.flat_run(0.05, 10000, 100, 10000, la_partage=True)
        assert len(outer) > heard
    heard = len(outer)
    odds.live_distribution(*plan)
    assert len(outer) == heard
    block = _engine.Reporting(outer.append)
    with block, pytest.raises(RuntimeError, match="^this Reporting is already entered$"):
        block.__enter__()


def test_what_progress_raises_stops_the_call():
    class Stop(Exception):
        pass

    def stop(share):
        raise Stop(share)

    for call in (lambda: odds.simulated_distribution(0.01, 1000, 20, 1000, progress=stop),
                 lambda: odds.live_run(1, 100, 10, 50, progress=stop),
                 lambda: odds.live_distribution(1, 100, 10, 50, progress=stop)):
        with pytest.raises(Stop):
            call()


@pytest.mark.parametrize("progress, error", [
    ("fast", TypeError),            # not callable: the first report raises
    (math.sqrt, None),              # any callable of one argument
])
def test_progress_is_any_callable_of_one_share(progress, error):
    if error is None:
        assert odds.live_run(1, 100, 10, 50, progress=progress) == odds.live_run(1, 100, 10, 50)
    else:
        with pytest.raises(error):
            odds.live_run(1, 100, 10, 50, progress=progress)


# The planner's functions of many engine calls: a search of the loss limit and one of the goal
# (at a la partage table), a series summed session by session behind a bankroll, a grid.
PLANNER_CALLS = [
    (odds.needed_max_loss, (1, 200, 20, 0.75), {}),
    (odds.largest_goal, (0.35, 250.75, 100, 0.75), {"table_maximum": 500, "la_partage": True}),
    (odds.series_distribution, (1, 200, 20, 100, 30), {"bankroll": 300}),
    (odds.best_plans, (200, [0.5, 1, 2], [10, 20, 40], [50, 100, 200]), {}),
]
PLANNER_IDS = [f.__name__ for f, _, _ in PLANNER_CALLS]


@pytest.fixture
def every_share(monkeypatch):
    """The planner's functions tell every share they reach, not ten a second."""
    monkeypatch.setattr(_planner._Reported, "EVERY", 0.0)


@pytest.mark.parametrize("function, plan, keywords", PLANNER_CALLS, ids=PLANNER_IDS)
def test_a_planner_function_tells_its_shares_up_to_one(every_share, function, plan, keywords):
    heard = []
    assert function(*plan, **keywords, progress=heard.append) == function(*plan, **keywords)
    # Floats from 0 on, never going back, shares between (its engine calls' parts), and 1.0
    # once, when it has its answer.
    assert all(type(share) is float and 0.0 <= share <= 1.0 for share in heard)
    assert heard == sorted(heard) and len(set(heard)) > 3
    assert heard[0] == 0.0 and heard.index(1.0) == len(heard) - 1


def test_a_planner_function_in_a_reporting_block_tells_it_as_one_call():
    # The command line's line of progress shows a step's estimate while the step is one call:
    # a search, or the sums of a series, tell theirs as one.
    session = odds.live_distribution(1, 200, 20, 100)
    for call in (lambda: odds.needed_max_loss(1, 200, 20, 0.75),
                 lambda: _planner.session_series(session, 200, 100, 30, bankroll=300)):
        heard = []
        block = _engine.Reporting(heard.append)
        with block:
            call()
        assert block.calls == 1 and heard[0] == 0.0 and heard[-1] == 1.0 and heard == sorted(heard)
    # Given a progress of its own, the block hears nothing of it.
    block, own = _engine.Reporting(heard.append), []
    with block:
        odds.best_plans(200, [1, 2], [10], [50, 100], progress=own.append)
    assert block.calls == 0 and own[-1] == 1.0


@pytest.mark.parametrize("function, plan, keywords", PLANNER_CALLS, ids=PLANNER_IDS)
def test_what_a_planner_functions_progress_raises_stops_it(every_share, function, plan,
                                                           keywords):
    class Stop(Exception):
        pass

    heard = []

    def stop(share):
        heard.append(share)
        if len(heard) == 3:  # within its first engine call or just after it
            raise Stop(share)

    with pytest.raises(Stop):
        function(*plan, **keywords, progress=stop)
    assert len(heard) == 3


@pytest.mark.parametrize("function, plan, keywords, error", [
    *[(function, plan, keywords, None) for function, plan, keywords in PLANNER_CALLS],
    # The arguments are checked first, as the engine's calls check theirs.
    (odds.needed_max_loss, (1, 200, 20, 1.5), {}, "chance must lie in (0, 1], got 1.5"),
    (odds.series_distribution, (1, 200, 20, 100, 0), {},
     "sessions must lie between 1 and 10**6, got 0"),
], ids=[*PLANNER_IDS, "bad chance", "bad sessions"])
def test_a_planner_functions_progress_is_taken_as_the_engines(function, plan, keywords, error):
    with pytest.raises(TypeError) as engine:
        odds.live_run(1, 100, 10, 50, progress="fast")
    with pytest.raises(TypeError if error is None else ValueError) as planner:
        function(*plan, **keywords, progress="fast")
    assert str(planner.value) == (str(engine.value) if error is None else error)
