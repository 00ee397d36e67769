# Host calls that answer with a value of the wrong type. Each case makes one call of the live
# run, the simulated run, the estimate or the search return such a value: where Python's own
# semantics raise on it, the same exception (type and text) reaches the caller with the
# callable's traceback entry, after exactly the calls that come before it; where Python
# accepts it, the run goes on as it would with the value it stands for. Values the run only
# drops must not be touched at all, and no injected value may be kept.
import gc
import math
import sys
import types
from collections import Counter, namedtuple

import pytest

from live_host import CASINO as C, CURRENCY, TABLE as T, RecordingHost, play
from support import entries

MODULE_FILE = "Amber_Ladder"
STRATEGY = "Amber_Ladder.Amber_Ladder_Strategy"
SIMULATOR = "Amber_Ladder.Amber_Ladder_Simulator"
PERCENTAGE = "Amber_Ladder.Amber_Ladder_Percentage"
OPTIMAL = "Amber_Ladder.Amber_Ladder_Optimal_Base_Unit"
DURATION = object()  # what format_time returns in every run, so that runs compare equal
RED = [1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36]


class Poisoned(Exception):
    """Raised by every use of a poisoned value."""


class Poison:
    """A value that raises on truth, comparison, hashing, arithmetic, indexing and iteration."""

    def _refuse(self, *args):
        raise Poisoned("a poisoned value was used")

    __bool__ = __eq__ = __ne__ = __lt__ = __le__ = __gt__ = __ge__ = __hash__ = _refuse
    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = __index__ = _refuse
    __getitem__ = __iter__ = __len__ = __contains__ = __int__ = __float__ = _refuse


class Vague:
    """A value whose every comparison gives a poisoned truth value."""

    def _poison(self, other):
        return Poison()

    __eq__ = __ne__ = __lt__ = __le__ = __gt__ = __ge__ = _poison
    __hash__ = object.__hash__


class Chips:
    """A chip combination that is not a dict: only `items()`, returning what it was given."""

    def __init__(self, items):
        self._items = items

    def items(self):
        return self._items


class NoRound:
    """A base unit that multiplies, compares and hashes like 1 but cannot be rounded."""

    def __rmul__(self, factor):
        return factor

    def __eq__(self, other):
        return other == 1

    def __hash__(self):
        return hash(1)


class FromHost:
    """A wrong value that is built from the host of the run (a window of its own class)."""

    def __init__(self, make):
        self.make = make


def window_where(**attributes):
    """A window of the host's class, not constructed again, with some attributes replaced."""
    return FromHost(lambda host: object.__new__(
        type("Window", (host.live_graph.LiveGraph,), attributes)))


class FaultHost(RecordingHost):
    """The recording host, with the wheel, the candidate list and the calendar recorded too,
    and a way to make the nth call of any of them return another value."""

    def __init__(self, results, **script):
        self.counts = Counter()
        super().__init__(results, **script)
        self.duration = DURATION
        host = self
        self.candidates = [1, 2]

        def spin_wheel():
            host.record("spin_wheel")
            return 7

        def get_base_units(*args):
            host.record("get_base_units", *args)
            return host.candidates

        self.percentages = types.ModuleType("Percentages")
        self.percentages.spin_wheel = spin_wheel
        self.wheel_pilot.get_base_units = get_base_units

        class Day:
            def strftime(self, fmt):
                host.record("strftime", fmt)
                return "07/03/2025"

        class Now:
            def date(self):
                host.record("date")
                return Day()

        class Calendar:
            def now():
                host.record("now")
                return Now()

        self.datetime = Calendar
        self.owners = {"time": self.time, "sleep": self.time, "LiveGraph": self.live_graph,
                       "spin_wheel": self.percentages, "now": Calendar, "date": Now,
                       "strftime": Day}
        for method in ("update_graph", "keep_alive", "run"):
            self.owners[method] = self.live_graph.LiveGraph

    def record(self, name, *args, **kwargs):
        self.counts[name] += 1
        super().record(name, *args, **kwargs)

    def answer(self, name, nth, value):
        """From now on the nth call of `name` returns `value` (made after it ran as usual)."""
        owner = self.owners.get(name, self.wheel_pilot)
        original = vars(owner)[name]

        def wrong(*args, **kwargs):
            out = original(*args, **kwargs)
            return value if self.counts[name] == nth else out

        setattr(owner, name, wrong)

    def install(self, monkeypatch, module):
        super().install(monkeypatch, module)
        monkeypatch.setattr(module, "Percentages", self.percentages)


# What each scenario runs, the host's script, the console line it writes.
SCENARIOS = {
    # A live run that passes every statement: a stake lost on a zero, a miss and a hit while
    # skipping, a rung-1 stake won at the goal, the light wait and the window. The spare wins
    # serve cases whose answers make the run longer.
    "live": (lambda AL, **kw: play(AL, **{"goal": 1, "liveStats": True, **kw}),
             dict(results=[0, 4, 1, 3] + [1] * 4, light=[True]), ""),
    # Three won spins.
    "simulate": (lambda AL: AL.Amber_Ladder_Simulator(1, 100, 3, 10), {}, ""),
    # 10000 runs of one won spin each.
    "estimate": (lambda AL: AL.Amber_Ladder_Percentage(1, 100, 1, 10), {},
                 "Please wait while calculating the probability ...\n"),
    # Candidate 1 fits and is estimated; 2 does not fit the goal.
    "search": (lambda AL: AL.Amber_Ladder_Optimal_Base_Unit(C, T, CURRENCY, 100, 1, 10), {},
               "Please wait while calculating the optimal base unit ...\n"),
}


@pytest.fixture
def runs(AL, monkeypatch, capsys):
    """Runs a scenario, with one call answering `value` (or `value` passed as an argument);
    returns the host, the outcome (the result, or the type, text and traceback entries of the
    exception), the console output and the value as made for the run."""

    def run(scenario, at=None, value=None, kept=False):
        call, script, _ = SCENARIOS[scenario]
        script = dict(script)
        host = FaultHost(script.pop("results", ()), **script)
        host.install(monkeypatch, AL)
        if isinstance(value, FromHost):
            value = value.make(host)
        kwargs = {}
        if at is not None and at[1] is None:
            kwargs[at[0]] = value
        elif at is not None:
            host.answer(*at, value)
        capsys.readouterr()
        refs = sys.getrefcount(value)
        try:
            outcome = call(AL, **kwargs)
        except Exception as exc:  # noqa: BLE001 - the outcome under test
            outcome = exc
        console = capsys.readouterr().out
        if isinstance(outcome, Exception):
            # The traceback holds the frames that saw the value: compare after letting go.
            summary = Raised(type(outcome), str(outcome), entries(outcome))
            del outcome
            outcome = summary
        gc.collect()
        # The host's own log holds what it was passed; nothing else may keep the value.
        passed = at is not None and at[1] is None
        logged = sum(arg is value for call in host.calls for arg in call[1:]) if passed else 0
        assert kept or sys.getrefcount(value) == refs + logged, "the injected value was kept"
        return host, outcome, console, value

    return run


Raised = namedtuple("Raised", "type text entries")


def python_error(expression, value):
    """The type and text of the exception that Python itself raises for `expression`."""
    with pytest.raises(Exception) as excinfo:
        expression(value)
    return excinfo.type, str(excinfo.value)


def unpack_chips(chips):
    for _chip, _count in chips.items():
        pass


# (scenario, call and its number (or an argument name and None), the value it returns,
#  the Python expression that meets the value, the last call made, the module's entries)
ERRORS = [
    pytest.param("live", ("max_bets", 1), 5, lambda v: v[6], ("max_bets", 1), [STRATEGY],
                 id="max_bets-int"),
    pytest.param("live", ("max_bets", 1), {0: 1000}, lambda v: v[6], ("max_bets", 1),
                 [STRATEGY], id="max_bets-mapping-without-6"),
    pytest.param("live", ("max_bets", 1), (0,) * 6 + (Vague(),), lambda v: bool(1 <= v[6]),
                 ("keep_alive", 1), [STRATEGY], id="max_bets-maximum-without-truth"),
    pytest.param("live", ("find_best_combination", 1), [(1, 1)], lambda v: v.items(),
                 ("keep_alive", 2), [STRATEGY], id="combination-list"),
    pytest.param("live", ("find_best_combination", 1), None, lambda v: v.items(),
                 ("keep_alive", 2), [STRATEGY], id="combination-none"),
    pytest.param("live", ("find_best_combination", 1), Chips(5), unpack_chips,
                 ("keep_alive", 2), [STRATEGY], id="combination-items-int"),
    pytest.param("live", ("find_best_combination", 1), Chips([5]), unpack_chips,
                 ("keep_alive", 2), [STRATEGY], id="combination-item-int"),
    pytest.param("live", ("find_best_combination", 1), Chips([(1, "1")]),
                 lambda v: range(v.items()[0][1]), ("click_at_base_unit", 1), [STRATEGY],
                 id="combination-count-str"),
    pytest.param("live", ("is_light", 1), Poison(), bool, ("is_light", 1), [STRATEGY],
                 id="is_light-without-truth"),
    pytest.param("live", ("can_I_bet", 1), Poison(), bool, ("can_I_bet", 1), [STRATEGY],
                 id="can_I_bet-window-without-truth"),
    pytest.param("live", ("can_I_bet", 2), Poison(), bool, ("can_I_bet", 2), [STRATEGY],
                 id="can_I_bet-decision-without-truth"),
    pytest.param("live", ("bet_time_closed", 1), Poison(), bool, ("bet_time_closed", 1),
                 [STRATEGY], id="bet_time_closed-without-truth"),
    pytest.param("live", ("result_check", 1), Vague(), lambda v: v in RED, ("result_check", 1),
                 [STRATEGY], id="result_check-without-equality"),
    pytest.param("live", ("la_partage_tables", 1), 5, lambda v: T in v,
                 ("la_partage_tables", 1), [STRATEGY], id="la_partage_tables-int"),
    pytest.param("live", ("la_partage_tables", 1), None, lambda v: T in v,
                 ("la_partage_tables", 1), [STRATEGY], id="la_partage_tables-none"),
    pytest.param("live", ("LiveGraph", 1), None, lambda v: v.update_graph, ("LiveGraph", 1),
                 [STRATEGY], id="LiveGraph-none"),
    pytest.param("live", ("LiveGraph", 1), window_where(keep_alive=None),
                 lambda v: v.keep_alive(), ("update_graph", 1), [STRATEGY],
                 id="LiveGraph-keep_alive-none"),
    pytest.param("live", ("LiveGraph", 1), window_where(run="x"), lambda v: v.run(),
                 ("send_email", 1), [STRATEGY], id="LiveGraph-run-str"),
    pytest.param("live", ("time", 1), "x", lambda v: 1125.9 - v, ("time", 2), [STRATEGY],
                 id="time-start-str"),
    pytest.param("live", ("time", 2), None, lambda v: v - 1000.0, ("time", 2), [STRATEGY],
                 id="time-end-none"),
    pytest.param("live", ("time", 2), complex(1125.9), lambda v: int(v - 1000.0), ("time", 2),
                 [STRATEGY], id="time-end-complex"),
    pytest.param("live", ("time", 2), math.nan, lambda v: int(v - 1000.0), ("time", 2),
                 [STRATEGY], id="time-end-nan"),
    pytest.param("live", ("now", 1), object(), lambda v: v.date(), ("now", 1), [STRATEGY],
                 id="now-without-date"),
    pytest.param("live", ("date", 1), None, lambda v: v.strftime("%d/%m/%Y"), ("date", 1),
                 [STRATEGY], id="date-none"),
    # The first rounding of the base unit is the bottom-rung stake, after its clicks.
    pytest.param("live", ("base_unit", None), NoRound(), lambda v: round(v, 2),
                 ("click_on_red", 1), [STRATEGY], id="round-on-base-unit-without-round"),
    pytest.param("simulate", ("spin_wheel", 2), Vague(), lambda v: bool(1 <= v),
                 ("spin_wheel", 2), [SIMULATOR], id="simulate-spin-without-truth"),
    pytest.param("estimate", ("spin_wheel", 5000), None, lambda v: 1 <= v,
                 ("spin_wheel", 5000), [PERCENTAGE, SIMULATOR], id="estimate-spin-none"),
    pytest.param("search", ("spin_wheel", 3), None, lambda v: 1 <= v, ("spin_wheel", 3),
                 [OPTIMAL, SIMULATOR], id="search-spin-none"),
    pytest.param("search", ("get_base_units", 1), None, iter, ("get_base_units", 1),
                 [OPTIMAL], id="get_base_units-none"),
    pytest.param("search", ("get_base_units", 1), 5, iter, ("get_base_units", 1), [OPTIMAL],
                 id="get_base_units-int"),
    # Keys are iterated and scored, then the best position is looked up as a key.
    pytest.param("search", ("get_base_units", 1), {1: "a", 2: "b"}, lambda v: v[0],
                 ("spin_wheel", 10000), [OPTIMAL], id="get_base_units-mapping"),
    pytest.param("search", ("get_base_units", 1), [1, Vague()], lambda v: bool(v[1] <= 1),
                 ("spin_wheel", 10000), [OPTIMAL], id="get_base_units-candidate-without-truth"),
]


@pytest.mark.parametrize("scenario, at, value, expression, last, module_entries", ERRORS)
def test_wrong_type_raises_pythons_own_error(runs, scenario, at, value, expression, last,
                                            module_entries):
    clean = runs(scenario)[0]
    host, outcome, console, value = runs(scenario, at, value)
    assert isinstance(outcome, Raised), f"no exception: returned {outcome!r}"
    error_type, text, found = outcome
    assert (error_type, text) == python_error(expression, value)
    # One entry per callable of the module, the called one outermost; only frames of this
    # test's own values follow them.
    ours = [i for i, (_, filename) in enumerate(found) if filename == MODULE_FILE]
    assert [found[i][0] for i in ours] == module_entries, found
    assert ours == list(range(ours[0], ours[0] + len(ours))), found
    assert all(filename == __file__ for _, filename in found[ours[-1] + 1:]), found
    # Exactly the calls of a clean run up to the last one made before the error.
    name, nth = last
    positions = [i for i, call in enumerate(clean.calls) if call[0] == name]
    assert host.calls == clean.calls[:positions[nth - 1] + 1]
    assert console == SCENARIOS[scenario][2]


CLEAN = object()  # the twin run is the clean run
SELF = object()   # no twin run: the value itself must reach the host


# Results the run drops: none may be tested, compared or kept.
DROPPED = [("mute", 1), ("speak_message", 1), ("speak_message", 2), ("sleep", 1), ("sleep", 2),
           ("click_at_base_unit", 1), ("click_on_red", 1), ("click_at_repeat", 1),
           ("click_at_double", 1), ("update_graph", 1), ("keep_alive", 1), ("update_graph", 5),
           ("save_balance", 1), ("save_balance", 2), ("save_data", 1), ("send_email", 1),
           ("run", 1)]

# (scenario, call and its number, the value it returns, the value it plays like, or SELF with
#  where the value must land)
ACCEPTED = [
    pytest.param("live", ("result_check", 1), "7", 2, None, id="result_check-str-misses"),
    pytest.param("live", ("result_check", 1), None, 2, None, id="result_check-none-misses"),
    pytest.param("live", ("result_check", 4), 3.0, CLEAN, None,
                 id="result_check-float-equal-to-red-wins"),
    pytest.param("live", ("la_partage_tables", 1), f"French Roulette, {T}", [T], None,
                 id="la_partage_tables-text-holding-the-table"),
    pytest.param("live", ("is_light", 1), "no", CLEAN, None, id="is_light-truthy-text"),
    pytest.param("live", ("can_I_bet", 1), [], False, None, id="can_I_bet-empty-list"),
    pytest.param("live", ("bet_time_closed", 1), 0.0, False, None, id="bet_time_closed-zero"),
    pytest.param("live", ("max_bets", 1), {6: 1000}, CLEAN, None, id="max_bets-mapping"),
    pytest.param("live", ("find_best_combination", 1), Chips([[1, 1]]), CLEAN, None,
                 id="combination-items-of-lists"),
    pytest.param("live", ("strftime", 1), object(), SELF,
                 lambda host: host.last("save_data")[1][0], id="strftime-any-object"),
    pytest.param("search", ("get_base_units", 1), range(1, 3), CLEAN, None,
                 id="get_base_units-range"),
] + [pytest.param("live", at, Poison(), CLEAN, None, id=f"{at[0]}-{at[1]}-result-dropped")
     for at in DROPPED]


@pytest.mark.parametrize("scenario, at, value, twin, lands", ACCEPTED)
def test_wrong_type_that_python_accepts(runs, scenario, at, value, twin, lands):
    host, outcome, console, value = runs(scenario, at, value, kept=twin is SELF)
    assert not isinstance(outcome, Raised), f"raised {outcome}"
    assert host.counts[at[0]] >= at[1], "the call was made"
    if twin is SELF:
        assert lands(host) is value
        return
    other, other_outcome, other_console, _ = (runs(scenario) if twin is CLEAN
                                              else runs(scenario, at, twin))
    assert (outcome, console) == (other_outcome, other_console)
    assert host.calls == other.calls
