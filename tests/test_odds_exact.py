# The exact odds against a brute-force sum over every spin sequence, the engine's rounding
# against Python's round, and the package's calling conventions.
import inspect
import math
import pydoc
import random
import signal

import numpy as np
import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import _engine, _plan

import odds_model

# (base_unit, initial_balance, goal, max_loss): integers, drifting floats, Python's round on
# ties (0.125 -> 0.12, 0.375 -> 0.38, 100.005 -> 100.0, 2.675 -> 2.67), mixed kinds, floors
# below zero, a goal already reached, a stake larger than the loss limit, negative amounts.
SIMULATED_PLANS = [
    (1, 100, 10, 50),
    (5, 1000, 100, 300),
    (2, 500, 40, 150),
    (0.1, 100, 10, 50),
    (0.3, 100, 6, 30),
    (0.1, 100.0, 3.3, 12.7),
    (0.125, 50, 2, 10),
    (0.375, 20.5, 3, 11.25),
    (2.675, 100.005, 20, 40),
    (0.35, 250.75, 7.15, 40.45),
    (2, 500.25, 40, 150),
    (1, 5, 10, 20),
    (1, 100, 0, 50),
    (1, 100, -3, 50),
    (7, 100, 10, 5),
    (True, 10, 3, 6),
    (-1, 100, 10, 50),  # a negative stake: losses raise the balance, wins lower it
    (0.3, -100, 10, 50),
]

# The same with the live session's table maximum and la partage.
LIVE_PLANS = [
    (1, 100, 10, 50, math.inf, False),
    (1, 100, 10, 50, 8, False),
    (1, 100, 10, 50, math.inf, True),
    (5, 1000, 100, 300, 40, True),
    (0.1, 100, 3, 20, math.inf, False),
    (0.3, 100, 3, 20, 5, True),
    (0.125, 50.005, 2, 10.126, math.inf, True),
    (2.675, 100, 15, 40, math.inf, False),
    (0.35, 250.75, 7.15, 40.45, 10, True),
    (1, 100, 0, 50, math.inf, False),
    (7, 100, 10, 5, math.inf, False),
    (3, 100, 10, 50, 2, False),
    (-1, 100, 10, 50, math.inf, True),
]


def close(got, want):
    for g, w in zip(got, want, strict=True):
        assert g == pytest.approx(w, rel=1e-12, abs=1e-12), (got, want)


@pytest.mark.parametrize("plan", SIMULATED_PLANS, ids=str)
def test_simulated_run_equals_every_spin_sequence_summed(plan):
    got = odds.simulated_run(*plan)
    close(got, odds_model.simulated(*plan))
    assert 0.0 <= got.success <= 1.0
    *replayed, walk = _engine.simulated_run(*plan, replay=True)
    close(replayed, odds_model.simulated(*plan))
    assert walk[0] == ("none" if got.walk.name == "none" else "replay")


@pytest.mark.parametrize("plan", LIVE_PLANS, ids=str)
def test_live_run_equals_every_spin_sequence_summed(plan):
    *amounts, maximum, la_partage = plan
    got = odds.live_run(*amounts, table_maximum=maximum, la_partage=la_partage)
    close(got, odds_model.live(*amounts, maximum, la_partage))
    assert sum(got[:4]) == pytest.approx(1.0, abs=1e-12)


def test_float_balances_drift_as_the_run_drifts():
    # Forty won stakes of 0.1 from 100.0 do not reach 104.0 exactly: the run needs a 41st win
    # on the paths whose balance drifted low; counting initial + j * stake would say 40.
    balance = 100.0
    for _ in range(40):
        balance = balance - 0.1 + 0.1 * 2
    assert balance != 104.0
    plan = (0.1, 100.0, 4.0, 30)
    close(odds.simulated_run(*plan), odds_model.simulated(*plan))


# Float plans against the engine's own replay, each balance of each level on its own: the dense
# windows, the split levels and the chains in doubles must give what the plain replay gives.
REPLAYED_PLANS = [plan for plan in SIMULATED_PLANS if any(isinstance(a, float) for a in plan)] + [
    (0.01, 1000, 3, 1000),  # rounding ties split the windows by parity
    (0.01, 1022, 4, 50),    # the balances cross 1024, where the grid doubles
    (0.03, -5, 3, 20),      # negative balances, and zero crossed on the way
    # Parity classes moved whole level after level: left for single balances where the wins
    # cross 1024 and taken up again; moved down their grid by a negative stake; negative.
    (0.02, 1020, 8, 1000),
    (-0.03, 100, 1, 10),
    (0.02, -300, 3, 200),
    # What a stake leaves of a window's high end lands exactly on the floor: the loop test's
    # >= decides there. (Ends landing exactly on the target: (0.3, 100, 6, 30) above.)
    (0.1, 37.5, 10.0, 5.0),
]


@pytest.mark.parametrize("plan", REPLAYED_PLANS, ids=str)
def test_fast_paths_agree_with_the_level_by_level_replay(plan):
    # Hundreds of nearby balances per level: the dense windows must give what replaying each
    # balance alone gives.
    *fast, walk = _engine.simulated_run(*plan)
    *replayed, replay = _engine.simulated_run(*plan, replay=True)
    assert (walk[0], replay[0]) == ("windows", "replay")
    close(fast, replayed)



# Plans of hundreds of levels and balances: a term per spin and per finished run, some 10**5
# of them for each figure.
@pytest.mark.parametrize("plan", [(0.02, 1020, 8, 1000), (0.01, 1022, 4, 50), (0.1, 100, 10, 50)],
                         ids=str)
def test_the_replays_figures_are_its_terms_summed_exactly(plan):
    # The model forms every term as the replay does, so the two hold the same terms; its sums
    # are exact (correctly rounded), the replay's compensated: within two roundings of the exact
    # sum of positive terms, three of the model's figure. A plain running sum of these terms
    # is off by up to 2.4e-13.
    *replayed, walk = _engine.simulated_run(*plan, replay=True)
    assert walk[0] == "replay"
    for got, exact in zip(replayed, odds_model.simulated_by_levels(*plan), strict=True):
        assert got == pytest.approx(exact, rel=3 * 2**-53, abs=0)

@pytest.mark.parametrize("plan", [*REPLAYED_PLANS[-6:], (0.01, 1000, 20, 1000)], ids=str)
def test_the_baseline_sums_give_the_very_results_of_the_wide_ones(plan):
    # The split levels' sums in two or four doubles at a time, their products that may
    # underflow taken apart (four slots at a time with AVX2 and FMA) and both classes traced at
    # once (their four ends in one vector with AVX2; declined on a few of the long float plan's
    # levels), against the plain ones: bit for bit the same.
    wide = _engine.simulated_run(*plan)
    _engine.set_wide_passes(False)
    try:
        assert _engine.simulated_run(*plan) == wide
    finally:
        _engine.set_wide_passes(True)


@pytest.mark.parametrize("plan", [(0.004, 100, 10, 50), (0, 100, 10, 50), (0.001, 100, 0, 5)])
def test_zero_stake_makes_no_spin(AL, plan):
    reached = plan[2] <= 0
    got = odds.simulated_run(*plan)
    assert got == (1.0 if reached else 0.0, 0.0, 100.0, 0.0) and got.walk.name == "none"
    assert _engine.simulated_run(*plan, replay=True)[:4] == got
    # The live session refuses such a stake before any host call: the same error.
    with pytest.raises(ValueError) as session:
        AL.Amber_Ladder_Strategy("casino", "table", "EUR", *plan, "to", 1, False, "red")
    with pytest.raises(ValueError) as computed:
        odds.live_run(*plan)
    assert str(computed.value) == str(session.value)


@pytest.mark.parametrize("call", [
    lambda: odds.simulated_run(0.01, 1e17, 1000, 1000),  # 1e17 - 0.01 is 1e17
    lambda: _engine.simulated_run(0.01, 1e17, 1000, 1000, replay=True),
    lambda: odds.live_run(0.005, 100, 1, 5),  # stakes 0.01, then 2 * 0.005: back to 100
])
def test_a_plan_whose_wins_do_not_move_the_balance_on_is_refused(call):
    with pytest.raises(ValueError, match="^a won climb does not move the balance on"):
        call()


def test_round2_is_pythons_round():
    rng = random.Random(7)
    values = [k / 1000 for k in range(-20000, 20001)]            # every x.xx5 and its kin
    values += [n + k / 8 for n in range(-50, 50) for k in range(8)]  # exact binary ties
    values += [rng.uniform(-1e6, 1e6) for _ in range(100000)]
    values += [rng.uniform(-1, 1) * 10.0 ** rng.randint(-20, 17) for _ in range(100000)]
    values += [2.0 ** 52 - 0.5, 2.0 ** 53 / 100 + 0.5, 1e15 + 0.125, 5e-324, -0.001, 0.0, -0.0]
    for x in values:
        got, want = _engine.round2(x), round(x, 2)
        assert got == want and math.copysign(1, got) == math.copysign(1, want), x


class _Int(int):
    pass


class _Float(float):
    pass


@pytest.mark.parametrize("call, error, text", [
    (lambda: odds.simulated_run("1", 100, 10, 50), TypeError,
     "base_unit must be an int or a float, not str"),
    (lambda: odds.simulated_run(1, 100, None, 50), TypeError,
     "goal must be an int or a float, not NoneType"),
    (lambda: odds.live_run(1, 100, 10, math.nan), ValueError, "max_loss must be a number"),
    (lambda: odds.simulated_run(1, math.inf, 10, 50), ValueError,
     "initial_balance must be finite"),
    (lambda: odds.live_run(1, 100, 10, 50, table_maximum="8"), TypeError,
     "table_maximum must be an int or a float"),
    (lambda: odds.simulated_run(1, 2**70, 10, 50), OverflowError, "initial_balance must lie"),
    (lambda: odds.estimate_band(1.5), ValueError, "success must lie between 0 and 1"),
    (lambda: odds.estimate_band(0.5, runs=0), ValueError, "runs must be positive"),
    (lambda: odds.estimate_band(0.5, level=1), ValueError, "level must lie strictly"),
    (lambda: odds.best_base_unit([], 100, 10, 50), ValueError, "at least one candidate"),
    (lambda: odds.best_base_unit([1, "2"], 100, 10, 50), TypeError, r"candidates\[1\] must"),
    # The kinds the engine reads without a call out end at their bounds; the others are
    # converted first, and named in the same texts.
    (lambda: odds.simulated_run(1, 100, 10, -2**62), OverflowError,
     r"^max_loss must lie within \+-2\*\*62, got -4611686018427387904$"),
    (lambda: odds.simulated_run(1, 100, _Float("nan"), 50), ValueError,
     "^goal must be a number, got nan$"),
    (lambda: odds.live_run(1, 100, 10, 50, table_maximum=_Int(2**63)), OverflowError,
     "^table_maximum must lie within"),
    (lambda: odds.live_run(0.004, 100, 10, 50), ValueError,
     "^base_unit 0.004 gives a stake of 0.0 at two decimals: a stake of zero never moves"),
    (lambda: odds.live_run(False, 100, 10, 50), ValueError, "^base_unit False gives a stake of 0 "),
    # A switch is a bool: no other object is taken for its truth ('no' is true).
    (lambda: odds.live_run(1, 100, 10, 50, la_partage="no"), TypeError,
     "^la_partage must be a bool, not str$"),
    (lambda: odds.live_run(1, 100, 10, 50, la_partage=None), TypeError,
     "^la_partage must be a bool, not NoneType$"),
    (lambda: odds.live_distribution(1, 100, 10, 50, la_partage=1), TypeError,
     "^la_partage must be a bool, not int$"),
    (lambda: odds.live_distribution(1, 100, 10, 50, la_partage=[]), TypeError,
     "^la_partage must be a bool, not list$"),
])
def test_bad_arguments_name_the_parameter(call, error, text):
    with pytest.raises(error, match=text):
        call()


# Each run's floor and target are its own numbers: the simulated run's the amounts as given, the
# live session's from its amounts at two decimals, the sums not rounded again (100.1 + 0.1 is
# 100.19999999999999, 100.1 - 0.12 is 99.97999999999999); the commands' check before the engine
# is built states them again, and must agree.
@pytest.mark.parametrize("balance, goal, max_loss", [
    (100, 10, 50),
    (100.0, 10, 50),
    (100, 0.5, 20),
    (100.1, 0.1, 0.12),
    (100.105, 2.675, 40.455),
    (0.1, 0.2, 0.05),
])
@pytest.mark.parametrize("live", [False, True], ids=["simulated", "live"])
def test_the_bounds_are_the_runs_own_numbers(balance, goal, max_loss, live):
    if live:
        start = round(balance, 2)
        expected = (start - round(max_loss, 2), start + round(goal, 2))
    else:
        expected = (balance - max_loss, balance + goal)
    bounds = (_engine.live_bounds if live else _engine.simulated_bounds)(balance, goal, max_loss)
    assert [(type(x), x) for x in bounds] == [(type(x), x) for x in expected]
    start, *checked = _plan.run_bounds(balance, goal, max_loss, live=live)
    assert [(type(x), x) for x in checked] == [(type(x), x) for x in expected]


# The commands' check before the engine is built walks the ladder's stakes again (_plan's
# stake_above and live_rung): rung after rung, the engine's numbers of the same types.
@pytest.mark.parametrize("base_unit", [1, 3, 0.1, 2.675, 0.005, 0.3333])
def test_the_commands_ladder_is_the_engines(base_unit):
    rungs = 30
    simulated = [round(base_unit, 2)]
    while len(simulated) < rungs:
        simulated.append(_plan.stake_above(simulated[-1]))
    live = [_plan.live_rung(k, base_unit) for k in range(rungs)]
    for stated, is_live in ((simulated, False), (live, True)):
        engine = _engine.rung_stakes(base_unit, rungs, is_live)
        assert [(type(x), x) for x in stated] == [(type(x), x) for x in engine]


@pytest.mark.parametrize("call, error, text", [
    (lambda: _engine.live_bounds(100, "10", 50), TypeError, "^goal must be an int or a float"),
    (lambda: _engine.simulated_bounds(100, 10, math.nan), ValueError, "^max_loss must be a number"),
    (lambda: _engine.simulated_bounds(2**61 + 2**60, 2**61, 50), OverflowError,
     "leaves the engine's exact range"),
])
def test_the_bounds_check_their_amounts(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_the_commands_bound_of_whole_amounts_is_the_engines():
    assert _plan.INT_LIMIT == _engine.INT_LIMIT


def test_python_conventions():
    assert str(inspect.signature(odds.live_run)) == (
        "(base_unit: 'Amount', initial_balance: 'Amount', goal: 'Amount', max_loss: 'Amount', "
        "*, table_maximum: 'Amount' = inf, la_partage: 'bool' = False, "
        "state: 'Optional[LiveState]' = None, progress: 'Progress' = None) -> 'LiveRunOdds'")
    by_keyword = odds.simulated_run(max_loss=50, goal=10, initial_balance=100, base_unit=1)
    assert by_keyword == odds.simulated_run(1, 100, 10, 50)
    assert by_keyword._fields == ("success", "expected_spins", "expected_final_balance",
                                  "expected_staked")
    for name in odds.__all__:
        assert getattr(odds, name).__doc__
    with pytest.raises(TypeError):
        odds.live_run(1, 100, 10, 50, 8)  # the table maximum is keyword-only


@pytest.mark.parametrize("call", [
    lambda flag: odds.live_run(1, 100, 6, 30, la_partage=flag),
    lambda flag: odds.live_distribution(1, 100, 6, 30, la_partage=flag)[:4],
    lambda flag: odds.flat_run(1, 100, 6, 30, la_partage=flag),
    lambda flag: odds.needed_max_loss(1, 100, 6, 0.7, la_partage=flag),
    lambda flag: odds.largest_goal(1, 100, 30, 0.7, la_partage=flag),
    lambda flag: odds.series_distribution(1, 100, 6, 30, 3, la_partage=flag).total,
    lambda flag: odds.best_plans(100, [1, 2], [6], [30], la_partage=flag),
    lambda flag: odds.live_run(1, 100, 6, 30, state=(97, 2, flag, 2)),
], ids=["live_run", "live_distribution", "flat_run", "needed_max_loss", "largest_goal",
        "series_distribution", "best_plans", "state.waiting"])
def test_every_switch_takes_numpys_bools_as_bools(call):
    for flag in (False, True):
        assert call(np.bool_(flag)) == call(flag)
    assert call(True) != call(False)


@pytest.mark.parametrize("kind, fields", [
    (odds.LiveState, "balance: Union[int, float], counter: int, waiting: bool, "
                     "last_stake: Union[int, float, NoneType]"),
    (odds.SimulatedRunOdds, "success: float, expected_spins: float, "
                            "expected_final_balance: float, expected_staked: float"),
    (odds.LiveRunOdds, "won: float, lost: float, tied: float, table_limit: float, "
                       "expected_spins: float, expected_final_balance: float, "
                       "expected_staked: float"),
    (odds.RunDistribution, "success: float, "
                           "final_balance: amber_ladder_odds._distribution.Distribution, "
                           "spins: amber_ladder_odds._distribution.Distribution"),
    (odds.SessionDistribution, "won: float, lost: float, tied: float, table_limit: float, "
                               "final_balance: amber_ladder_odds._distribution.Distribution, "
                               "spins: amber_ladder_odds._distribution.Distribution, "
                               "won_spins: numpy.ndarray"),
])
def test_help_gives_each_result_types_fields_their_types(kind, fields):
    # Postponed annotations would leave each field a ForwardRef('...') in help() otherwise.
    assert str(inspect.signature(kind)) == f"({fields})"
    assert "ForwardRef" not in pydoc.render_doc(kind)


def test_bool_and_int_subclass_amounts_count_as_ints():
    assert odds.simulated_run(True, 10, 3, 6) == odds.simulated_run(1, 10, 3, 6)


def test_subclass_amounts_count_as_the_number_they_stand_for():
    # An int subclass is the int itself (1000 and 1000.0 may not run alike), a float
    # subclass the float: the same odds as the plain amounts, in every parameter.
    plan = (0.35, 250, 7.15, 40)
    as_subclasses = (_Float(0.35), _Int(250), _Float(7.15), _Int(40))
    assert odds.simulated_run(*as_subclasses) == odds.simulated_run(*plan)
    assert odds.live_run(*as_subclasses, table_maximum=_Int(500)) == odds.live_run(
        *plan, table_maximum=500)


def test_best_base_unit_filters_and_breaks_ties_as_the_search_does():
    # 5 exceeds the loss limit and scores 0.0 without a run; 1 and 2 are ranked exactly.
    unit, found = odds.best_base_unit([1, 2, 5], 100, 10, 4)
    scores = {u: odds.simulated_run(u, 100, 10, 4).success for u in (1, 2)}
    assert unit == max(scores, key=scores.get) and found.success == scores[unit]
    # No candidate fits: the first one, as given, with its own odds.
    unit, found = odds.best_base_unit((500.5, 700), 100, 10, 50)
    assert unit == 500.5 and found == odds.simulated_run(500.5, 100, 10, 50)
    # Equal scores: the earlier candidate.
    assert odds.best_base_unit([0.004, 0.001], 100, 10, 50)[0] == 0.004


def test_long_computation_stops_on_ctrl_c():
    # A signal from the system, as Ctrl-C sends it, 0.2 s into a computation of many minutes.
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        with pytest.raises(KeyboardInterrupt):
            odds.simulated_run(0.01, 0, 1000000, 10**6)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def test_a_run_started_from_a_signal_handler_leaves_the_interrupted_one_alone():
    # The engine keeps its storage from run to run; a handler that runs during a computation
    # (the engine lets signals in as it goes) and starts another one must not share it.
    interrupted, inner = (0.01, 1000, 400, 1000), (0.35, 250.75, 7.15, 40.45)
    seen = []
    previous = signal.signal(signal.SIGALRM,
                             lambda signum, frame: seen.append(odds.simulated_run(*inner)))
    signal.setitimer(signal.ITIMER_REAL, 0.02)
    try:
        got = odds.simulated_run(*interrupted)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert seen == [odds.simulated_run(*inner)]
    assert got == odds.simulated_run(*interrupted)
