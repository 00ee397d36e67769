# live_run from a state mid-session: the spin-by-spin model from the same state gives the same
# outcomes and means; the walk by cents and the replay agree from every state; the start state
# is the session from its start; a bad state is refused with the texts of its check.
import math

import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import _engine

import spin_model

TAIL = 1e-15  # what the model leaves out: its means are then exact to about 1e-13

# (plan, state): plan = (base_unit, initial_balance, goal, max_loss, table_maximum,
# la_partage), state = (balance, counter, waiting, last_stake).
CASES = [
    # Integers: waiting after three lost stakes, ready on the rung above, back on rung 0.
    ((1, 100, 10, 50, math.inf, False), (93, 2, True, 4)),
    ((1, 100, 10, 50, math.inf, False), (93, 3, False, 4)),
    ((1, 100, 10, 50, math.inf, False), (105, 0, False, 1)),
    # Rung 0 with a stake placed: only the outcome word of a session ending at once reads it.
    ((1, 100, 10, 50, math.inf, False), (51, 0, False, 2)),
    ((1, 100, 10, 50, math.inf, False), (110, 2, True, 4)),  # waiting on the goal: "Won"
    # The table maximum: the rung above 8 is 16, so waiting after a lost 8 ends at once.
    ((1, 100, 10, 50, 8, False), (85, 3, True, 8)),
    ((1, 100, 10, 50, 8, False), (93, 3, False, 4)),
    # The loss limit: a rung that can no longer be lost.
    ((1, 100, 10, 50, math.inf, False), (60, 4, True, 8)),
    # La partage: an int session with a refunded float balance, waiting.
    ((1, 100, 6, 30, math.inf, True), (99.5, 0, True, 1)),
    ((5, 1000, 50, 300, 40, True), (982.5, 1, True, 10)),
    # Drifting float stakes: 0.1 doubled, 0.3 at la partage, rung after rung.
    ((0.1, 100, 1, 20, math.inf, False), (99.3, 2, True, 0.4)),
    ((0.1, 100, 1, 20, math.inf, False), (99.3, 3, False, 0.4)),
    ((0.3, 100, 2, 10, 5, True), (98.15, 1, True, 0.6)),
    ((0.3, 100, 2, 10, 5, True), (99.85, 0, True, 0.3)),
    # Ties of Python's round: 0.125 stakes 0.12 from 50.01; 2.675 stakes 2.67.
    ((0.125, 50.005, 0.5, 10.126, math.inf, True), (49.89, 1, False, 0.12)),
    ((2.675, 100, 15, 40, math.inf, False), (97.33, 0, True, 2.67)),
    ((0.35, 250.75, 2.15, 10.45, 10, True), (249.7, 2, False, 0.7)),
    # Sitting out after a zero at rung 1: the refund lifted 0.14 to 0.14 + 0.01, which is the
    # goal 0.1 + 0.05 (0.15000000000000002): the session ends "Won" at the loop test.
    ((0.01, 0.1, 0.05, 1, math.inf, True), (0.14 + 0.01, 1, True, 0.02)),
    ((0.01, 0.1, 0.05, 1, math.inf, True), (0.09, 0, True, 0.01)),
]


def close(got, want):
    assert got == pytest.approx(want, rel=1e-12, abs=1e-12)


def run(plan, state=None, replay=False):
    """The session's odds, with the walk that computed them as their ``walk``."""
    *amounts, maximum, la_partage = plan
    *fields, walk = _engine.live_run(*amounts, maximum, la_partage, replay, state)
    got = odds.LiveRunOdds(*fields)
    got._walk = walk
    return got


@pytest.mark.parametrize("plan, state", CASES, ids=str)
def test_a_session_from_a_state_has_the_models_odds(plan, state):
    *amounts, maximum, la_partage = plan
    got = odds.live_run(*amounts, table_maximum=maximum, la_partage=la_partage,
                        state=odds.LiveState(*state))
    model = spin_model.live(*plan, state=odds.LiveState(*state), tail=TAIL)
    for word, share in (("Won", got.won), ("Lost", got.lost), ("Tied", got.tied),
                        ("Table Limit", got.table_limit)):
        close(share, model.outcomes.get(word, 0.0))
    close(got.expected_spins, model.mean_spins)
    close(got.expected_final_balance, model.mean_final_balance)
    close(got.expected_staked, model.staked)
    # The walk by cents (where it applies) and the replay from the same state.
    replayed = run(plan, state, replay=True)
    for a, b in zip(got, replayed):
        close(a, b)


@pytest.mark.parametrize("plan, state", [
    ((1, 100, 10, 50, math.inf, False), (93, 3, False, 4)),
    ((1, 1000, 100, 500, 2000, False), (993, 3, True, 4)),
    ((0.35, 250.75, 35, 100, 500, True), (249.7, 2, False, 0.7)),
], ids=str)
def test_the_walk_by_cents_starts_from_a_state_on_whole_cents(plan, state):
    # A state mid-climb, waiting or not, is walked densely as the start is.
    assert run(plan, state).walk.name == "cents"


@pytest.mark.parametrize("plan", [
    (1, 100, 10, 50, math.inf, False),
    (0.35, 250.755, 2.15, 10.45, 10, True),  # the balance is 250.76 at two decimals
    (2.675, 100.005, 15, 40, math.inf, False),
], ids=str)
def test_the_start_state_is_the_session_from_its_start(plan):
    start = odds.LiveState(round(plan[1], 2), 0, False, None)
    assert run(plan, start) == run(plan)
    assert run(plan, start, replay=True) == run(plan, replay=True)


@pytest.mark.parametrize("state, error, text", [
    ("93", TypeError,
     "state must be a LiveState(balance, counter, waiting, last_stake), not str"),
    ((93, 2, True), TypeError,
     "state must have the 4 fields of LiveState(balance, counter, waiting, last_stake), got 3"),
    ((93, -1, True, 4), ValueError, "state.counter must be 0 or more, got -1"),
    ((93, 2, 1, 4), TypeError, "state.waiting must be a bool, not int"),
    ((math.nan, 2, True, 4), ValueError, "state.balance must be a number, got nan"),
    ((93, 2, True, "4"), TypeError, "state.last_stake must be an int or a float, not str"),
    ((93, 2, True, None), ValueError,
     "state.last_stake is None, but a session sits out spins or stands above rung 0 only after "
     "losing a stake"),
    ((93, 2000, True, 4), OverflowError, "state.counter must be at most 1024, got 2000"),
])
def test_a_bad_state_is_refused_naming_it(state, error, text):
    with pytest.raises(error) as caught:
        odds.live_run(1, 100, 10, 50, state=state)
    assert str(caught.value) == text
