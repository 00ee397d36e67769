# `Percentages.spin_wheel` is resolved at every spin: whatever a spin changes in the bindings
# (the module's name, the host module's function, the host module's class) the next spin sees.
import types

import pytest


class Sub(types.ModuleType):
    """A module class with its own spin function, as a host may switch its module to."""

    @property
    def spin_wheel(self):
        return self.replacement


def rebind_module(AL, host, other):
    AL.Percentages = other


def rebind_function(AL, host, other):
    host.spin_wheel = other.spin_wheel


def update_host_dict(AL, host, other):
    vars(host).update(spin_wheel=other.spin_wheel)


def update_namespace(AL, host, other):
    vars(AL).update(Percentages=other)


def switch_class(AL, host, other):
    host.replacement = other.spin_wheel
    host.__class__ = Sub


def clear_and_refill(AL, host, other):
    vars(host).clear()
    host.spin_wheel = other.spin_wheel


class SameKey:
    """A key that the dict takes for "spin_wheel": it replaces that entry."""

    def __hash__(self):
        return hash("spin_wheel")

    def __eq__(self, other):
        return other == "spin_wheel"


def replace_through_an_equal_key(AL, host, other):
    vars(host)[SameKey()] = other.spin_wheel


CHANGES = [rebind_module, rebind_function, update_host_dict, update_namespace, switch_class,
           clear_and_refill, replace_through_an_equal_key]


def source(values, log, label):
    """A host module whose spins come from `values`, each call logged with `label`."""
    module = types.ModuleType("Percentages")
    it = iter(values)

    def spin_wheel():
        log.append(label)
        return next(it)

    module.spin_wheel = spin_wheel
    return module


@pytest.mark.parametrize("change", CHANGES, ids=lambda f: f.__name__)
def test_a_change_made_by_a_spin_is_seen_by_the_next(AL, monkeypatch, change):
    log = []
    other = source([7] * 50, log, "new")
    host = source([20] * 50, log, "old")
    real_spin = host.spin_wheel

    def spin_then_change():
        value = real_spin()
        if log.count("old") == 3:
            change(AL, host, other)
        return value

    host.spin_wheel = spin_then_change
    monkeypatch.setattr(AL, "Percentages", host)
    # Three losses, then wins: the goal 1 is reached at the first win after the change.
    assert AL.Amber_Ladder_Simulator(1, 100, 1, 50) == "yes"
    assert log == ["old", "old", "old", "new"]


@pytest.mark.parametrize("remove, error, message", [
    (lambda AL, host: delattr(host, "spin_wheel"), AttributeError,
     "module 'Percentages' has no attribute 'spin_wheel'"),
    (lambda AL, host: delattr(AL, "Percentages"), NameError, "name 'Percentages' is not defined"),
])
def test_a_removal_made_by_a_spin_fails_the_next(AL, monkeypatch, remove, error, message):
    log = []
    host = source([20] * 10, log, "old")
    real_spin = host.spin_wheel

    def spin_then_remove():
        remove(AL, host)
        return real_spin()

    host.spin_wheel = spin_then_remove
    monkeypatch.setattr(AL, "Percentages", host)
    with pytest.raises(error) as excinfo:
        AL.Amber_Ladder_Percentage(1, 100, 10, 50)
    assert str(excinfo.value) == message
    assert log == ["old"]


def test_each_estimate_run_sees_the_current_binding(AL, monkeypatch, capsys):
    # Runs with the goal reached at the first win: one spin each.
    log = []
    first, second = source([7] * 10000, log, "a"), source([7] * 10000, log, "b")
    monkeypatch.setattr(AL, "Percentages", first)
    real = first.spin_wheel

    def spin_and_switch():
        if len(log) == 4999:
            AL.Percentages = second
        return real()

    first.spin_wheel = spin_and_switch
    assert AL.Amber_Ladder_Percentage(1, 100, 1, 50) == 100.0
    assert log.count("a") == 5000 and log.count("b") == 5000
