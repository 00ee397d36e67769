# Argument binding under generated calls: any mix of positional arguments and keyword names
# (repeated, unknown, str subclasses, non-strings) through the C-level call protocol, checked
# against a small model of the binding rules.
import types

import pytest
from hypothesis import given, settings, strategies as st

from support import vectorcall

SIGNATURES = {
    "Amber_Ladder_Strategy": ["casino", "table", "currency", "base_unit", "initial_balance", "goal",
                              "max_loss", "to_addr", "version", "liveStats", "option"],
    "Amber_Ladder_Simulator": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Amber_Ladder_Percentage": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Amber_Ladder_Optimal_Base_Unit": ["casino", "table", "currency", "initial_balance", "goal",
                                       "max_loss"],
}


class Key(str):
    """A str subclass whose own equality would say no: binding compares the text."""

    def __eq__(self, other):
        return False

    __hash__ = str.__hash__


def same_text(key, name):
    return isinstance(key, str) and str.__eq__(key, name)


def model_error(name, params, nargs, kwnames):
    """The TypeError text the binding rules give, or None when the call binds."""
    n = len(params)
    count = f"{name}() takes exactly {n} positional arguments ({{}} given)"
    if not kwnames:
        return None if nargs == n else count.format(nargs)
    if nargs > n:
        return count.format(nargs)
    used = set()
    for i in range(nargs, n):
        for j, key in enumerate(kwnames):
            if same_text(key, params[i]):
                used.add(j)
                break
        else:
            return count.format(i)
    for j, key in enumerate(kwnames):
        if j in used:
            continue
        if not isinstance(key, str):
            return f"{name}() keywords must be strings"
        if any(same_text(key, p) for p in params[:nargs]):
            return f"{name}() got multiple values for keyword argument '{key}'"
        return f"{name}() got an unexpected keyword argument '{key}'"
    return None


def keyword_names(params):
    names = st.sampled_from(params)
    return st.lists(st.one_of(
        names, names.map(Key), st.sampled_from(["speed", "GOAL", "", "base_unit "]),
        st.sampled_from([1, None, b"goal", 2.5])), max_size=len(params) + 3)


@pytest.fixture
def quiet_host(AL, monkeypatch):
    """A host whose every use by a bound call ends quickly: no candidates, no spins."""
    host = types.ModuleType("Wheel_Pilot")
    host.get_base_units = lambda *a: []
    monkeypatch.setattr(AL, "Wheel_Pilot", host)
    return AL


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_generated_calls_bind_as_the_rules_say(quiet_host, capsys, name):
    params = SIGNATURES[name]
    fn = getattr(quiet_host, name)

    @settings(max_examples=400, derandomize=True, deadline=None, database=None)
    @given(nargs=st.integers(0, len(params) + 2), kwnames=keyword_names(params))
    def check(nargs, kwnames):
        # Every value 0: a bound call ends at once (a zero stake, or no candidates).
        values = [0] * (nargs + len(kwnames))
        expected = model_error(name, params, nargs, kwnames)
        try:
            vectorcall(fn, values, tuple(kwnames))
        except TypeError as e:
            assert str(e) == expected, (nargs, kwnames)
        except ValueError:
            assert expected is None, (nargs, kwnames)
        else:
            assert expected is None, (nargs, kwnames)

    check()
