# The total staked against the expected loss. Every stake s loses s / 37 on average (it wins s
# with 18/37, loses it with 19/37), so without la partage a run's mean result is minus its mean
# total staked over 37 wherever every balance change is the stake itself: there the two
# figures agree exactly in real arithmetic. They part where a balance change is not the stake:
# the live session puts each staked and each won balance to two decimals (half a cent at most
# off where the stakes are off whole cents, a rounding of the doubles where they are not), and
# the simulated run's float balances drift by a rounding per operation.
import math

import pytest

import amber_ladder_odds as odds

WIN = 18 / 37

# (run, plan, off): the plan (the live session's with its table maximum), and how far one
# two-decimal rounding may move a balance off the stake's change (half a cent where the stakes
# are off whole cents, else nothing beyond the doubles' own rounding).
CASES = [
    ("simulated", (1, 100, 10, 50), 0),                  # ints: exact
    ("simulated", (5, 1000, 100, 300), 0),
    ("simulated", (0.1, 100, 10, 50), 0),                # floats that drift
    ("simulated", (0.35, 250.75, 7.15, 40.45), 0),
    ("simulated", (0.01, 1000, 20, 1000), 0),            # 4,016 spins of drift on average
    ("live", (1, 100, 10, 50, math.inf), 0),
    ("live", (1, 1000, 100, 500, 2000), 0),
    ("live", (0.35, 250.75, 35, 100, 500), 0),           # stakes on whole cents, float balances
    ("live", (2.675, 100, 15, 40, math.inf), 0),         # 2.67 on rung 0, 5.35 above
    ("live", (0.333, 100, 10, 50, math.inf), 0.005),     # 0.33, then 0.666, 1.332, ...
    ("live", (0.125, 50.005, 3, 20, 0.26), 0),           # 0.12 on rung 0, 0.25 above
]


@pytest.mark.parametrize("run, plan, off", CASES, ids=str)
def test_the_total_staked_is_37_times_the_expected_loss_up_to_the_roundings(run, plan, off):
    if run == "simulated":
        got = odds.simulated_run(*plan)
        start, goal, max_loss = plan[1:]
    else:
        *amounts, maximum = plan
        got = odds.live_run(*amounts, table_maximum=maximum)
        start, goal, max_loss = (round(a, 2) for a in amounts[1:])
    loss = start - got.expected_final_balance
    # A balance stays below 2 * target - floor (a won stake is at most the balance above the
    # floor): one rounding of a double there moves it by at most 1.5 of its ulps (the balance
    # and the stake each held to half an ulp, the result rounded once more).
    largest = 2 * abs(start + goal) + abs(start - max_loss)
    per_rounding = off + 1.5 * math.ulp(largest)
    # At most one stake a spin: taken off (one rounding) and, with 18/37, won (one more); each
    # rounding of a balance moves the mean loss by as much, and 37 times the loss by 37 times
    # that. Beside it, the engine's sums of doubles, to 1e-12 of the balances.
    bound = 37 * (1 + WIN) * per_rounding * got.expected_spins + 37e-12 * largest
    assert abs(37 * loss - got.expected_staked) <= bound
    if off:
        # Here the two-decimal roundings do part the two figures, by more than the doubles do.
        assert abs(37 * loss - got.expected_staked) > 1e-6 * got.expected_staked
    elif all(isinstance(a, int) for a in plan if not math.isinf(a)):
        # Whole amounts: no rounding at all, only the sums of doubles.
        assert 37 * loss == pytest.approx(got.expected_staked, rel=1e-12)


@pytest.mark.parametrize("call", [
    lambda: odds.simulated_run(1, 100, 0, 50),                  # the goal is reached: no spin
    lambda: odds.simulated_run(0.004, 100, 10, 50),             # a stake of zero: no spin
    lambda: odds.live_run(1, 100, 10, 50, table_maximum=0.5),   # the table takes no stake
    lambda: odds.live_run(7, 100, 10, 5),                       # the stake cannot be lost
    lambda: odds.live_run(1, 100, 10, 50, state=(110, 2, True, 4)),  # waiting on the goal
], ids=["goal reached", "zero stake", "table maximum", "loss limit", "state on the goal"])
def test_a_run_that_places_no_stake_stakes_nothing(call):
    assert call().expected_staked == 0.0
