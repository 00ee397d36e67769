# series_distribution: the sum of sessions is the direct convolution of the session's
# distribution (by cents, each result put to its cent), and with a bankroll the direct walk of
# the bankroll session after session, to 1e-12 per probability; its mean is the sessions times
# the session's mean result; its tail at most the sessions times the session's; the errors
# naming the parameter.
import math
import numbers
from fractions import Fraction

import pytest

import amber_ladder_odds as odds

# (base_unit, initial_balance, goal, max_loss, options): an int plan, drifting floats under a
# table maximum, la partage on an int plan (half-unit refunds) and on a float plan.
PLANS = [
    (1, 20, 4, 10, {}),
    (0.1, 10, 1, 3, dict(table_maximum=0.8)),
    (1, 30, 5, 12, dict(la_partage=True)),
    (0.35, 5.75, 1.4, 2.45, dict(la_partage=True)),
]


def session_results(plan):
    """The session's results in cents with their chances, its tail, its mean result, and
    whether its final balances are all ints."""
    base_unit, balance, goal, max_loss, options = plan
    spread = odds.live_distribution(base_unit, balance, goal, max_loss, **options).final_balance
    start = round(balance, 2)
    results = {}
    for value, chance in zip(spread.values, spread.probabilities):
        cents = round(Fraction(value) * 100 - Fraction(start) * 100)
        results[cents] = results.get(cents, 0.0) + chance
    whole = all(isinstance(v, numbers.Integral) for v in spread.values)
    return results, spread.tail, spread.mean - start, whole


def as_amount(cents, whole):
    return cents // 100 if whole else cents / 100


def convolved(results, sessions):
    """The chances of every total of `sessions` sessions, one session added at a time."""
    totals = {0: 1.0}
    for _ in range(sessions):
        after = {}
        for total, p in totals.items():
            for cents, q in results.items():
                after[total + cents] = after.get(total + cents, 0.0) + p * q
        totals = after
    return totals


def walked(results, sessions, bankroll, max_loss):
    """The bankroll walked session after session: a session is played while the bankroll plus
    the total so far is at least the loss limit. (totals, played, ruined)."""
    limit = Fraction(round(max_loss, 2))
    going, totals, played = {0: 1.0}, {}, {}
    for k in range(1, sessions + 1):
        after = {}
        for total, p in going.items():
            for cents, q in results.items():
                after[total + cents] = after.get(total + cents, 0.0) + p * q
        going = {}
        for total, p in after.items():
            if k < sessions and Fraction(bankroll) + Fraction(total, 100) < limit:
                totals[total] = totals.get(total, 0.0) + p
                played[k] = played.get(k, 0.0) + p
            else:
                going[total] = p
    for total, p in going.items():
        totals[total] = totals.get(total, 0.0) + p
    played[sessions] = math.fsum(going.values())
    ruined = math.fsum(p for k, p in played.items() if k < sessions)
    return totals, played, ruined


def agrees(distribution, want, whole=None):
    """Every listed value's probability is the wanted one to 1e-12, and every wanted value of
    more than 1e-12 is listed."""
    got = dict(zip(distribution.values, distribution.probabilities))
    if whole is not None:
        want = {as_amount(cents, whole): p for cents, p in want.items()}
    for value, p in got.items():
        assert p == pytest.approx(want.get(value, 0.0), abs=1e-12), value
    for value, p in want.items():
        assert value in got or p <= 1e-12, value


@pytest.mark.parametrize("sessions", [1, 2, 7, 30])
@pytest.mark.parametrize("plan", PLANS, ids=str)
def test_the_total_of_sessions_is_the_direct_convolution_of_one(plan, sessions):
    base_unit, balance, goal, max_loss, options = plan
    results, tail, mean, whole = session_results(plan)
    series = odds.series_distribution(base_unit, balance, goal, max_loss, sessions, **options)
    agrees(series.total, convolved(results, sessions), whole)
    kind = numbers.Integral if whole else float
    assert all(isinstance(v, kind) for v in series.total.values)
    assert all(round(v, 2) == v for v in series.total.values)
    # The mean over every series, and that of the listed totals, is the sessions' mean.
    assert series.total.mean == pytest.approx(sessions * mean, rel=1e-12, abs=1e-12)
    listed = math.fsum(v * p for v, p in zip(series.total.values, series.total.probabilities))
    assert listed == pytest.approx(sessions * mean, abs=1e-9)
    assert tail <= series.total.tail <= sessions * tail
    assert series.ruined == 0.0
    assert series.played == odds.Distribution([sessions], [1.0], mean=sessions)


@pytest.mark.parametrize("sessions, bankroll", [(1, 10), (5, 10), (12, 25), (30, 40.5)])
@pytest.mark.parametrize("plan", PLANS, ids=str)
def test_the_bankroll_is_walked_session_after_session(plan, sessions, bankroll):
    base_unit, balance, goal, max_loss, options = plan
    bankroll = max(bankroll, round(max_loss, 2))
    results, tail, _, whole = session_results(plan)
    series = odds.series_distribution(base_unit, balance, goal, max_loss, sessions,
                                      bankroll=bankroll, **options)
    totals, played, ruined = walked(results, sessions, bankroll, max_loss)
    agrees(series.total, totals, whole)
    agrees(series.played, played)
    assert series.ruined == pytest.approx(ruined, abs=1e-12)
    assert series.total.tail <= sessions * tail
    assert series.played.tail == series.total.tail


def test_a_bankroll_of_one_loss_limit_stops_at_the_first_session_lost():
    # Bankroll 10, loss limit 10: after the first session the series plays on only while its
    # total is at least 0, so it stops at the first session that ends below the start.
    results, *_ = session_results(PLANS[0])
    behind = math.fsum(p for cents, p in results.items() if cents < 0)
    series = odds.series_distribution(1, 20, 4, 10, 2, bankroll=10)
    assert list(series.played.values) == [1, 2]
    assert series.played.probabilities[0] == pytest.approx(behind, abs=1e-15)
    assert series.ruined == pytest.approx(behind, abs=1e-15)


def test_a_bankroll_too_deep_to_reach_is_no_bankroll():
    # Ten sessions lose at most 100: a bankroll of 200 never stops the series.
    with_it = odds.series_distribution(1, 20, 4, 10, 10, bankroll=200)
    without = odds.series_distribution(1, 20, 4, 10, 10)
    assert with_it.ruined == 0.0 and list(with_it.played.values) == [10]
    agrees(with_it.total, dict(zip(without.total.values, without.total.probabilities)))


@pytest.mark.parametrize("call, error, text", [
    (lambda: odds.series_distribution(1, 200, 20, 100, 0), ValueError,
     "sessions must lie between 1 and 10**6, got 0"),
    (lambda: odds.series_distribution(1, 200, 20, 100, 10**6 + 1), ValueError,
     "sessions must lie between 1 and 10**6, got 1000001"),
    (lambda: odds.series_distribution(1, 200, 20, 100, 2.0), TypeError,
     "sessions must be an int, not float"),
    (lambda: odds.series_distribution(1, 200, 20, 100, True), TypeError,
     "sessions must be an int, not bool"),
    (lambda: odds.series_distribution(1, 200, 20, 100.004, 30, bankroll=99.99), ValueError,
     "bankroll must be at least the loss limit 100.0, got 99.99"),
    (lambda: odds.series_distribution(1, 200, 20, 100, 30, bankroll="1000"), TypeError,
     "bankroll must be an int or a float, not str"),
    (lambda: odds.series_distribution(1, 200, 20, 100, 30, bankroll=math.inf), ValueError,
     "bankroll must be finite, got inf"),
    (lambda: odds.series_distribution(1, 200, 20, 100, 30, la_partage=0), TypeError,
     "la_partage must be a bool, not int"),
    (lambda: odds.series_distribution(1, 200, None, 100, 30), TypeError,
     "goal must be an int or a float, not NoneType"),
    (lambda: odds.series_distribution(0.001, 200, 20, 100, 30), ValueError,
     "base_unit 0.001 gives a stake of 0.0 at two decimals: a stake of zero never moves the "
     "balance, so the run could never reach its goal or its loss limit"),
])
def test_a_bad_value_is_refused_naming_its_parameter(call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert str(caught.value) == text


def test_a_series_too_wide_for_its_grid_is_refused():
    # The results of the la partage session spread some 57 units about their mean: a million
    # sessions spread 57,000 units, some 10**8 cents within nine standard deviations.
    with pytest.raises(ValueError, match=r"^the totals of 1000000 sessions span \d+ steps of 1 "
                                         r"cents: a series holds at most 2\*\*24$"):
        odds.series_distribution(0.35, 250.75, 35, 100, 10**6, table_maximum=500,
                                 la_partage=True)
