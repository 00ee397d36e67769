# The live run's set-up: the refused table, the zero-stake refusal, the chance maps, the table
# maximum, the amounts to two decimals, the wait on the light test and the statistics window.
from decimal import Decimal
from fractions import Fraction

import pytest

from support import last_entry, run_python
from live_host import CASINO as C, CURRENCY, TABLE as T, VERSION, history, play

NAME = "Amber Ladder"

REFUSAL = """
    import types
    import Amber_Ladder as AL

    def note(*args):
        print(repr(args), flush=True)

    class Root:
        def withdraw(self, *a, **k): note("withdraw", a, k)
        def attributes(self, *a, **k): note("attributes", a, k)
        def destroy(self, *a, **k): note("destroy", a, k)

    root = Root()

    def make_root(*a, **k):
        note("Tk", a, k)
        return root

    def showerror(*a, **k):
        note("showerror", a, {key: value is root for key, value in k.items()})

    class Spy(types.ModuleType):
        def __getattr__(self, name):
            note(self.__name__ + "." + name)
            raise AttributeError(name)

    tk = types.ModuleType("tkinter"); tk.Tk = make_root
    messagebox = types.ModuleType("messagebox"); messagebox.showerror = showerror
    clock = Spy("time"); clock.sleep = lambda s: note("sleep", s)
    AL.tk, AL.messagebox, AL.time = tk, messagebox, clock
    AL.Wheel_Pilot, AL.Live_Graph, AL.datetime = Spy("Wheel_Pilot"), Spy("Live_Graph"), Spy("dt")
    AL.Amber_Ladder_Strategy("Casino", "Instant Roulette", "EUR", 1, 100, 10, 50,
                             "a@example.org", "v", True, "red")
    note("returned")
"""


def test_instant_roulette_shows_the_box_and_ends_the_process():
    proc = run_python(REFUSAL)
    assert proc.returncode == 0
    assert proc.stdout.splitlines() == [
        "('Tk', (), {})",
        "('withdraw', (), {})",
        "('attributes', ('-topmost', True), {})",
        "('showerror', ('Amber Ladder', 'This strategy works only on live tables. '), "
        "{'parent': True})",
        "('sleep', 1)",
        "('destroy', (), {})",
    ]


@pytest.mark.parametrize("table", ["instant roulette", "Instant Roulette ", "INSTANT ROULETTE"])
def test_other_spellings_of_the_refused_table_are_played(AL, live, table):
    host = live(1)
    play(AL, table=table, goal=1)
    assert host.calls[:2] == [("time",), ("max_bets", C, table)]


@pytest.mark.parametrize("base_unit", [0, 0.0, 0.004, -0.001, Decimal("0.001"), Fraction(1, 300)])
def test_base_unit_of_zero_stake_is_refused_before_any_call(AL, live, base_unit):
    host = live()
    with pytest.raises(ValueError) as excinfo:
        play(AL, base_unit=base_unit)
    assert f"base_unit {base_unit!r} gives a stake of" in str(excinfo.value)
    assert host.calls == []
    assert last_entry(excinfo)[:2] == ("Amber_Ladder.Amber_Ladder_Strategy", "Amber_Ladder")


def test_smallest_stake_above_zero_is_played(AL, live):
    host = live(1)
    play(AL, base_unit=0.005, goal=0.01)  # round(0.005, 2) is 0.01 on the float's exact value
    assert history(host) == ([0, 1], [100, 100.01])


RED = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36}
CHANCES = {
    "red": ("click_on_red", RED),
    "black": ("click_on_black", set(range(1, 37)) - RED),
    "even": ("click_on_even", set(range(2, 37, 2))),
    "odd": ("click_on_odd", set(range(1, 37, 2))),
    "low": ("click_on_first_half", set(range(1, 19))),
    "high": ("click_on_second_half", set(range(19, 37))),
}


@pytest.mark.parametrize("option", CHANCES)
def test_each_chance_clicks_its_spot_and_wins_on_its_numbers(AL, live, option):
    click, numbers = CHANCES[option]
    won = set()
    for number in range(37):
        # One stake, one spin: a win reaches the goal, a loss leaves no room for the next rung.
        host = live(number)
        play(AL, option=option, goal=1, max_loss=1)
        assert host.only(click) == [(click, C, T)]
        if host.last("save_data")[1][7] == "Won":
            won.add(number)
    assert won == numbers


def test_set_up_calls_in_order_with_the_window(AL, live):
    host = live(1)
    play(AL, goal=1, liveStats=True)
    assert host.calls[:8] == [
        ("time",), ("max_bets", C, T), ("find_best_combination", C, T, CURRENCY, 1, VERSION),
        ("is_light", C, T, "red"),
        ("LiveGraph", "Live Stats", NAME, "assets/Wheel_Pilot_logo.ico", 100),
        ("update_graph", NAME, [0], [100], 0), ("keep_alive",),
        ("can_I_bet", C, T, "red"),
    ]


@pytest.mark.parametrize("flag, shown", [
    (True, True), (1, True), ("no", True), ([0], True),
    (False, False), (0, False), ("", False), ([], False), (None, False),
])
def test_live_stats_is_tested_for_truth(AL, live, flag, shown):
    host = live(1)
    play(AL, goal=1, liveStats=flag)
    graph_calls = host.only("LiveGraph", "update_graph", "keep_alive", "run")
    assert [c[0] for c in graph_calls] == (
        ["LiveGraph"] + ["update_graph", "keep_alive"] * 3 + ["run"] if shown else [])


@pytest.mark.parametrize("light, wait", [
    ([], ["is_light"]),
    ([True, True], ["is_light", "mute", "speak_message", "sleep", "speak_message", "is_light",
                    "is_light"]),
    ([True] * 4, ["is_light", "mute", "speak_message", "sleep", "speak_message"]
     + ["is_light"] * 4),
])
def test_light_wait_mutes_once_and_speaks_twice_seven_seconds_apart(AL, live, light, wait):
    host = live(1, light=light)
    play(AL, goal=1)
    names = host.names()
    segment = host.calls[names.index("find_best_combination") + 1:names.index("can_I_bet")]
    assert [c[0] for c in segment] == wait
    assert host.only("mute", "sleep", "speak_message") == (
        [("mute", C, T), ("speak_message",), ("sleep", 7), ("speak_message",)] if light else [])


def test_amounts_are_put_to_two_decimals(AL, live):
    # The floor is 100.0 - 20.13: a first stake of 20.13 can be lost exactly down to it, which
    # the unrounded loss limit 20.126 would not allow.
    host = live(2)
    play(AL, base_unit=20.13, initial_balance=100.005, goal=10, max_loss=20.126, liveStats=True)
    assert host.last("LiveGraph")[4] == 100.0
    assert host.only("click_on_red") == [("click_on_red", C, T)]
    record = host.last("save_data")[1]
    assert record[3:8] == [20.13, 100.0, 10, 79.87, "Lost"]
    assert [type(v) for v in record[4:6]] == [float, int]


def test_base_unit_is_handed_on_unrounded(AL, live):
    base_unit = 0.125  # placed and shown as round(0.125, 2) = 0.12, ties to even
    host = live(1)
    play(AL, base_unit=base_unit, goal=0.1, liveStats=True)
    assert host.last("find_best_combination")[4] is base_unit
    assert host.last("save_data")[1][3] is base_unit
    assert history(host) == ([0, 1], [100, 100.12])
    assert [c[4] for c in host.only("update_graph")] == [0, 0.12, 0]


def test_max_bets_without_element_six_ends_the_call(AL, live):
    host = live(max_bets=[1, 2, 3, 4, 5, 6])
    with pytest.raises(IndexError, match="list index out of range"):
        play(AL)
    assert host.names() == ["time", "max_bets"]


def test_missing_click_function_fails_before_max_bets(AL, live):
    host = live()
    del host.wheel_pilot.click_on_odd
    with pytest.raises(AttributeError, match="click_on_odd"):
        play(AL)
    assert host.names() == ["time"]
