"""The live session's two walks: densely by cents, and balance by balance (the replay).

The dense walk moves whole arrays of balances by whole cents where it has proven that every
stake, win and refund lands on a whole cent; each plan below must be walked that way and give
the replay's odds. Plans it cannot prove go to the replay.
"""

import math

import pytest

from amber_ladder_odds import _engine

# (base_unit, initial_balance, goal, max_loss, table_maximum, la_partage)
DENSE_PLANS = [
    pytest.param((0.35, 250.75, 35, 100, 500, True), id="drifting stakes, refunds"),
    pytest.param((0.35, 250.75, 35, 100, 500, False), id="drifting stakes"),
    pytest.param((0.1, 100, 10, 50, 200, True), id="0.1, refunds"),
    pytest.param((0.3, 10, 5, 15, 5, True), id="floor below zero, maximum cuts"),
    pytest.param((0.125, 50.005, 3, 20, math.inf, True), id="round ties"),
    pytest.param((2.675, 100.005, 30, 60, math.inf, True), id="2.675 rounds down"),
    pytest.param((1, 1000, 100, 500, 2000, True), id="int amounts, refunds"),
    pytest.param((1, 100, 10, 7, math.inf, False), id="int amounts"),
    pytest.param((2, 500.25, 40, 150, 300, True), id="mixed kinds"),
    pytest.param((1.23, 20, 10, 30, math.inf, True), id="refunds of odd cents"),
    pytest.param((1, 10, 0, 5, math.inf, True), id="goal reached before a stake"),
    pytest.param((6, 10, 5, 5, math.inf, True), id="stake beyond the loss limit"),
    pytest.param((1, 10, 5, 5, 0.5, False), id="stake beyond the table maximum"),
    # The rung above the bottom one is beyond the table maximum: every lost stake ends.
    pytest.param((1, 10, 5, 5, 1.5, False), id="rung above beyond the table maximum"),
    # The bottom stake 0.12 lost from 10 leaves 9.88, the floor plus that stake: "Table
    # Limit", where the unrounded 0.125 would say "Lost".
    pytest.param((0.125, 10, 1, 0.24, math.inf, False), id="lost down to the floor plus the stake"),
]


def _agree(dense, replay):
    for got, want in zip(dense[:4], replay[:4]):
        assert got == pytest.approx(want, abs=1e-12)
    # Sums over up to millions of weights in another order: the same to 1e-11 of the value.
    for got, want in zip(dense[4:7], replay[4:7], strict=True):
        assert got == pytest.approx(want, rel=1e-11, abs=1e-12)


@pytest.mark.parametrize("plan", DENSE_PLANS)
def test_dense_walk_gives_the_replays_odds(plan):
    dense = _engine.live_run(*plan)
    replay = _engine.live_run(*plan, replay=True)
    assert (dense[-1][0], replay[-1][0]) == ("cents", "replay")
    _agree(dense, replay)


def test_a_session_that_stops_on_its_initial_balance_is_tied():
    # Six wins make 13; stake 0.5 lost (12.5), stake 1 lost on zero with 0.5 back (12.0),
    # stake 2 lost (10.0): the rung above, 4, would pass the floor 7.25, and the session
    # stops on 10 exactly, "Tied" (10 - 2 is still above the floor: not "Lost").
    plan = (0.5, 10, 4, 2.75, math.inf, True)
    dense = _engine.live_run(*plan)
    assert dense[-1][0] == "cents"
    assert dense[2] > 0
    _agree(dense, _engine.live_run(*plan, replay=True))


@pytest.mark.parametrize(
    "plan",
    [
        # The rung above 0.0125 is 0.025: two and a half cents, a rounding tie at every stake.
        pytest.param(((0.0125, 20, 1, 30, math.inf, True)), id="half-cent stake"),
        # Beyond 2**28 the walk's error bounds no longer hold.
        pytest.param(((1, 2**29, 10, 7, math.inf, False)), id="large balance"),
    ],
)
def test_plans_outside_the_dense_walk_are_replayed(plan):
    got = _engine.live_run(*plan)
    assert got[-1][0] == "replay"
    _agree(got, _engine.live_run(*plan, replay=True))
