# Failures during a live run: whatever a host function, a lookup or the arithmetic raises ends
# the run at once and reaches the caller with the callable's one traceback entry; module-level
# names are looked up at each use; and a run keeps no reference to its arguments.
import gc
import sys
import types

import pytest

from support import frames, last_entry
from live_host import RecordingHost, HostFailure, play

ENTRY = ("Amber_Ladder.Amber_Ladder_Strategy", "Amber_Ladder")

# A run that reaches every statement that calls out: the light wait, the window, a bottom-rung
# stake lost, a miss and a hit while skipping, a rung-1 stake won at the goal, and the close.
WALK = dict(results=[2, 4, 1, 3], light=[True])

# Each outside call of the run, listed in the order of the statements that make it.
STATEMENTS = [
    ("time", 1), ("max_bets", 1), ("find_best_combination", 1), ("is_light", 1), ("mute", 1),
    ("speak_message", 1), ("sleep", 1), ("speak_message", 2), ("LiveGraph", 1),
    ("update_graph", 1), ("keep_alive", 1),
    ("can_I_bet", 1), ("update_graph", 2), ("keep_alive", 2), ("click_at_base_unit", 1),
    ("click_on_red", 1), ("click_at_repeat", 1), ("sleep", 2), ("click_at_double", 1),
    ("bet_time_closed", 1), ("can_I_bet", 2), ("result_check", 1), ("la_partage_tables", 1),
    ("update_graph", 6), ("keep_alive", 6), ("time", 2), ("format_time", 1),
    ("save_balance", 1), ("save_balance", 2), ("save_data", 1), ("send_email", 1), ("run", 1),
]


def strategy_line(exc):
    """The line of the run's one traceback entry, which only the host's own frames follow."""
    found = frames(exc)
    ours = [i for i, entry in enumerate(found) if entry[:2] == ENTRY]
    assert len(ours) == 1, found
    assert all(entry[1].endswith("live_host.py") for entry in found[ours[0] + 1:]), found
    return found[ours[0]][2]


def fail_at(AL, live, name, nth):
    """Runs the walk with the nth call of `name` raising; returns the host and the error."""
    host = live(*WALK["results"], light=WALK["light"], fail={name: nth})
    with pytest.raises(HostFailure) as excinfo:
        play(AL, goal=1, liveStats=True)
    return host, excinfo


@pytest.mark.parametrize("name, nth", STATEMENTS)
def test_host_failure_ends_the_run_with_the_callables_entry(AL, live, name, nth):
    host, excinfo = fail_at(AL, live, name, nth)
    assert excinfo.value is host.raised
    strategy_line(excinfo.value)
    assert host.names()[-1] == name and host.names().count(name) == nth, "nothing after it ran"


def test_traceback_lines_grow_with_statement_order(AL, live):
    lines = [strategy_line(fail_at(AL, live, name, nth)[1].value) for name, nth in STATEMENTS]
    assert all(11 <= line <= 199 for line in lines)
    assert lines == sorted(set(lines)), list(zip(STATEMENTS, lines))


@pytest.mark.parametrize("kwargs, script, error, calls", [
    (dict(initial_balance="100"), {}, "type str doesn't define __round__ method",
     ["time", "max_bets"]),
    ({}, dict(max_bets=[0, 0, 0, 0, 0, 0, "1000"]), "'<=' not supported",
     ["time", "max_bets", "find_best_combination", "is_light"]),
])
def test_arithmetic_failure_ends_the_run(AL, live, kwargs, script, error, calls):
    host = live(1, **script)
    with pytest.raises(TypeError, match=error) as excinfo:
        play(AL, **kwargs)
    assert last_entry(excinfo)[:2] == ENTRY
    assert host.names() == calls


class FakeTk:
    """Stand-ins for tkinter and its message box that record into the host's log."""

    def __init__(self, host):
        self.tk = types.ModuleType("tkinter")
        self.messagebox = types.ModuleType("messagebox")
        root = types.SimpleNamespace(
            withdraw=lambda: host.record("withdraw"),
            attributes=lambda *a: host.record("attributes", *a),
            destroy=lambda: host.record("destroy"))
        self.tk.Tk = lambda: host.record("Tk") or root
        self.messagebox.showerror = lambda *a, **k: host.record(
            "showerror", *a, **{key: value is root for key, value in k.items()})


REFUSAL = ["Tk", "withdraw", "attributes", "showerror", "sleep", "destroy"]


@pytest.mark.parametrize("name, kwargs, calls", [
    ("time", {}, []),
    ("Wheel_Pilot", {}, ["time"]),
    ("Live_Graph", dict(liveStats=True), ["time", "max_bets", "find_best_combination",
                                          "is_light"]),
    ("datetime", {}, ["time", "max_bets", "find_best_combination", "is_light", "can_I_bet",
                      "click_at_base_unit", "click_on_red", "bet_time_closed", "can_I_bet",
                      "result_check", "time", "format_time"]),
    ("tk", dict(table="Instant Roulette"), []),
    ("os", dict(table="Instant Roulette"), REFUSAL),
])
def test_module_level_names_are_looked_up_at_use(AL, live, monkeypatch, name, kwargs, calls):
    host = live(1)
    fake = FakeTk(host)
    monkeypatch.setattr(AL, "tk", fake.tk)
    monkeypatch.setattr(AL, "messagebox", fake.messagebox)
    monkeypatch.delattr(AL, name)
    with pytest.raises(NameError, match=f"^name '{name}' is not defined$") as excinfo:
        play(AL, goal=1, **kwargs)
    assert last_entry(excinfo)[:2] == ENTRY
    assert host.names() == calls


def test_host_module_rebound_mid_run_is_used_from_then_on(AL, live, monkeypatch):
    first = live(1)
    second = RecordingHost([1])
    opened = first.wheel_pilot.can_I_bet

    def can_I_bet(*args):
        monkeypatch.setattr(AL, "Wheel_Pilot", second.wheel_pilot)
        return opened(*args)

    first.wheel_pilot.can_I_bet = can_I_bet
    play(AL, goal=1)
    # The click function was taken from the first host at set-up; the clock was not rebound.
    assert first.names() == ["time", "max_bets", "find_best_combination", "is_light",
                             "can_I_bet", "click_on_red", "time"]
    assert second.names() == ["click_at_base_unit", "bet_time_closed", "can_I_bet",
                              "result_check", "format_time", "save_balance", "save_balance",
                              "save_data", "send_email"]


@pytest.mark.parametrize("fail", [None, {"click_on_red": 1}, {"send_email": 1}])
def test_arguments_keep_their_reference_counts(AL, live, fail):
    host = live(*[1] * 40, fail=fail)
    args = dict(casino="Casino " + str(7), table="Lisbon " + str(7), currency="E" + "UR",
                base_unit=float("1"), initial_balance=float("100"), goal=float("1"),
                max_loss=float("50"), to_addr="player" + "@example.org", version=object(),
                liveStats=[1], option="".join(["r", "ed"]))
    before = [sys.getrefcount(v) for v in args.values()]
    for _ in range(40):
        host.calls.clear()
        try:
            AL.Amber_Ladder_Strategy(**args)
        except HostFailure:
            pass
    host.calls.clear()
    host.saved_lists.clear()
    host.graph_lists.clear()
    host.raised = None
    gc.collect()
    assert [sys.getrefcount(v) for v in args.values()] == before
