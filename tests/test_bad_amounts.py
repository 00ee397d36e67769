# Amounts a host should not pass (NaN, infinities, negative, zero, huge, bool, None, text): each
# gives what Python's own arithmetic gives on them, or raises its exception, and ends.
import itertools
import math
import types

import pytest

import model
from live_host import play, record_of
from support import ScriptedWheel

nan, inf = math.nan, math.inf


@pytest.mark.parametrize("overrides, outcome", [
    # A stake that no comparison admits places nothing: the balance stays, "Tied".
    (dict(base_unit=nan), "Tied"),
    (dict(base_unit=inf), "Tied"),
    (dict(base_unit=10 ** 30), "Tied"),
    (dict(goal=nan), "Tied"),
    (dict(max_loss=nan), "Tied"),
    (dict(max_loss=-inf), "Tied"),
    # A goal already reached.
    (dict(goal=-inf), "Won"),
    (dict(goal=-5), "Won"),
    # A balance that equals nothing, itself included, is neither won nor tied.
    (dict(initial_balance=nan), "Table Limit"),
    # True is 1 to every operation of the run.
    (dict(base_unit=True), "Won"),
])
def test_live_run_ends_as_python_arithmetic_says(AL, live, overrides, outcome):
    host = live(1, 2, 4, 3, 5, 7)
    assert play(AL, **overrides) is None
    assert record_of(host)[7] == outcome


def test_bool_base_unit_plays_exactly_like_one(AL, live):
    def plain(value):
        # Each run's duration is a new object of the host's: compare it by kind only.
        if type(value) is object:
            return "<duration>"
        return [plain(v) for v in value] if isinstance(value, (list, tuple)) else value

    runs = []
    for base_unit in (1, True):
        host = live(1, 2, 4, 3, 5, 7)
        play(AL, base_unit=base_unit)
        runs.append(plain(host.calls))
    assert runs[0] == runs[1]


@pytest.mark.parametrize("overrides, error, text, calls", [
    # Text and None cannot be rounded: the run goes on until the loop test needs the stake.
    (dict(base_unit="x"), TypeError, "unsupported operand type(s) for -: 'int' and 'str'",
     ["time", "max_bets", "find_best_combination", "is_light"]),
    (dict(base_unit=None), TypeError, "unsupported operand type(s) for *: 'int' and 'NoneType'",
     ["time", "max_bets", "find_best_combination", "is_light"]),
    (dict(goal=None), TypeError, "type NoneType doesn't define __round__ method",
     ["time", "max_bets"]),
    (dict(initial_balance="100"), TypeError, "type str doesn't define __round__ method",
     ["time", "max_bets"]),
    # Zero, and what rounds to zero, is refused before the table is touched.
    (dict(base_unit=0), ValueError, "base_unit 0 gives a stake of 0", []),
    (dict(base_unit=-0.001), ValueError, "base_unit -0.001 gives a stake of -0.0", []),
    (dict(base_unit=False), ValueError, "base_unit False gives a stake of 0", []),
])
def test_live_run_raises_pythons_error(AL, live, overrides, error, text, calls):
    host = live(1, 2, 4)
    with pytest.raises(error) as excinfo:
        play(AL, **overrides)
    assert str(excinfo.value).startswith(text)
    assert host.names() == calls


AMOUNTS = [
    (nan, 100, 10, 50), (inf, 100, 10, 50), (1, nan, 10, 50), (1, inf, 10, 50),
    (1, -inf, 10, 50), (1, 100, nan, 50), (1, 100, -inf, 50), (1, 100, 10, nan),
    (1, 100, 10, inf), (1, 100, 10, -inf), (-1, 100, 10, 50), (-5, 100, -10, 5),
    (0, 100, 10, 50), (-0.0, 100, 10, 50), (True, 100, False, True), (1, True, True, 50),
    (10 ** 40, 10 ** 41, 10 ** 40, 10 ** 40), (1, 10 ** 40, 10, 50), (0.001, 100, 10, 50),
    # No reachable target and no floor: a run that would never end ends "no" without a spin;
    # an infinite stake still plays until its first won spin.
    (1, 100, inf, inf), (0.5, 100.5, inf, inf), (inf, 100, inf, inf),
]


@pytest.mark.parametrize("amounts", AMOUNTS)
def test_simulated_runs_end_as_python_arithmetic_says(AL, wheel, amounts):
    results = list(itertools.islice(itertools.cycle([20, 7, 0, 36, 5, 19, 18]), 5000))
    script = wheel(results)
    reference = ScriptedWheel(results)
    expected = model.simulate(*amounts, reference.spin_wheel)
    assert (AL.Amber_Ladder_Simulator(*amounts), script.calls) == (expected, reference.calls)


@pytest.mark.parametrize("amounts, expected", [
    ((nan, 100, 10, 50), 0.0), ((1, 100, nan, 50), 0.0), ((1, 100, -inf, 50), 100.0),
    ((0, 100, 10, 50), 0.0), ((1, 100, 10, nan), 0.0),
])
def test_estimates_of_bad_amounts_end(AL, monkeypatch, capsys, amounts, expected):
    host = types.ModuleType("Percentages")
    host.spin_wheel = itertools.cycle([20, 7, 0, 36, 5]).__next__
    monkeypatch.setattr(AL, "Percentages", host)
    assert AL.Amber_Ladder_Percentage(*amounts) == expected


@pytest.mark.parametrize("amounts, error", [
    ((None, 100, 10, 50), "type NoneType doesn't define __round__ method"),
    (("1", 100, 10, 50), "type str doesn't define __round__ method"),
    ((1, None, 10, 50), "unsupported operand type(s) for -: 'NoneType' and 'int'"),
    ((1, 100, "10", 50), "unsupported operand type(s) for +: 'int' and 'str'"),
])
def test_estimates_of_bad_amounts_raise(AL, capsys, amounts, error):
    with pytest.raises(TypeError) as excinfo:
        AL.Amber_Ladder_Percentage(*amounts)
    assert str(excinfo.value) == error
