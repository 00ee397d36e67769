# The spin-by-spin model (tests/spin_model.py) against the exact odds: its outcomes, mean
# spins, mean final balance and mean total staked must be those of simulated_run and live_run,
# and a live session followed from any state it reaches must add up to the session from its
# start.
import math

import pytest

import amber_ladder_odds as odds

import spin_model

# Small enough for the model to follow every state: (base_unit, initial_balance, goal,
# max_loss). Integers; floats that drift (0.1, 0.3); ties of Python's round (0.125 -> 0.12,
# 0.375 -> 0.38, 2.675 -> 2.67, 100.005 -> 100.0); mixed kinds; a goal already reached; a
# stake above the loss limit; a stake that rounds to zero.
SIMULATED_PLANS = [
    (1, 100, 10, 50),
    (2, 500, 8, 150),
    (0.1, 100, 1, 12.7),
    (0.3, 100, 3, 30),
    (0.125, 50, 1, 10),
    (0.375, 20.5, 3, 11.25),
    (2.675, 100.005, 20, 40),
    (2, 500.25, 10, 150),
    (1, 100, 0, 50),
    (7, 100, 10, 5),
    (0.001, 100, 10, 5),
]

# The same for the live session, with table maxima and la partage: (base_unit,
# initial_balance, goal, max_loss, table_maximum, la_partage).
LIVE_PLANS = [
    (1, 100, 10, 50, math.inf, False),
    (1, 100, 10, 50, 8, False),            # the table maximum stops the climb at 8
    (1, 100, 6, 30, math.inf, True),
    (5, 1000, 50, 300, 40, True),
    (0.1, 100, 1, 20, math.inf, False),
    (0.3, 100, 2, 10, 5, True),
    (0.125, 50.005, 0.5, 10.126, math.inf, True),  # 0.125 stakes 0.12, a rung above 0.25
    (2.675, 100, 15, 40, math.inf, False),
    (0.35, 250.75, 2.15, 10.45, 10, True),
    (1, 100, 0, 50, math.inf, False),
    (7, 100, 10, 5, math.inf, False),
    (3, 100, 10, 50, 2, False),            # the bottom stake is above the table maximum
    # Sitting out after a zero at a la partage table, the refund lifts 0.14 + 0.01 to
    # 0.15000000000000002, which is 0.1 + 0.05: the session ends "Won" at the loop test.
    (0.01, 0.1, 0.05, 1, math.inf, True),
]

TAIL = 1e-15  # what the model leaves out: the means it gives are then exact to about 1e-13


def close(got, want):
    assert got == pytest.approx(want, rel=1e-12, abs=1e-12)


@pytest.mark.parametrize("plan", SIMULATED_PLANS, ids=str)
def test_the_simulated_run_spin_by_spin_gives_the_exact_odds(plan):
    exact = odds.simulated_run(*plan)
    model = spin_model.simulated(*plan, tail=TAIL)
    assert model.tail <= TAIL
    close(model.outcomes.get("yes", 0.0), exact.success)
    close(model.mean_spins, exact.expected_spins)
    close(model.mean_final_balance, exact.expected_final_balance)
    close(model.staked, exact.expected_staked)


@pytest.mark.parametrize("plan", LIVE_PLANS, ids=str)
def test_the_live_session_spin_by_spin_gives_the_exact_odds(plan):
    *amounts, maximum, la_partage = plan
    exact = odds.live_run(*amounts, table_maximum=maximum, la_partage=la_partage)
    model = spin_model.live(*plan, tail=TAIL)
    assert model.tail <= TAIL
    for word, chance in zip(("Won", "Lost", "Tied", "Table Limit"), exact[:4], strict=True):
        close(model.outcomes.get(word, 0.0), chance)
    close(model.mean_spins, exact.expected_spins)
    close(model.mean_final_balance, exact.expected_final_balance)
    close(model.staked, exact.expected_staked)


def test_a_refund_ends_a_session_at_the_loop_test_while_it_sits_out():
    # The target 0.1 + 0.05 is 0.15000000000000002, so five won stakes of 0.01 leave the
    # session at 0.15, short of it; a zero then takes the stake (0.14) and refunds 0.01 without
    # rounding the sum, 0.14 + 0.01 = 0.15000000000000002: sitting out, the session meets the
    # target at the loop test and ends "Won". Only that refund gives this balance.
    assert 0.1 + 0.05 == 0.14 + 0.01 == 0.15000000000000002 > 0.15
    model = spin_model.live(0.01, 0.1, 0.05, 1, math.inf, True, tail=TAIL)
    assert dict(model.final_balance)[0.15000000000000002] > 0
    # From that state the session ends at once.
    at = spin_model.live(0.01, 0.1, 0.05, 1, math.inf, True, tail=TAIL,
                         state=odds.LiveState(0.15000000000000002, 0, True, 0.01))
    assert at.outcomes == {"Won": 1.0} and at.spins == [(0, 1.0)]
    assert at.final_balance == [(0.15000000000000002, 1.0)]


def shifted(spread, chance):
    """The spread's final balances and spin counts, one spin later, weighed by `chance`."""
    return ([(b, p * chance) for b, p in spread.final_balance],
            [(s + 1, p * chance) for s, p in spread.spins])


def added(pairs):
    """Pairs of (value, chance) with equal values (of the same type) added up."""
    total = {}
    for value, chance in pairs:
        key = spin_model.typed(value)
        total[key] = total.get(key, 0.0) + chance
    return {key: chance for key, chance in total.items()}


@pytest.mark.parametrize("plan", [
    (1, 100, 6, 30, math.inf, True),
    (0.3, 100, 2, 10, 5, True),
    (0.125, 50.005, 0.5, 10.126, math.inf, False),  # stake 0.12 from 50.01
])
def test_a_session_from_the_states_of_its_first_spin_adds_up_to_the_whole(plan):
    # After its first spin a session is won (back at rung 0 with the stake as its last), sits
    # out after a zero (refunded at a la partage table) or after another number: the model
    # from each of those states, one spin later and weighed by its chance, is the model from
    # the start. Every state here passes the stop test, so none ends on the first spin.
    base_unit, initial_balance, *_, la_partage = plan
    stake = round(base_unit, 2)
    staked = round(round(initial_balance, 2) - stake, 2)
    zero_balance = staked + round(0.5 * stake, 2) if la_partage else staked
    states = [
        (spin_model.WIN, (round(staked + 2 * stake, 2), 0, False, stake)),
        (spin_model.ZERO, (zero_balance, 0, True, stake)),
        (spin_model.OTHER, (staked, 0, True, stake)),
    ]
    whole = spin_model.live(*plan, tail=TAIL)
    balances, spins = [], []
    outcomes = {}
    staked = stake  # the first stake, then what each state goes on to stake
    for chance, state in states:
        part = spin_model.live(*plan, state=odds.LiveState(*state), tail=TAIL)
        b, s = shifted(part, chance)
        balances += b
        spins += s
        for word, p in part.outcomes.items():
            outcomes[word] = outcomes.get(word, 0.0) + p * chance
        staked += chance * part.staked
    assert staked == pytest.approx(whole.staked, rel=1e-9)
    for got, want in ((added(balances), added(whole.final_balance)),
                      (added(spins), added(whole.spins)), (outcomes, whole.outcomes)):
        # Each walk stops at its own depth: a value one of them reached and the other did not
        # holds less than the tail.
        for key in set(got) | set(want):
            assert got.get(key, 0.0) == pytest.approx(want.get(key, 0.0), rel=1e-9,
                                                      abs=10 * TAIL), key


@pytest.mark.parametrize("plan, balance, counter, stake", [
    ((1, 100, 10, 50, math.inf, False), 93, 2, 4),       # stakes 1, 2 and 4 lost
    ((0.3, 100, 2, 10, 5, True), 98.15, 1, 0.6),        # a float balance, rung 1
])
def test_a_session_sitting_out_waits_for_its_chance_then_climbs(plan, balance, counter, stake):
    # Sitting out at rung k: a hit moves it to rung k + 1, ready to stake; a miss leaves it as
    # it was. So the model from that state is, one spin later, WIN times the model from the
    # rung above plus LOSE times itself.
    waiting = spin_model.live(*plan, state=odds.LiveState(balance, counter, True, stake),
                              tail=TAIL)
    above = spin_model.live(*plan, state=odds.LiveState(balance, counter + 1, False, stake),
                            tail=TAIL)
    b_hit, s_hit = shifted(above, spin_model.WIN)
    b_miss, s_miss = shifted(waiting, spin_model.LOSE)
    for got, want in ((added(b_hit + b_miss), added(waiting.final_balance)),
                      (added(s_hit + s_miss), added(waiting.spins))):
        for key in set(got) | set(want):
            assert got.get(key, 0.0) == pytest.approx(want.get(key, 0.0), rel=1e-9,
                                                      abs=10 * TAIL), key
    for word in set(waiting.outcomes) | set(above.outcomes):
        assert waiting.outcomes.get(word, 0.0) == pytest.approx(
            spin_model.WIN * above.outcomes.get(word, 0.0)
            + spin_model.LOSE * waiting.outcomes.get(word, 0.0), rel=1e-9, abs=10 * TAIL)
