# live_distribution against the spin-by-spin model (tests/spin_model.py): the same final
# balances (the same numbers of the same kinds) and spin counts with the same chances, the same
# chances of "Won" at each count, from the start and from states mid-session; its means and
# shares are live_run's.
import math

import numpy as np
import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import _engine
from amber_ladder_odds._distribution import numbers_of

import spin_model

TAIL = 1e-15  # what the model leaves out, below the distribution's own tail

# (base_unit, initial_balance, goal, max_loss, table_maximum, la_partage), state.
CASES = [
    ((1, 100, 10, 50, math.inf, False), None),
    ((1, 100, 10, 50, 8, False), None),                 # the table maximum stops the climb
    ((1, 100, 6, 30, math.inf, True), None),            # an int plan refunded into floats
    ((5, 1000, 50, 300, 40, True), None),
    ((0.1, 100, 1, 20, math.inf, False), None),         # stakes that drift
    ((0.3, 100, 2, 10, 5, True), None),
    ((0.125, 50.005, 0.5, 10.126, math.inf, True), None),  # ties of round: 0.12 from 50.01
    ((2.675, 100, 15, 40, math.inf, False), None),
    ((0.35, 250.75, 2.15, 10.45, 10, True), None),
    ((1, 100, 0, 50, math.inf, False), None),           # the goal is reached: no spin
    ((7, 100, 10, 5, math.inf, False), None),           # the stake is above the loss limit
    ((0.01, 0.1, 0.05, 1, math.inf, True), None),       # a refund lifts it to the goal
    # States mid-session: waiting or not, at each rung, ending at the loop test while
    # sitting out, or at once by the stop test.
    ((1, 100, 10, 50, math.inf, False), (93, 2, True, 4)),
    ((1, 100, 10, 50, math.inf, False), (93, 3, False, 4)),
    ((1, 100, 10, 50, math.inf, False), (51, 0, False, 2)),
    ((1, 100, 10, 50, 8, False), (85, 3, True, 8)),
    ((1, 100, 6, 30, math.inf, True), (99.5, 0, True, 1)),
    ((0.1, 100, 1, 20, math.inf, False), (99.3, 2, True, 0.4)),
    ((0.3, 100, 2, 10, 5, True), (98.15, 1, True, 0.6)),
    ((0.125, 50.005, 0.5, 10.126, math.inf, True), (49.89, 1, False, 0.12)),
    ((0.35, 250.75, 2.15, 10.45, 10, True), (249.7, 2, False, 0.7)),
    ((0.01, 0.1, 0.05, 1, math.inf, True), (0.14 + 0.01, 1, True, 0.02)),
]


def plain(found):
    """An engine result with its arrays as lists, to compare it whole."""
    if isinstance(found, np.ndarray):
        return found.tolist()
    return tuple(map(plain, found)) if isinstance(found, tuple) else found


def close(got, want):
    assert got == pytest.approx(want, rel=1e-12, abs=1e-12)


def by_value(pairs):
    """(value, chance) pairs with equal numbers as one (the int where an int is among them)."""
    merged = {}
    for value, chance in pairs:
        held = merged.get(value)
        shown = value if held is None or type(value) is int else held[0]
        merged[value] = (shown, (held[1] if held else 0.0) + chance)
    return sorted(merged.values())


@pytest.mark.parametrize("plan, state", CASES, ids=str)
def test_the_distribution_is_the_models(plan, state):
    *amounts, maximum, la_partage = plan
    state = state and odds.LiveState(*state)
    got = odds.live_distribution(*amounts, table_maximum=maximum, la_partage=la_partage,
                                 state=state)
    model = spin_model.live(*plan, state=state, tail=TAIL)
    want = by_value(model.final_balance)
    # Every final balance of the model, with its kind, and no other.
    assert [(type(v), v) for v in got.final_balance.exact_values()] == [
        (type(v), v) for v, _ in want]
    for p, (_, q) in zip(got.final_balance.probabilities, want):
        close(p, q)
    # Every spin count from the smallest on; those the model does not list have no chance.
    spins = dict(model.spins)
    values = got.spins.values.tolist()
    assert values == list(range(values[0], values[-1] + 1)) and values[0] == min(spins)
    for n, p in zip(values, got.spins.probabilities):
        close(p, spins.get(n, 0.0))
    # The counts beyond the last listed are the tail's (the model follows them further).
    beyond = math.fsum(p for n, p in spins.items() if n > values[-1])
    assert beyond <= got.spins.tail + TAIL
    # The joint of "Won" and spins, count by count and summed up to each count (and from
    # below the first count to past the last).
    won = dict(model.spins_of("Won"))
    assert len(got.won_spins) == len(values)
    for n, p in zip(values, got.won_spins):
        close(p, won.get(n, 0.0))
    for n in range(max(values[0] - 1, 0), values[-1] + 2):
        close(got.won_within(n), math.fsum(p for m, p in won.items() if m <= n))
    # The tail is what is left, and the means and shares are live_run's.
    for d in (got.final_balance, got.spins):
        assert 0.0 <= d.tail <= 1e-12
        close(math.fsum(d.probabilities) + d.tail, 1.0)
    exact = odds.live_run(*amounts, table_maximum=maximum, la_partage=la_partage, state=state)
    assert got[:4] == exact[:4]
    assert got.spins.mean == exact.expected_spins
    assert got.final_balance.mean == exact.expected_final_balance
    for word, share in zip(("Won", "Lost", "Tied", "Table Limit"), got[:4]):
        close(share, model.outcomes.get(word, 0.0))


# The walk each plan takes: by levels wherever no zero gives anything back and every won climb
# moves the balance on by the same cents; by cents at a la partage table or where the climbs'
# nets differ (2.675 and 0.125 stake 2.67 and 0.12 on the bottom rung, then twice the unrounded
# unit), an int session with refunds among them (its balances are ints until a refund, floats
# after); state by state for a state off whole cents.
WALKED = [
    ((1, 100, 10, 50, math.inf, False), None, "levels"),
    ((1, 100, 10, 50, 8, False), None, "levels"),
    ((1, 100, 6, 30, math.inf, True), None, "cents"),
    ((5, 1000, 50, 300, 40, True), None, "cents"),
    ((1, 1000, 100, 500, 2000, True), None, "cents"),
    ((0.1, 100, 1, 20, math.inf, False), None, "levels"),
    ((0.3, 100, 2, 10, 5, True), None, "cents"),
    ((0.125, 50.005, 0.5, 10.126, math.inf, True), None, "cents"),
    ((0.125, 50.005, 0.5, 10.126, math.inf, False), None, "cents"),
    ((2.675, 100, 15, 40, math.inf, False), None, "cents"),
    ((0.35, 250.75, 2.15, 10.45, 10, True), None, "cents"),
    ((1, 100, 0, 50, math.inf, False), None, "levels"),
    ((7, 100, 10, 5, math.inf, False), None, "levels"),
    ((0.01, 0.1, 0.05, 1, math.inf, True), None, "cents"),
    ((1, 1000, 100, 500, 2000, False), None, "levels"),
    ((0.35, 250.75, 35, 100, 500, False), None, "levels"),
    ((1, 100, 10, 50, math.inf, False), (93, 2, True, 4), "levels"),
    ((1, 100, 10, 50, math.inf, False), (93, 3, False, 4), "levels"),
    ((1, 100, 10, 50, math.inf, False), (51, 0, False, 2), "levels"),
    ((1, 100, 10, 50, 8, False), (85, 3, True, 8), "levels"),
    ((1, 100, 6, 30, math.inf, True), (99.5, 0, True, 1), "cents"),  # a float from the start
    ((0.1, 100, 1, 20, math.inf, False), (99.3, 2, True, 0.4), "levels"),
    ((0.3, 100, 2, 10, 5, True), (98.15, 1, True, 0.6), "cents"),
    ((0.125, 50.005, 0.5, 10.126, math.inf, True), (49.89, 1, False, 0.12), "cents"),
    ((0.35, 250.75, 2.15, 10.45, 10, True), (249.7, 2, False, 0.7), "cents"),
    ((0.01, 0.1, 0.05, 1, math.inf, True), (0.14 + 0.01, 1, True, 0.02), "states"),
    ((1, 1000, 100, 500, 2000, False), (993, 3, True, 4), "levels"),
    ((0.35, 250.75, 7, 20, 100, True), (249.7, 2, False, 0.7), "cents"),
    # Rows of 20,000 cents, from the floor at 0 to the goal: long enough for the walk to leave
    # out their ends' negligible chances, spin by spin.
    ((0.05, 200, 2, 200, math.inf, True), None, "cents"),
]


@pytest.mark.parametrize("plan, state, walk", WALKED, ids=str)
def test_each_walk_is_the_general_walk(plan, state, walk):
    # The walk each plan takes against the walk state by state in the session's numbers: the
    # same values and spin counts, the same chances to the last bits of sums in another order;
    # the shares its sink summed are the model's.
    *amounts, maximum, la_partage = plan
    fast = _engine.live_distribution(*amounts, maximum, la_partage, state)
    general = _engine.live_distribution(*amounts, maximum, la_partage, state, general=True)
    assert (fast[-1][0], general[-1][0]) == (walk, "states")
    assert fast[0] == general[0]
    balances = numbers_of(*fast[2])
    assert balances == numbers_of(*general[2])
    assert [type(b) for b in balances] == [type(b) for b in numbers_of(*general[2])]
    assert fast[4] == general[4] and len(fast[5]) == len(general[5]) == len(fast[8])
    for got, want in ((fast[5], general[5]), ((fast[6],), (general[6],)), (fast[8], general[8])):
        assert got == pytest.approx(want, rel=1e-12, abs=1e-15)
    if walk == "levels":
        # Its final balances and shares over every session: the general walk's (which leaves
        # its tail out) and at most that tail more in all.
        assert fast[7] <= 1e-20  # the chances too small to follow
        for got, want in zip(fast[3], general[3]):
            assert want * (1 - 1e-12) <= got <= want * (1 + 1e-12) + general[6]
        assert math.fsum(fast[3]) == pytest.approx(math.fsum(general[3]) + general[6], abs=1e-14)
        for share, want in zip(fast[1], general[0][:4]):
            assert share == pytest.approx(want, abs=1e-13)
    else:
        assert fast[3] == pytest.approx(general[3], rel=1e-12, abs=1e-15)
        assert fast[7] == fast[6]
    # The shares summed over millions of ends, in two orders.
    for share, other, want in zip(fast[1], general[1], general[0][:4]):
        assert share == pytest.approx(other, abs=1e-11)
        assert share == pytest.approx(want, abs=1e-11)


@pytest.mark.parametrize("amounts, maximum, la_partage", [
    ((1, 1000, 100, 500), 2000, False),
    ((0.35, 250.75, 35, 100), 500, True),
], ids=str)
def test_the_listed_part_sums_to_live_runs_odds(amounts, maximum, la_partage):
    # The benchmark's sessions, too long for the model: what the walk's sink summed over the
    # listed sessions is live_run's, within the tail; the chances of "Won" by spin count add up
    # to its share, each within the count's own chance.
    exact = odds.live_run(*amounts, table_maximum=maximum, la_partage=la_partage)
    (*_,), words, balances, chances, first, spins, tail, _, won, _ = _engine.live_distribution(
        *amounts, maximum, la_partage)
    assert math.fsum(won) == pytest.approx(words[0], abs=1e-12)
    assert len(won) == len(spins) and all(0.0 <= w <= p * (1 + 1e-12) for w, p in zip(won, spins))
    assert tail <= 1e-12
    for share, want in zip(words, exact[:4]):
        assert share == pytest.approx(want, abs=2e-12)
    listed = math.fsum(b * p for b, p in zip(numbers_of(*balances), chances))
    assert listed == pytest.approx(exact.expected_final_balance, rel=1e-9)
    listed = math.fsum((first + i) * p for i, p in enumerate(spins))
    assert listed == pytest.approx(exact.expected_spins, rel=1e-9)


@pytest.mark.parametrize("spins, error, text", [
    ("40", TypeError, "spins must be an int, not str"),
    (40.0, TypeError, "spins must be an int, not float"),
    (True, TypeError, "spins must be an int, not bool"),
    (None, TypeError, "spins must be an int, not NoneType"),
    (-1, ValueError, "spins must be 0 or more, got -1"),
])
def test_won_within_refuses_a_count_that_is_not_one(spins, error, text):
    session = odds.live_distribution(1, 100, 10, 50)
    with pytest.raises(error) as caught:
        session.won_within(spins)
    assert str(caught.value) == text


def test_won_within_is_the_joint_not_the_product_of_the_marginals():
    # Winning 10 from 100 with a stake of 1 takes at least 10 decided spins: nothing is won
    # within 9, however likely a session of 9 spins is to end (five stakes lost in a row).
    session = odds.live_distribution(1, 100, 10, 50)
    assert session.won_within(0) == session.won_within(9) == 0.0
    assert session.spins.cdf(9) > 0.0
    assert session.won_within(10) == session.won_spins[1] > 0.0
    # Every count: the chance of "Won", up to the tail.
    assert session.won - session.spins.tail <= session.won_within(10**9) <= session.won


def test_a_bad_state_or_amount_is_refused_as_live_run_refuses_it():
    with pytest.raises(ValueError, match="state.counter must be 0 or more, got -1"):
        odds.live_distribution(1, 100, 10, 50, state=(93, -1, True, 4))
    with pytest.raises(TypeError, match="goal must be an int or a float, not str"):
        odds.live_distribution(1, 100, "10", 50)
    with pytest.raises(ValueError, match="a won climb does not move the balance on"):
        odds.live_distribution(0.005, 100, 10, 50)


@pytest.mark.parametrize("plan, state", CASES + [
    ((1, 1000, 100, 500, 2000, False), None),
    ((0.35, 250.75, 35, 100, 500, True), None),
    ((0.35, 250.75, 35, 100, 500, True), (249.7, 2, False, 0.7)),
], ids=str)
def test_the_baseline_passes_give_the_very_results_of_the_wide_ones(plan, state):
    # Bit for bit: the same products and sums, each in its order, two or four at a time.
    wide = _engine.live_distribution(*plan, state)
    _engine.set_wide_passes(False)
    try:
        assert plain(_engine.live_distribution(*plan, state)) == plain(wide)
    finally:
        _engine.set_wide_passes(True)


@pytest.mark.parametrize("threads", [2, 5])
def test_the_walk_by_cents_gives_the_same_bits_whatever_its_threads(threads):
    # The benchmark's la partage session: rows of some 13,600 cents, walked in pieces that
    # several threads share. Each piece's weights and sums are its own, so the thread that
    # walks a piece, and the order the pieces are walked in, change no bit. Its odds, walked
    # first on one thread and beside the walk on several, are live_run's.
    plan = (0.35, 250.75, 35, 100, 500, True)
    _engine.set_walk_threads(1)
    try:
        alone = plain(_engine.live_distribution(*plan, None))
        assert alone[-1][0] == "cents"
        assert alone[0][:7] == tuple(odds.live_run(*plan[:4], table_maximum=500, la_partage=True))
        _engine.set_walk_threads(threads)
        assert plain(_engine.live_distribution(*plan, None)) == alone
    finally:
        _engine.set_walk_threads(0)


@pytest.mark.parametrize("plan", [
    (0.35, 250.75, 35, 100, 500, True),  # some 26 pieces a spin: runs of 8, the last shorter
    (0.05, 200, 2, 200, math.inf, True),  # rows trimmed spin by spin: stale weights to clear
], ids=str)
@pytest.mark.parametrize("pieces", [1, 3, 64])
def test_the_walk_by_cents_gives_the_same_bits_whatever_the_pieces_a_thread_takes(plan, pieces):
    # A thread walks each rung over all the pieces it took before the next rung: the bottom
    # row still takes the rungs' wins in order, and each piece's sums stay its own. One piece
    # at a time is the walk rung after rung within each piece.
    _engine.set_walk_threads(2)
    try:
        usual = plain(_engine.live_distribution(*plan, None))
        assert usual[-1][0] == "cents"
        _engine.set_walk_run_pieces(pieces)
        assert plain(_engine.live_distribution(*plan, None)) == usual
    finally:
        _engine.set_walk_run_pieces(0)
        _engine.set_walk_threads(0)
