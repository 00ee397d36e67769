# Argument binding of the four callables: which calls bind, the exact TypeError texts and their
# order of precedence, the traceback entry of a failed binding, and reference counts.
import sys

import pytest

from support import last_entry, vectorcall

SIM = "Amber_Ladder_Simulator"


def count_error(name, count, given):
    return f"{name}() takes exactly {count} positional arguments ({given} given)"


# A run that binds correctly spins exactly once and says "yes"; a swapped binding spins a
# different number of times or answers differently.
GOOD = {"base_unit": 1, "initial_balance": 100, "goal": 1, "max_loss": 10}

BINDING_CASES = [
    # (positional, keywords, expected TypeError text or None when it binds)
    ((1, 100, 1, 10), {}, None),
    ((1, 100), {"max_loss": 10, "goal": 1}, None),
    ((), dict(reversed(list(GOOD.items()))), None),
    ((1, 100, 1), {}, count_error(SIM, 4, 3)),
    ((1, 100, 1, 10, 5), {}, count_error(SIM, 4, 5)),
    ((), {}, count_error(SIM, 4, 0)),
    ((1,), {"goal": 1, "max_loss": 10}, count_error(SIM, 4, 1)),
    ((1, 100, 1), {"speed": 5}, count_error(SIM, 4, 3)),
    ((1, 100, 1, 10), {"base_unit": 5}, f"{SIM}() got multiple values for keyword argument 'base_unit'"),
    ((1, 100, 1, 10), {"speed": 5}, f"{SIM}() got an unexpected keyword argument 'speed'"),
    ((1, 100, 1, 10, 5), {"speed": 6}, count_error(SIM, 4, 5)),
    ((1, 100, 1, 10), {"zeta": 1, "base_unit": 2}, f"{SIM}() got an unexpected keyword argument 'zeta'"),
    ((1, 100, 1), {"goal": 3, "max_loss": 10}, f"{SIM}() got multiple values for keyword argument 'goal'"),
    ((1, 100, 1), {"GOAL": 3}, count_error(SIM, 4, 3)),
]


@pytest.mark.parametrize("args, kwargs, message", BINDING_CASES)
def test_simulator_binding(AL, wheel, args, kwargs, message):
    spins = wheel([7])
    if message is None:
        assert AL.Amber_Ladder_Simulator(*args, **kwargs) == "yes"
        assert spins.calls == 1
        return
    with pytest.raises(TypeError) as excinfo:
        AL.Amber_Ladder_Simulator(*args, **kwargs)
    assert str(excinfo.value) == message
    assert spins.calls == 0, "a failed binding runs nothing of the body"
    name, filename, _ = last_entry(excinfo)
    assert (name, filename) == (f"Amber_Ladder.{SIM}", "Amber_Ladder")


@pytest.mark.parametrize("callable_name, count, args, kwargs, given", [
    ("Amber_Ladder_Strategy", 11, (1, 2, 3), {}, 3),
    ("Amber_Ladder_Strategy", 11, tuple(range(12)), {}, 12),
    ("Amber_Ladder_Percentage", 4, (1, 2, 3), {}, 3),
    ("Amber_Ladder_Percentage", 4, (1,), {"initial_balance": 2, "max_loss": 4}, 2),
    ("Amber_Ladder_Optimal_Base_Unit", 6, ("c", "t"), {}, 2),
    ("Amber_Ladder_Optimal_Base_Unit", 6, ("c", "t", "EUR"), {"goal": 1, "max_loss": 2, "initial_balance": 3, "x": 1}, None),
])
def test_other_callables_bind_alike(AL, capsys, callable_name, count, args, kwargs, given):
    fn = getattr(AL, callable_name)
    with pytest.raises(TypeError) as excinfo:
        fn(*args, **kwargs)
    if given is None:
        expected = f"{callable_name}() got an unexpected keyword argument 'x'"
    else:
        expected = count_error(callable_name, count, given)
    assert str(excinfo.value) == expected
    assert last_entry(excinfo)[:2] == (f"Amber_Ladder.{callable_name}", "Amber_Ladder")
    assert capsys.readouterr().out == "", "nothing of the body ran"


@pytest.mark.parametrize("values, kwnames, message", [
    ((1, 100, 1, 10, 5), (7,), f"{SIM}() keywords must be strings"),
    ((1, 100, 1, 10, 5, 6), ("speed", 7), f"{SIM}() got an unexpected keyword argument 'speed'"),
    ((1, 100, 1, 10, 5), (None,), f"{SIM}() keywords must be strings"),
    ((1, 100, 1, 10, 5), ("goal",), f"{SIM}() got multiple values for keyword argument 'goal'"),
    ((1, 100, 1, 10, 2), ("max_loss", "max_loss"), f"{SIM}() got an unexpected keyword argument 'max_loss'"),
    ((1, 100, 7), (7,), count_error(SIM, 4, 2)),
])
def test_c_level_keyword_names(AL, wheel, values, kwnames, message):
    spins = wheel([7])
    with pytest.raises(TypeError) as excinfo:
        vectorcall(AL.Amber_Ladder_Simulator, values, kwnames)
    assert str(excinfo.value) == message
    assert spins.calls == 0


def test_c_level_keywords_that_bind(AL, wheel):
    spins = wheel([7])

    class Name(str):
        pass

    assert vectorcall(AL.Amber_Ladder_Simulator, (1, 100, 1, 10), (Name("goal"), "max_loss")) == "yes"
    assert spins.calls == 1


def test_argument_references_are_kept_balanced(AL, wheel):
    amounts = [1001, 100001, 3.25, 70001]
    extra = object()
    before = [sys.getrefcount(x) for x in (*amounts, extra)]
    for _ in range(2000):
        wheel([7, 20, 7, 7, 7])
        AL.Amber_Ladder_Simulator(*amounts)
        with pytest.raises(TypeError):
            AL.Amber_Ladder_Simulator(*amounts, speed=extra)
        with pytest.raises(TypeError):
            AL.Amber_Ladder_Simulator(amounts[0], goal=extra)
    after = [sys.getrefcount(x) for x in (*amounts, extra)]
    assert after == before
