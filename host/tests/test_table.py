# Tests of the simulated table: settlement, repeat/double, refused clicks, chips and the betting window.
from decimal import Decimal

import pytest

import Percentages
import Wheel_Pilot as W

C = "Harbor Lights Casino"
EU, QS, FR, VR = "European Roulette", "Quick Spin Roulette", "French Roulette", "Velvet Room Roulette"


def bet(table, chip, *spots):
    """Select chip and place one of it on each spot (a spot may repeat)."""
    W.click_at_base_unit(C, table, "EUR", chip, 0, 0, 1)
    for spot in spots:
        getattr(W, f"click_on_{spot}")(C, table)


def one_pass(table, stake=None):
    """The strategy's pass: can_I_bet, stake, bet_time_closed, can_I_bet, result_check."""
    assert W.can_I_bet(C, table, 1)
    if stake:
        stake()
    assert W.bet_time_closed(C, table, 1)
    assert W.can_I_bet(C, table, 1)
    return W.result_check(C, table, 1)


@pytest.mark.parametrize("spot, number, net", [
    ("red", 1, 1), ("red", 2, -1), ("red", 0, -1),
    ("black", 2, 1), ("black", 36, -1),
    ("even", 36, 1), ("even", 35, -1), ("even", 0, -1),
    ("odd", 35, 1), ("odd", 0, -1),
    ("first_half", 18, 1), ("first_half", 19, -1),
    ("second_half", 19, 1), ("second_half", 18, -1), ("second_half", 0, -1),
])
def test_even_money_spot_pays_one_to_one(spot, number, net):
    W.open_session(C, EU, 10, numbers=[number])
    assert one_pass(EU, lambda: bet(EU, 1, spot)) == number
    assert W.account(C, EU) == 10 + net


@pytest.mark.parametrize("pair", [("red", "black"), ("even", "odd"), ("first_half", "second_half")])
@pytest.mark.parametrize("table, zero_net", [(EU, Decimal(-2)), (FR, Decimal(-1))])
def test_covering_both_sides_breaks_even_except_on_zero(pair, table, zero_net):
    W.open_session(C, table, 100, numbers=range(37))
    for number in range(37):
        before = W.account(C, table)
        assert one_pass(table, lambda: bet(table, 1, *pair)) == number
        assert W.account(C, table) - before == (zero_net if number == 0 else 0), number


@pytest.mark.parametrize("table, balances", [
    (EU, ["102", "100.5", "98.5", "98.5", "100"]),
    (FR, ["102", "101.25", "99.25", "99.25", "100.75"]),
])
def test_scripted_session_settles_into_bankroll(table, balances):
    assert (table in W.la_partage_tables()) == (table == FR)
    W.open_session(C, table, 100, numbers=[3, 0, 10, 19, 26])
    rounds = [
        lambda: bet(table, 2, "red"),                                         # 3 red: win
        lambda: (bet(table, 1, "even"), bet(table, 0.5, "second_half")),      # zero
        lambda: bet(table, 1, "red", "odd"),                                  # 10: both lose
        None,                                                                 # skipped spin
        lambda: bet(table, 0.5, "black", "black", "black"),                   # 26 black: win
    ]
    for stake, expected in zip(rounds, balances):
        one_pass(table, stake)
        assert W.account(C, table) == Decimal(expected)
    assert [r.number for r in W.table_state(C, table).history] == [3, 0, 10, 19, 26]


def test_placed_chips_leave_the_bankroll_at_once():
    W.open_session(C, EU, 20, numbers=[2])
    bet(EU, 5, "red", "red")
    assert W.account(C, EU) == 10
    assert W.table_state(C, EU).bets == {"red": 10}


def test_repeat_replaces_last_bet_made_after_skipped_spins():
    W.open_session(C, EU, 100, numbers=[3, 7, 8, 11, 12])
    one_pass(EU, lambda: (bet(EU, 2, "red"), bet(EU, 0.5, "even")))   # 3: red wins, even loses
    one_pass(EU)
    one_pass(EU)
    assert W.account(C, EU) == Decimal("101.5")
    one_pass(EU, lambda: W.click_at_repeat(C, EU, 100, 1))              # 11: black, odd
    assert W.table_state(C, EU).history[-1].bets == {"red": 2, "even": Decimal("0.5")}
    assert W.account(C, EU) == Decimal("99")
    W.click_at_repeat(C, EU, 100, 1)
    assert W.table_state(C, EU).bets == {"red": 2, "even": Decimal("0.5")}


def test_double_doubles_everything_on_the_table():
    W.open_session(C, EU, 100, numbers=[1])
    bet(EU, 1, "red")
    bet(EU, 0.5, "first_half")
    W.click_at_double(C, EU, 100, 1)
    assert W.table_state(C, EU).bets == {"red": 2, "first_half": 1}
    W.click_at_double(C, EU, 100, 1)
    assert W.table_state(C, EU).bets == {"red": 4, "first_half": 2}
    assert W.account(C, EU) == 94
    one_pass(EU)
    assert W.account(C, EU) == 106


def close_window(table):
    bet(table, 1)
    W.bet_time_closed(C, table, 1)


def play_then_close(table):
    one_pass(table, lambda: bet(table, 1, "red"))
    W.bet_time_closed(C, table, 1)


@pytest.mark.parametrize("table, bankroll, setup, action, error", [
    (EU, 50, close_window, lambda t: W.click_on_red(C, t), W.TableError),
    (EU, 50, play_then_close, lambda t: W.click_at_repeat(C, t, 0, 1), W.TableError),
    (EU, 50, None, lambda t: W.click_on_black(C, t), W.TableError),
    (EU, 50, None, lambda t: W.click_at_base_unit(C, t, "EUR", 0.3, 0, 0, 1), ValueError),
    (FR, 50, None, lambda t: W.click_at_base_unit(C, t, "EUR", 0.1, 0, 0, 1), ValueError),
    (EU, 50, None, lambda t: W.click_at_repeat(C, t, 0, 1), W.TableError),
    (EU, 50, None, lambda t: W.click_at_double(C, t, 0, 1), W.TableError),
    (EU, 700, lambda t: bet(t, 500, "red"), lambda t: W.click_on_odd(C, t), W.TableError),
    (EU, 50, lambda t: bet(t, 10, "red", "red", "red"), lambda t: W.click_at_double(C, t, 0, 1), W.TableError),
    (QS, 5000, lambda t: bet(t, 100, *["even"] * 6), lambda t: W.click_at_double(C, t, 0, 1), W.TableError),
], ids=["spot-closed", "repeat-closed", "no-chip", "unknown-chip", "chip-not-at-table",
        "nothing-to-repeat", "nothing-to-double", "short-bankroll", "double-short-bankroll",
        "over-even-money-max"])
def test_refused_click_changes_nothing(table, bankroll, setup, action, error):
    W.open_session(C, table, bankroll)
    if setup:
        setup(table)
    state = W.table_state(C, table)
    before = (W.account(C, table), dict(state.bets), state.chip, state.phase)
    with pytest.raises(error):
        action(table)
    assert (W.account(C, table), dict(state.bets), state.chip, state.phase) == before


@pytest.mark.parametrize("table, amount, combo", [
    (EU, 1, {1: 1}),
    (EU, 0.3, {0.2: 1, 0.1: 1}),
    (EU, 1.004, {1: 1}),
    (EU, 37.8, {25: 1, 10: 1, 2: 1, 0.5: 1, 0.2: 1, 0.1: 1}),
    (EU, 1250, {500: 2, 100: 2, 25: 2}),
    (QS, 3.4, {2: 1, 1: 1, 0.2: 2}),
    (FR, 7.5, {5: 1, 2: 1, 0.5: 1}),
    (VR, 130, {100: 1, 25: 1, 5: 1}),
])
def test_find_best_combination_is_exact_and_largest_first(table, amount, combo):
    got = W.find_best_combination(C, table, "EUR", amount, 1)
    assert got == combo
    assert list(got) == sorted(got, reverse=True)
    assert all(type(k) is (int if k == int(k) else float) for k in got)
    assert sum(Decimal(str(k)) * n for k, n in got.items()) == Decimal(str(round(amount, 2)))


@pytest.mark.parametrize("table, amount", [(EU, 0.05), (QS, 0.5), (FR, 0.3), (VR, 7), (EU, 0), (EU, -1)])
def test_find_best_combination_refuses_unmakeable_amount(table, amount):
    with pytest.raises(ValueError):
        W.find_best_combination(C, table, "EUR", amount, 1)


@pytest.mark.parametrize("table", [EU, QS, FR, VR, "Unheard-of Table"])
def test_base_units_are_within_limits_and_payable(table):
    limits = W.max_bets(C, table)
    units = W.get_base_units(C, table, "EUR")
    assert len(limits) >= 7 and units and units == sorted(units)
    for unit in units:
        assert limits[0] <= unit <= limits[6]
        W.find_best_combination(C, table, "EUR", unit, 1)


def test_each_default_pass_is_one_spin_and_seed_repeats_the_wheel():
    def play(seed):
        W.open_session(C, EU, 1000, seed=seed)
        got = [one_pass(EU, lambda: bet(EU, 1, "red")) for _ in range(40)]
        assert W.bet_time_closed(C, EU, 1) and W.bet_time_closed(C, EU, 1)
        return got, [r.number for r in W.table_state(C, EU).history]

    numbers, history = play(7)
    assert numbers == history
    assert play(7)[0] == numbers and play(8)[0] != numbers


def test_wheel_reaches_every_number():
    W.open_session(C, EU, 0, seed=3)
    seen = {one_pass(EU) for _ in range(1500)}
    assert seen == set(range(37))


def test_slow_window_knobs_hold_the_round():
    W.open_session(C, EU, 10, numbers=[5], close_miss_prob=1.0)
    assert W.bet_time_closed(C, EU, 1) is False
    bet(EU, 1, "odd")                       # still open: the chip is taken
    W.open_session(C, EU, 10, numbers=[5], spin_polls=2)
    bet(EU, 1, "odd")
    assert W.bet_time_closed(C, EU, 1)
    assert [W.can_I_bet(C, EU, 1) for _ in range(3)] == [False, False, True]
    assert W.result_check(C, EU, 1) == 5 and W.account(C, EU) == 11


def test_result_check_before_any_spin_raises():
    W.open_session(C, EU, 10)
    with pytest.raises(W.TableError):
        W.result_check(C, EU, 1)


def test_light_state_lasts_the_configured_polls():
    W.open_session(C, EU, 10, light_polls=2)
    assert [W.is_light(C, EU, 1) for _ in range(3)] == [True, True, False]
    W.set_light(C, EU, 1)
    assert [W.is_light(C, EU, 1) for _ in range(2)] == [True, False]


def test_event_log_keeps_calls_with_arguments():
    W.open_session(C, EU, 10)
    W.mute(C, EU)
    W.speak_message()
    bet(EU, 2, "red")
    assert W.events("mute") == [W.Event("mute", (C, EU))]
    assert W.events("click_at_base_unit")[0].args[3] == 2
    assert [e.name for e in W.events()] == ["mute", "speak_message", "click_at_base_unit", "click_on_red"]


@pytest.mark.parametrize("seconds, text", [(0, "00:00:00"), (125, "00:02:05"), (3661, "01:01:01"),
                                           (86399, "23:59:59"), (360000, "100:00:00")])
def test_format_time(seconds, text):
    assert W.format_time(seconds) == text


def test_percentages_wheel_is_european_and_reseedable():
    Percentages.seed(11)
    first = [Percentages.spin_wheel() for _ in range(1500)]
    Percentages.seed(11)
    assert [Percentages.spin_wheel() for _ in range(1500)] == first
    assert set(first) == set(range(37))
