# A recording stand-in for everything the live run talks to: the host's table automation, its
# live statistics window, the clock and the calendar. Every call lands in one shared list, in
# the order it was made, so a test can compare the exact call sequence of a run.
import datetime as _datetime
import types

import pytest

CASINO = "Casino Azul"
TABLE = "Lisbon Live"
CURRENCY = "EUR"
TO_ADDR = "player@example.org"
VERSION = "v7"
SENDER = "support@amber-ladder.example"
CLOSE_DAY = _datetime.date(2025, 3, 7)

# A run's arguments unless a test says otherwise.
DEFAULTS = dict(casino=CASINO, table=TABLE, currency=CURRENCY, base_unit=1, initial_balance=100,
                goal=3, max_loss=50, to_addr=TO_ADDR, version=VERSION, liveStats=False,
                option="red")

CLICKS = {"red": "click_on_red", "black": "click_on_black", "even": "click_on_even",
          "odd": "click_on_odd", "low": "click_on_first_half", "high": "click_on_second_half"}


class ResultsExhausted(Exception):
    """The run asked for more winning numbers than the test scripted: it should have stopped."""


class HostFailure(Exception):
    """Raised by a host function that a test told to fail."""


class Script:
    """Answers taken one by one from a list, then `default` for ever."""

    def __init__(self, values, default):
        self.values = list(values)
        self.default = default

    def next(self):
        return self.values.pop(0) if self.values else self.default


class RecordingHost:
    """The fake host modules of one run and the log of every call they received.

    `results` are the winning numbers `result_check` returns, one per decided spin; `can_bet`,
    `closed` and `light` script `can_I_bet`, `bet_time_closed` and `is_light` (then True, True
    and False). `fail` maps a call name to the 1-based call that raises `HostFailure`.
    """

    def __init__(self, results=(), *, can_bet=(), closed=(), light=(), la_partage=(),
                 max_color=1000, max_bets=None, combination=None, times=(1000.0, 1125.9),
                 fail=None):
        self.calls = []
        self.results = list(results)
        self.can_bet = Script(can_bet, True)
        self.closed = Script(closed, True)
        self.light = Script(light, False)
        self.times = Script(times, times[-1])
        self.la_partage = list(la_partage)
        self.limits = max_bets if max_bets is not None else (0.1, 50, 100, 150, 200, 300,
                                                              max_color, 750, 2500)
        self.combination = combination
        self.fail = dict(fail or {})
        self.raised = None
        self.duration = object()  # what format_time returns: handed on unchanged
        self.graph_lists = []  # the very list objects each update_graph received
        self.saved_lists = []  # the very list objects each save_balance received
        self.wheel_pilot = self._wheel_pilot()
        self.time = self._time()
        self.live_graph = self._live_graph()
        self.datetime = self._datetime()

    # -- the log ----------------------------------------------------------------------------

    def record(self, name, *args, **kwargs):
        self.calls.append((name, *args, kwargs) if kwargs else (name, *args))
        nth = self.fail.get(name)
        if nth is not None and sum(c[0] == name for c in self.calls) == nth:
            self.raised = HostFailure(name)
            raise self.raised

    def names(self):
        return [c[0] for c in self.calls]

    def only(self, *names):
        return [c for c in self.calls if c[0] in names]

    def last(self, name):
        found = self.only(name)
        assert found, f"{name} was never called"
        return found[-1]

    # -- the fake modules -------------------------------------------------------------------

    def _wheel_pilot(self):
        host = self
        wp = types.ModuleType("Wheel_Pilot")

        def simple(name, answer=None):
            def fn(*args):
                host.record(name, *args)
                return answer(*args) if answer else None
            fn.__name__ = name
            return fn

        def result_check(*args):
            host.record("result_check", *args)
            if not host.results:
                raise ResultsExhausted("result_check called once more than scripted")
            return host.results.pop(0)

        def combination(casino, table, currency, base_unit, version):
            return host.combination if host.combination is not None else {base_unit: 1}

        def save_balance(lst):
            host.saved_lists.append(lst)
            host.record("save_balance", list(lst))

        def send_email(*args, **kwargs):
            host.record("send_email", *args, **kwargs)

        wp.max_bets = simple("max_bets", lambda *a: host.limits)
        wp.find_best_combination = simple("find_best_combination", combination)
        wp.is_light = simple("is_light", lambda *a: host.light.next())
        wp.mute = simple("mute")
        wp.speak_message = simple("speak_message")
        for click in CLICKS.values():
            setattr(wp, click, simple(click))
        wp.click_at_base_unit = simple("click_at_base_unit")
        wp.click_at_repeat = simple("click_at_repeat")
        wp.click_at_double = simple("click_at_double")
        wp.can_I_bet = simple("can_I_bet", lambda *a: host.can_bet.next())
        wp.bet_time_closed = simple("bet_time_closed", lambda *a: host.closed.next())
        wp.result_check = result_check
        wp.la_partage_tables = simple("la_partage_tables", lambda: host.la_partage)
        wp.format_time = simple("format_time", lambda s: host.duration)
        wp.save_balance = save_balance
        wp.save_data = simple("save_data")
        wp.send_email = send_email
        return wp

    def _time(self):
        host = self
        t = types.ModuleType("time")

        def now():
            host.record("time")
            return host.times.next()

        def sleep(seconds):
            host.record("sleep", seconds)

        t.time = now
        t.sleep = sleep
        return t

    def _live_graph(self):
        host = self
        lg = types.ModuleType("Live_Graph")

        class LiveGraph:
            def __init__(self, *args):
                host.record("LiveGraph", *args)

            def update_graph(self, name, spins, balances, next_stake):
                host.graph_lists.append((spins, balances))
                host.record("update_graph", name, list(spins), list(balances), next_stake)

            def keep_alive(self, *args):
                host.record("keep_alive", *args)

            def run(self, *args):
                host.record("run", *args)

        lg.LiveGraph = LiveGraph
        return lg

    def _datetime(self):
        class Now:
            def date(self):
                return CLOSE_DAY

        class FakeDatetime:
            @staticmethod
            def now():
                return Now()

        return FakeDatetime

    def install(self, monkeypatch, module):
        monkeypatch.setattr(module, "Wheel_Pilot", self.wheel_pilot)
        monkeypatch.setattr(module, "time", self.time)
        monkeypatch.setattr(module, "Live_Graph", self.live_graph)
        monkeypatch.setattr(module, "datetime", self.datetime)


@pytest.fixture
def live(AL, monkeypatch):
    """Makes a RecordingHost from its script and binds it into the strategy module."""

    def make(*results, **script):
        host = RecordingHost(results, **script)
        host.install(monkeypatch, AL)
        return host

    return make


def play(AL, **overrides):
    """Runs one live run with the default arguments, changed by `overrides`."""
    return AL.Amber_Ladder_Strategy(**{**DEFAULTS, **overrides})


def history(host):
    """The run's spin numbers and balances as the close stored them."""
    spins, balances = host.only("save_balance")
    return spins[1], balances[1]


def record_of(host):
    """The nine-element record handed to save_data."""
    return host.last("save_data")[1]
