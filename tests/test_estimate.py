# The success estimate and the base-unit search: counting, console lines, name resolution,
# candidate fitting and tie-breaks, agreement with a plain-Python model on a seeded wheel.
import sys
from decimal import Decimal

import pytest

import model
import Percentages
from support import entries

PROBABILITY_LINE = "Please wait while calculating the probability ...\n"
OPTIMAL_LINE = "Please wait while calculating the optimal base unit ...\n"


class CountingSimulator:
    """A stand-in simulator: "yes" for the first `yes` calls of each base unit, then `other`."""

    def __init__(self, yes, other="no", capsys=None):
        self.yes = yes if isinstance(yes, dict) else None
        self.default_yes = yes if not isinstance(yes, dict) else 0
        self.other = other
        self.calls = []
        self.capsys = capsys
        self.console_at_first_call = None
        self.seen = {}

    def __call__(self, *args, **kwargs):
        assert kwargs == {}, "the estimate passes the amounts by position"
        if not self.calls and self.capsys is not None:
            self.console_at_first_call = self.capsys.readouterr().out
        self.calls.append(args)
        base_unit = args[0]
        seen = self.seen[base_unit] = self.seen.get(base_unit, 0) + 1
        limit = self.yes.get(base_unit, 0) if self.yes is not None else self.default_yes
        return "yes" if seen <= limit else self.other


@pytest.mark.parametrize("yes, expected", [(0, 0.0), (1, 0.01), (250, 2.5), (9999, 99.99),
                                           (10000, 100.0)])
def test_percentage_counts_the_runs_that_say_yes(AL, monkeypatch, capsys, yes, expected):
    sim = CountingSimulator(yes, capsys=capsys)
    monkeypatch.setattr(AL, "Amber_Ladder_Simulator", sim)
    amounts = (Decimal("0.5"), 1000, 10, 200.0)
    result = AL.Amber_Ladder_Percentage(*amounts)
    assert type(result) is float and result == expected
    assert len(sim.calls) == 10000
    assert all(all(a is b for a, b in zip(call, amounts)) for call in sim.calls)
    assert sim.console_at_first_call == PROBABILITY_LINE
    assert capsys.readouterr().out == ""


class Yes:
    """Equal to everything."""

    def __eq__(self, other):
        return True


class YesText(str):
    pass


@pytest.mark.parametrize("outcome, counted", [
    ("yes", True), ("Yes", False), ("yes ", False), (b"yes", False), (None, False), (1, False),
    (YesText("yes"), True), (Yes(), True),
])
def test_only_what_equals_yes_counts(AL, monkeypatch, capsys, outcome, counted):
    monkeypatch.setattr(AL, "Amber_Ladder_Simulator", lambda *a: outcome)
    assert AL.Amber_Ladder_Percentage(1, 100, 10, 10) == (100.0 if counted else 0.0)


def test_percentage_resolves_the_simulator_at_each_run(AL, monkeypatch, capsys):
    calls = []

    def first(*args):
        calls.append("first")
        AL.Amber_Ladder_Simulator = second      # rebinding takes effect at the next run
        return "yes"

    def second(*args):
        calls.append("second")
        return "no"

    monkeypatch.setattr(AL, "Amber_Ladder_Simulator", first)
    assert AL.Amber_Ladder_Percentage(1, 100, 10, 10) == 0.01
    assert calls[:2] == ["first", "second"] and len(calls) == 10000


def test_percentage_failure_propagates_after_the_console_line(AL, monkeypatch, capsys):
    boom = LookupError("no more wheel")
    count = []

    def failing(*args):
        count.append(1)
        if len(count) == 5:
            raise boom
        return "yes"

    monkeypatch.setattr(AL, "Amber_Ladder_Simulator", failing)
    with pytest.raises(LookupError) as excinfo:
        AL.Amber_Ladder_Percentage(1, 100, 10, 10)
    assert excinfo.value is boom and len(count) == 5
    assert ("Amber_Ladder.Amber_Ladder_Percentage", "Amber_Ladder") in entries(excinfo.value)
    assert capsys.readouterr().out == PROBABILITY_LINE


def test_own_simulator_failure_carries_both_entries(AL, monkeypatch, capsys):
    monkeypatch.delattr(AL, "Percentages")
    with pytest.raises(NameError) as excinfo:
        AL.Amber_Ladder_Percentage(1, 100, 10, 10)
    assert [e[0] for e in entries(excinfo.value)][-2:] == [
        "Amber_Ladder.Amber_Ladder_Percentage", "Amber_Ladder.Amber_Ladder_Simulator"]


@pytest.mark.parametrize("amounts", [
    (1, 1000, 50, 200), (0.5, 100.0, 10.0, 31.5), (2, 100.0, 25, 70), (0.125, 50, 2.5, 20.0),
])
def test_percentage_matches_the_model_on_a_seeded_wheel(AL, capsys, amounts):
    Percentages.seed(2024)
    got = AL.Amber_Ladder_Percentage(*amounts)
    Percentages.seed(2024)
    assert got == model.percentage(*amounts, Percentages.spin_wheel)


def test_percentage_at_the_ends(AL, capsys):
    assert AL.Amber_Ladder_Percentage(1, 100, 0, 10) == 100.0       # goal reached at once
    assert AL.Amber_Ladder_Percentage(5, 100, 10, 4) == 0.0         # no stake fits the loss limit
    assert AL.Amber_Ladder_Percentage(0.001, 100, 10, 4) == 0.0     # a zero stake never plays


# ---------------------------------------------------------------------------------------------
# The search


class CandidateHost:
    """A stand-in `Wheel_Pilot` with only the candidate list."""

    def __init__(self, candidates):
        self.candidates = candidates
        self.calls = []

    def get_base_units(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.candidates


@pytest.fixture
def search(AL, monkeypatch, capsys):
    """Runs the search against given candidates and per-candidate counts of "yes": its result,
    the base unit of each estimate's runs, the host's calls and the console output."""

    def run(candidates, yes, amounts=(100, 10, 4)):
        host = CandidateHost(candidates)
        sim = CountingSimulator(yes)
        monkeypatch.setattr(AL, "Wheel_Pilot", host)
        monkeypatch.setattr(AL, "Amber_Ladder_Simulator", sim)
        result = AL.Amber_Ladder_Optimal_Base_Unit("Casino", "Table", "EUR", *amounts)
        runs = [args[0] for args in sim.calls[::10000]]
        return result, runs, host.calls, capsys.readouterr().out

    return run


@pytest.mark.parametrize("candidates, yes, amounts, result, simulated", [
    # 5 does not fit the loss limit 4: never simulated
    ([1, 2, 5], {1: 300, 2: 500}, (100, 10, 4), (2, 5.0), [1, 2]),
    ([1, 2, 5], {1: 300, 2: 300}, (100, 10, 4), (1, 3.0), [1, 2]),
    # nothing fits: the first candidate with 0.0
    ([7, 8], {}, (100, 10, 4), (7, 0.0), []),
    # the first does not fit and every fitting one scores 0.0: the first wins the tie
    ([9, 1, 2], {}, (100, 10, 4), (9, 0.0), [1, 2]),
    # equality fits, for each of the three amounts
    ([4], {4: 1}, (100, 10, 4), (4, 0.01), [4]),
    ([10], {10: 1}, (100, 10, 20), (10, 0.01), [10]),
    ([100], {100: 1}, (100, 200, 200), (100, 0.01), [100]),
    # a candidate is returned as the host gave it
    ([0.125, 1], {0.125: 700, 1: 10}, (100, 10, 4), (0.125, 7.0), [0.125, 1]),
    ((1, 2), {2: 1}, (100, 10, 4), (2, 0.01), [1, 2]),
])
def test_search_asks_the_host_once_and_picks_the_first_best(search, candidates, yes, amounts,
                                                            result, simulated):
    got, runs, host_calls, out = search(candidates, yes, amounts)
    assert host_calls == [(("Casino", "Table", "EUR"), {})]
    assert out == OPTIMAL_LINE
    assert got == result and type(got[1]) is float
    assert got[0] is candidates[[c for c in candidates].index(result[0])]
    assert runs == simulated


def test_search_uses_the_real_estimate_on_a_seeded_wheel(AL, monkeypatch, capsys):
    host = CandidateHost([0.5, 1, 2, 0.125])
    monkeypatch.setattr(AL, "Wheel_Pilot", host)
    Percentages.seed(7)
    got = AL.Amber_Ladder_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 20)
    Percentages.seed(7)
    want = model.optimal_base_unit(host.candidates, 100, 10, 20, Percentages.spin_wheel)
    assert got == want
    assert capsys.readouterr().out == OPTIMAL_LINE, "the estimate inside the search prints nothing"


@pytest.mark.parametrize("candidates, error, message", [
    ([], ValueError, "max() iterable argument is empty"),
    (iter([1, 2]), TypeError, "'list_iterator' object is not subscriptable"),
    ([1, None], TypeError, "'<=' not supported between instances of 'NoneType' and 'int'"),
])
def test_search_failures(AL, monkeypatch, capsys, candidates, error, message):
    monkeypatch.setattr(AL, "Wheel_Pilot", CandidateHost(candidates))
    monkeypatch.setattr(AL, "Amber_Ladder_Simulator", lambda *a: "no")
    with pytest.raises(error) as excinfo:
        AL.Amber_Ladder_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 4)
    assert str(excinfo.value) == message
    assert entries(excinfo.value)[-1] == ("Amber_Ladder.Amber_Ladder_Optimal_Base_Unit", "Amber_Ladder")
    assert capsys.readouterr().out == OPTIMAL_LINE


def test_search_host_failure_and_missing_host(AL, monkeypatch, capsys):
    monkeypatch.delattr(AL, "Wheel_Pilot")
    with pytest.raises(NameError, match="^name 'Wheel_Pilot' is not defined$"):
        AL.Amber_Ladder_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 4)


def test_search_keeps_argument_references(AL, monkeypatch, capsys):
    amounts = [Decimal(100), Decimal(10), Decimal(4)]
    casino = object()
    host = CandidateHost([Decimal(1), Decimal(9)])
    host.get_base_units = lambda *args: host.candidates
    monkeypatch.setattr(AL, "Wheel_Pilot", host)
    monkeypatch.setattr(AL, "Amber_Ladder_Simulator", lambda *a: "yes")
    before = [sys.getrefcount(x) for x in (*amounts, casino)]
    for _ in range(20):
        AL.Amber_Ladder_Optimal_Base_Unit(casino, "t", "EUR", *amounts)
    assert [sys.getrefcount(x) for x in (*amounts, casino)] == before
