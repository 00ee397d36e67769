# The live run's betting loop against a scripted host: the ladder of stakes, how each stake is
# laid out, the window and decision polls, the settlement cases and the stop tests.
from fractions import Fraction

import pytest

from live_host import CASINO as C, CURRENCY, TABLE as T, VERSION, history, play

NAME = "Amber Ladder"


def window(option="red"):
    return [("can_I_bet", C, T, option)]


def graph(spins, balances, stake):
    return [("update_graph", NAME, spins, balances, stake), ("keep_alive",)]


def bottom(balance, chips=((1, 1),), initial=100, click="click_on_red"):
    calls = []
    for chip, count in chips:
        calls.append(("click_at_base_unit", C, T, CURRENCY, chip, balance, initial, VERSION))
        calls += [(click, C, T)] * count
    return calls


def rung(initial=100):
    return [("click_at_repeat", C, T, initial, VERSION), ("sleep", 0.1),
            ("click_at_double", C, T, initial, VERSION)]


def decide(option="red", lost=False):
    calls = [("bet_time_closed", C, T, option), ("can_I_bet", C, T, option),
             ("result_check", C, T, 1)]
    return calls + ([("la_partage_tables",)] if lost else [])


def stakes(host):
    """The stake-laying calls of a run, by name."""
    return [n for n in host.names()
            if n.startswith("click_") or n == "sleep"]


def test_goal_run_makes_exactly_the_listed_calls(AL, live):
    # Won 1, lost 1, a skipped miss, a hit while skipping, rung 1 won by repeat and double,
    # bottom rung won: 103 reaches the target 100 + 3 after six spins.
    host = live(1, 2, 4, 3, 5, 7)
    assert play(AL, liveStats=True) is None
    expected = [
        ("time",), ("max_bets", C, T), ("find_best_combination", C, T, CURRENCY, 1, VERSION),
        ("is_light", C, T, "red"),
        ("LiveGraph", "Live Stats", NAME, "assets/Wheel_Pilot_logo.ico", 100),
        *graph([0], [100], 0),
        *window(), *graph([0], [100], 1), *bottom(100), *decide(),
        *window(), *graph([0, 1], [100, 101], 1), *bottom(101), *decide(lost=True),
        *window(), *graph([0, 1, 2], [100, 101, 100], 1), *decide(lost=True),
        *window(), *graph([0, 1, 2, 3], [100, 101, 100, 100], 1), *decide(),
        *window(), *graph([0, 1, 2, 3, 4], [100, 101, 100, 100, 100], 2), *rung(), *decide(),
        *window(), *graph([0, 1, 2, 3, 4, 5], [100, 101, 100, 100, 100, 102], 1), *bottom(102),
        *decide(),
        *graph([0, 1, 2, 3, 4, 5, 6], [100, 101, 100, 100, 100, 102, 103], 0),
        ("time",), ("format_time", 125),
        ("save_balance", [0, 1, 2, 3, 4, 5, 6]),
        ("save_balance", [100, 101, 100, 100, 100, 102, 103]),
        ("save_data", ["07/03/2025", C, NAME, 1, 100, 3, 103, "Won", host.duration]),
        ("send_email", C, T, "player@example.org", "Won", CURRENCY, 1, 100, 103, 3,
         host.duration, NAME, {"from_addr": "support@amber-ladder.example"}),
        ("run",),
    ]
    assert host.calls == expected
    # The window and the storage get the run's own two lists, not copies.
    spins, balances = host.graph_lists[-1]
    assert host.saved_lists[0] is spins and host.saved_lists[1] is balances
    assert all(s is spins and b is balances for s, b in host.graph_lists[1:])


@pytest.mark.parametrize("kwargs, results, balances, stake_calls", [
    # Floor: stakes 1, 2, 4 lost; 97 - 4 is the floor 93 exactly, so stake 4 is placed; after
    # it the rung above (8) would go below 93, so the run stops without waiting for a hit.
    (dict(goal=10, max_loss=7), [2, 4, 1, 4, 3, 2], [100, 99, 99, 99, 97, 97, 93],
     ["click_at_base_unit", "click_on_red", "click_at_repeat", "sleep", "click_at_double",
      "click_at_repeat", "sleep", "click_at_double"]),
    # Table maximum 20: stakes 5, 10 and 20 lost on black (20 equals the maximum and is
    # placed); the rung above, 40, exceeds it.
    (dict(base_unit=5, initial_balance=1000, goal=100, max_loss=500, option="black"),
     [1, 2, 1, 2, 1], [1000, 995, 995, 985, 985, 965],
     ["click_at_base_unit", "click_on_black", "click_at_repeat", "sleep", "click_at_double",
      "click_at_repeat", "sleep", "click_at_double"]),
])
def test_run_stops_on_the_rung_above_a_loss(AL, live, kwargs, results, balances, stake_calls):
    host = live(*results, max_color=20)
    play(AL, **kwargs)
    assert host.results == [], "every scripted spin was played"
    assert history(host) == (list(range(len(balances))), balances)
    assert stakes(host) == stake_calls


@pytest.mark.parametrize("listed, balances", [
    # Stake 2 on rung 1 leaves 97; the zero gives 1.0 back (98.0); the zero while skipping
    # changes nothing; after the hit the stake is 4, won: 98.0 - 4 + 8.
    (True, [100, 99, 99, 98.0, 98.0, 98.0, 102.0]),
    (False, [100, 99, 99, 97, 97, 97, 101]),
])
def test_la_partage_refund(AL, live, listed, balances):
    host = live(2, 1, 0, 0, 3, 1, la_partage=[T] if listed else ["Paris Salon"])
    play(AL, goal=1)
    spins, got = history(host)
    assert got == balances
    assert [type(b) for b in got] == [type(b) for b in balances]
    assert host.names().count("la_partage_tables") == 3, "fetched at every lost or missed spin"
    assert stakes(host)[-3:] == ["click_at_repeat", "sleep", "click_at_double"]


@pytest.mark.parametrize("chips", [
    ((5, 2), (1, 3)),
    ((1, 3), (5, 2)),
    ((5, 2), (2, 0), (1, 3)),
])
def test_bottom_rung_is_laid_out_chip_by_chip_in_the_mapping_order(AL, live, chips):
    host = live(1, combination=dict(chips))
    play(AL, base_unit=13, goal=13)
    stake = host.calls[host.names().index("can_I_bet") + 1:host.names().index("bet_time_closed")]
    # Every chip is selected with the balance before the stake: it is reduced only afterwards.
    assert stake == bottom(100, chips)
    assert history(host) == ([0, 1], [100, 113])


def test_higher_rung_repeats_doubles_and_pays_the_unrounded_stake(AL, live):
    # Rung 2 of 0.25: the stake is 1.0, reached by repeat, 0.1 s, double.
    host = live(2, 1, 2, 3, 5)
    play(AL, base_unit=0.25, goal=0.25, liveStats=True)
    assert history(host)[1] == [100, 99.75, 99.75, 99.25, 99.25, 100.25]
    shown = [c[4] for c in host.only("update_graph")]
    assert shown == [0, 0.25, 0.25, 0.5, 0.5, 1.0, 0]
    sleeps = host.only("sleep")
    assert sleeps == [("sleep", 0.1)] * 2 and all(type(s[1]) is float for s in sleeps)


def test_window_without_decision_places_the_stake_again(AL, live):
    # Betting does not close after the first stake: the next open window records spin 0 again
    # and lays the stake out once more.
    host = live(1, 7, closed=[False])
    play(AL, goal=1)
    assert history(host) == ([0, 0, 1, 2], [100, 99, 100, 101])
    assert stakes(host) == ["click_at_base_unit", "click_on_red"] * 3


def test_closed_window_records_nothing_but_settles(AL, live):
    # The second pass finds the window closed: no history point, no stake, but the spin it
    # sees decided is the hit that moves the run one rung up.
    host = live(2, 1, 3, can_bet=[True, True, False])
    play(AL, goal=1)
    assert history(host) == ([0, 2, 3], [100, 99, 101])
    assert host.names().count("result_check") == 3


@pytest.mark.parametrize("first, la_partage", [(7, []), (2, []), (0, [T])])
def test_spin_decided_before_the_first_stake_settles_nothing(AL, live, first, la_partage):
    # The first pass finds the window closed and sees a spin decided: it is counted and read,
    # whatever it shows, but balance, rung and flags stay as they were.
    host = live(first, 1, can_bet=[False], la_partage=la_partage)
    play(AL, goal=1)
    assert history(host) == ([1, 2], [100, 101])
    assert stakes(host) == ["click_at_base_unit", "click_on_red"]
    assert "la_partage_tables" not in host.names()


@pytest.mark.parametrize("kwargs, max_color, outcome", [
    (dict(base_unit=25), 20, "Tied"),
    (dict(base_unit=60, max_loss=50), 1000, "Tied"),
    (dict(goal=0), 1000, "Won"),
    (dict(goal=-5), 1000, "Won"),
])
def test_start_at_a_limit_makes_no_loop_call(AL, live, kwargs, max_color, outcome):
    host = live(max_color=max_color)
    play(AL, **kwargs)
    after_wait = host.names()[host.names().index("is_light") + 1:]
    assert after_wait == ["time", "format_time", "save_balance", "save_balance", "save_data",
                          "send_email"]
    assert history(host) == ([0], [100])
    assert host.last("save_data")[1][7] == outcome


def test_fraction_amounts_follow_python_arithmetic(AL, live):
    # Bottom stake round(1/3, 2) = 33/100; rung 1 is 2/3, unrounded; each balance is rounded.
    host = live(2, 1, 3)
    play(AL, base_unit=Fraction(1, 3), goal=Fraction(1, 4))
    balances = history(host)[1]
    assert balances == [100, Fraction(9967, 100), Fraction(9967, 100), Fraction(10033, 100)]
    assert type(balances[-1]) is Fraction
    assert host.last("save_data")[1][3] == Fraction(1, 3), "the record keeps the base unit"


@pytest.mark.parametrize("item, message", [
    ((5,), "need more than 1 value to unpack"),
    ((), "need more than 0 values to unpack"),
    ((5, 1, 2), "too many values to unpack (expected 2)"),
    (iter([5, 1, 2]), "too many values to unpack (expected 2)"),
])
def test_bad_chip_item_fails_the_first_stake(AL, live, item, message):
    class Chips:
        def items(self):
            return [(1, 1), item]

    host = live(1, combination=Chips())
    with pytest.raises(ValueError) as excinfo:
        play(AL)
    assert str(excinfo.value) == message
    assert host.names()[-2:] == ["click_at_base_unit", "click_on_red"], "nothing after it ran"


def test_unknown_option_fails_at_the_first_click(AL, live):
    host = live(1)
    with pytest.raises(TypeError, match="'NoneType' object is not callable"):
        play(AL, option="green")
    assert host.names()[-2:] == ["can_I_bet", "click_at_base_unit"]
