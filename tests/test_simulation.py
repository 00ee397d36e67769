# The simulated run: scripted spins, long and huge runs against a plain-Python model, the zero
# stake, errors with their traceback entry, and reference counts. Random amounts of every kind
# against the model are the differential test's.
import sys
from decimal import Decimal
from fractions import Fraction

import pytest

import model
from support import ScriptedWheel, WheelExhausted, entries, last_entry, run_python

SIM_ENTRY = ("Amber_Ladder.Amber_Ladder_Simulator", "Amber_Ladder")


@pytest.mark.parametrize("amounts, results, outcome, spins", [
    # three stakes lost; 93 is exactly on the floor, and the stake 8 no longer fits
    ((1, 100, 10, 7), [20, 0, 36], "no", 3),
    # stakes 1 and 2 lost, 4 won (balance 101, stake back to 1); then 1, 2, 4 lost again
    ((1, 100, 10, 7), [20, 0, 5, 20, 0, 36], "no", 6),
    # one won spin lands exactly on the target
    ((1, 100, 1, 10), [7], "yes", 1),
    # the edges of the won numbers: one spin when won, two when lost first
    ((1, 100, 1, 10), [18], "yes", 1),
    ((1, 100, 1, 10), [1], "yes", 1),
    ((1, 100, 1, 10), [19, 7], "yes", 2),
    ((1, 100, 1, 10), [0, 7], "yes", 2),
    ((1, 100, 1, 10), [36, 7], "yes", 2),
    # results that are not exact ints compare by Python's rules
    ((1, 100, 1, 10), [18.5, 7], "yes", 2),
    ((1, 100, 1, 10), [0.5, 7], "yes", 2),
    ((1, 100, 1, 10), [1.0], "yes", 1),
    ((1, 100, 1, 10), [Decimal(18)], "yes", 1),
    ((1, 100, 1, 10), [Fraction(37, 2), 7], "yes", 2),
    ((1, 100, 1, 10), [True], "yes", 1),
    ((1, 100, 1, 10), [2 ** 80, 7], "yes", 2),
    ((1, 100, 1, 10), [-(2 ** 80), 7], "yes", 2),
    # a goal already reached: no spin
    ((1, 100, 0, 10), [], "yes", 0),
    ((1, 100, -5, 10), [], "yes", 0),
    # the stake does not fit the loss limit: no spin
    ((5, 100, 10, 4), [], "no", 0),
    ((5, 100, 0, 4), [], "yes", 0),
    # the stake is the base unit rounded to two decimals: 0.125 gives 0.12, so two wins
    ((0.125, 100, 0.13, 10), [7, 7], "yes", 2),
    ((2.675, 100, 2.67, 10), [7], "yes", 1),
    # a zero stake never spins
    ((0, 100, 10, 7), [], "no", 0),
    ((0.004, 100, 10, 7), [], "no", 0),
    ((-0.004, 100, 10, 7), [], "no", 0),
    ((Decimal("0.001"), Decimal(100), 10, 7), [], "no", 0),
    ((0, 100, 0, 7), [], "yes", 0),
    ((Decimal("0.001"), Decimal(100), 0, 7), [], "yes", 0),
    ((0.0, 100, 10, -1), [], "no", 0),
])
def test_scripted_runs(AL, wheel, amounts, results, outcome, spins):
    script = wheel(results)
    assert AL.Amber_Ladder_Simulator(*amounts) == outcome
    assert script.calls == spins


def test_long_goal_in_exact_integers(AL, wheel):
    # Goal 1000 with base unit 1 on a wheel that wins every other spin: 2000 spins, all exact.
    script = wheel([20, 7] * 1000 + [7] * 10)
    assert AL.Amber_Ladder_Simulator(1, 10 ** 6, 1000, 5) == "yes"
    assert script.calls == 2000


def test_values_beyond_the_exact_range_switch_to_python_ints(AL, wheel):
    # Doubling stakes cross 2**53 mid-run; every comparison must stay exact.
    big = 2 ** 53
    amounts = (3, big, 1, big)
    results = [20] * 51 + [7]
    script = wheel(results)
    reference = ScriptedWheel(results)
    expected = model.simulate(*amounts, reference.spin_wheel)
    assert AL.Amber_Ladder_Simulator(*amounts) == expected
    assert script.calls == reference.calls


class Strange:
    """An amount that supports nothing."""


@pytest.mark.parametrize("amounts, results", [
    (("1", 100, 10, 7), [7]),          # round on a str
    ((1, "100", 10, 7), [7]),          # str minus int at the loop test
    ((1, 100, None, 7), [7]),          # int plus None at the loop test
    ((Strange(), 100, 10, 7), [7]),
    # a stake that rounds to zero still meets the loop test first: a Decimal balance and a
    # float stake cannot be subtracted
    ((0.001, Decimal(100), 10, 7), []),
    ((0, "100", 10, 7), []),
    ((1, 100, 10, 7), [None]),         # a spin that cannot be compared with 1
    ((1, 100, 10, 7), ["7"]),
])
def test_errors_are_pythons_own(AL, wheel, amounts, results):
    wheel(results)
    with pytest.raises(Exception) as got:
        AL.Amber_Ladder_Simulator(*amounts)
    with pytest.raises(Exception) as want:
        model.simulate(*amounts, ScriptedWheel(results).spin_wheel)
    assert (type(got.value), str(got.value)) == (type(want.value), str(want.value))
    assert last_entry(got)[:2] == SIM_ENTRY


def test_spin_errors_reach_the_caller_unchanged(AL, monkeypatch):
    import types
    boom = RuntimeError("wheel stuck")
    host = types.ModuleType("Percentages")

    def spin_wheel():
        raise boom

    host.spin_wheel = spin_wheel
    monkeypatch.setattr(AL, "Percentages", host)
    with pytest.raises(RuntimeError) as excinfo:
        AL.Amber_Ladder_Simulator(1, 100, 10, 7)
    assert excinfo.value is boom
    # The host's own frame is innermost; the callable's entry stands right above it.
    names = [name for name, _ in entries(excinfo.value)]
    assert names[-2:] == ["Amber_Ladder.Amber_Ladder_Simulator", "spin_wheel"]


def test_names_are_resolved_at_each_spin(AL, monkeypatch):
    monkeypatch.delattr(AL, "Percentages")
    with pytest.raises(NameError) as excinfo:
        AL.Amber_Ladder_Simulator(1, 100, 10, 7)
    assert str(excinfo.value) == "name 'Percentages' is not defined"
    assert last_entry(excinfo)[:2] == SIM_ENTRY
    # No spin needed: the name is never looked up.
    assert AL.Amber_Ladder_Simulator(1, 100, 0, 7) == "yes"
    # A rebound host takes effect at the next spin, and a host without the function fails there.
    monkeypatch.setattr(AL, "Percentages", ScriptedWheel([7]), raising=False)
    assert AL.Amber_Ladder_Simulator(1, 100, 1, 10) == "yes"
    monkeypatch.setattr(AL, "Percentages", object())
    with pytest.raises(AttributeError, match="spin_wheel"):
        AL.Amber_Ladder_Simulator(1, 100, 1, 10)


def test_builtins_are_the_fallback_for_module_names(AL, monkeypatch):
    import builtins
    monkeypatch.delattr(AL, "Percentages")
    monkeypatch.setattr(builtins, "Percentages", ScriptedWheel([7]), raising=False)
    assert AL.Amber_Ladder_Simulator(1, 100, 1, 10) == "yes"


def test_traceback_lines_grow_with_statement_order(AL, wheel):
    wheel([None])
    with pytest.raises(TypeError) as at_round:
        AL.Amber_Ladder_Simulator("1", 100, 10, 7)
    with pytest.raises(TypeError) as at_outcome:
        AL.Amber_Ladder_Simulator(1, 100, 10, 7)
    assert 0 < last_entry(at_round)[2] < last_entry(at_outcome)[2]


def test_argument_references_are_unchanged(AL, wheel):
    amounts = [Decimal("1.5"), Decimal("100.25"), 7, 10 ** 20]
    before = [sys.getrefcount(x) for x in amounts]
    for _ in range(500):
        wheel([20, 7, 0, 7])
        try:
            AL.Amber_Ladder_Simulator(*amounts)
        except WheelExhausted:
            pass
        wheel([None])
        with pytest.raises(TypeError):
            AL.Amber_Ladder_Simulator(amounts[0], amounts[1], amounts[2], 50)
    assert [sys.getrefcount(x) for x in amounts] == before


@pytest.mark.parametrize("call", [
    "A.Amber_Ladder_Simulator(1, 100, math.inf, 10 ** 6)",      # a target no balance reaches
    "A.Amber_Ladder_Percentage(1, 100, 0.5, 10)",               # many short runs
])
def test_a_signal_ends_a_long_run(call):
    # The wheel is C-level, so no Python code runs between spins: only the module itself can
    # let the signal handler run.
    out = run_python(f"""
        import itertools, math, signal, sys, traceback, types
        import Amber_Ladder as A
        host = types.ModuleType("Percentages")
        host.spin_wheel = itertools.cycle([7, 20, 7, 7, 20, 20, 7]).__next__
        A.Percentages = host
        A.Amber_Ladder_Simulator = A.Amber_Ladder_Simulator
        def stop(*_):
            raise KeyboardInterrupt("stopped")
        signal.signal(signal.SIGALRM, stop)
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        try:
            for _ in range(10 ** 6):
                {call}
        except KeyboardInterrupt as e:
            names = [frame.f_code.co_name for frame, _ in traceback.walk_tb(e.__traceback__)]
            # On a line of its own: the signal may land in the middle of a waiting line.
            print("\\nstopped", [n for n in names if n.startswith("Amber_Ladder.")][-1])
    """)
    assert out.stdout.splitlines()[-1].startswith("stopped Amber_Ladder.Amber_Ladder_")
