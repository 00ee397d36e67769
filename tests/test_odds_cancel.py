# The engine's stop token: a computation on a worker thread stops when another thread cancels its
# token or when its deadline passes, at the poll that already looks for Ctrl-C; within() bounds
# the time of a call on any thread, through the alarm on the main thread and the deadline off it.
import contextlib
import os
import threading
import time

import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import _engine, _plan

# Float plans whose distributions take about a second or more: the simulated run's (walked by
# classes), and a live session's at a la partage table (by cents, spin by spin, over rows as
# wide as its goal in cents).
SLOW = (0.01, 1000, 5, 1000)
SLOW_LIVE = (0.01, 1000, 50, 1000)
SLOW_CALLS = {
    "simulated_distribution": lambda: odds.simulated_distribution(*SLOW),
    "live_distribution": lambda: odds.live_distribution(*SLOW_LIVE, la_partage=True),
}


def on_thread(call):
    """call() on a worker thread: its result or exception, and the seconds it took."""
    done = {}

    def work():
        started = time.perf_counter()
        try:
            done["result"] = call()
        except BaseException as error:  # noqa: B036 (handed back to the test)
            done["error"] = error
        done["seconds"] = time.perf_counter() - started

    thread = threading.Thread(target=work)
    thread.start()
    return thread, done


@pytest.mark.parametrize("name", SLOW_CALLS)
def test_a_cancelled_token_stops_a_running_computation_on_its_thread(name):
    token = _engine.StopToken()

    def watched():
        with _engine.Watch(token):
            return SLOW_CALLS[name]()

    thread, done = on_thread(watched)
    time.sleep(0.3)
    assert not token.cancelled and thread.is_alive()
    token.cancel()
    thread.join(timeout=30)
    assert not thread.is_alive()
    assert token.cancelled
    assert isinstance(done.get("error"), _engine.Cancelled), done
    assert str(done["error"]) == "the computation was cancelled through its stop token"
    assert done["seconds"] < 5


def native_threads():
    """The threads of this process, the engine's own among them."""
    return len(os.listdir("/proc/self/task"))


class Stop(Exception):
    pass


def raise_stop(share):
    raise Stop(share)


def cancelled_token():
    token = _engine.StopToken()
    token.cancel()
    return _engine.Watch(token)


# A la partage session by cents whose odds take a helper of the walk's crew for some 0.7 s,
# and the ways of stopping it at its first poll, while they are walked.
BESIDE = (0.05, 5000, 500, 500)
STOPS = {
    "progress raises": (contextlib.nullcontext, raise_stop, Stop),
    "token cancelled": (cancelled_token, None, _engine.Cancelled),
}


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads in /proc")
@pytest.mark.parametrize("name", STOPS)
def test_a_stop_ends_the_odds_walked_beside_the_spread_with_it(name):
    enter, progress, error = STOPS[name]
    started = time.perf_counter()
    assert odds.live_run(*BESIDE, la_partage=True).walk.name == "cents"
    alone_seconds = time.perf_counter() - started
    before = native_threads()
    time.sleep(0.02)  # past the poll's 10 ms between looks on this thread
    started = time.perf_counter()
    with enter(), pytest.raises(error):
        odds.live_distribution(*BESIDE, la_partage=True, progress=progress)
    # Stopped long before the odds alone would end, and no thread of the call left running
    # (a joined thread may still be listed for a moment).
    assert time.perf_counter() - started < alone_seconds / 2
    deadline = time.perf_counter() + 1
    while native_threads() > before and time.perf_counter() < deadline:
        time.sleep(0.01)
    assert native_threads() == before


def test_a_deadline_stops_the_computation_and_the_block_restores_the_threads_watch():
    token = _engine.StopToken()
    started = time.perf_counter()
    with _engine.Watch(token):
        with pytest.raises(_engine.OverTime, match="^the computation ran past its deadline$"):
            with _engine.Watch(seconds=0.2):
                odds.simulated_distribution(*SLOW)
        assert 0.2 <= time.perf_counter() - started < 3
        # Outside the inner block the deadline is gone, and the outer token still holds.
        assert odds.simulated_distribution(1, 100, 10, 50).final_balance.tail < 1e-12
        token.cancel()
        with pytest.raises(_engine.Cancelled):
            odds.simulated_distribution(*SLOW)
    # Outside both, nothing stops the thread's calls.
    assert odds.live_run(*SLOW) == odds.live_run(*SLOW)


def test_a_token_cancelled_before_the_call_stops_it_at_its_first_look_and_others_go_on():
    token, other = _engine.StopToken(), _engine.StopToken()
    token.cancel()
    time.sleep(0.02)  # past the poll's 10 ms between looks on this thread
    with _engine.Watch(other):
        assert odds.live_run(1, 200, 20, 100).won > 0.69  # a token of its own: not stopped
        with _engine.Watch(token), pytest.raises(_engine.Cancelled):
            odds.live_distribution(*SLOW_LIVE, la_partage=True)


@pytest.mark.parametrize("seconds, error", [(-1.0, "seconds must be 0 or more, got -1.0"),
                                            (float("nan"), "seconds must be 0 or more, got nan")])
def test_a_watch_refuses_a_negative_or_missing_time(seconds, error):
    with pytest.raises(ValueError, match=f"^{error}$"):
        _engine.Watch(seconds=seconds)


def test_a_watch_is_entered_once_at_a_time():
    watch = _engine.Watch(seconds=10)
    with watch:
        with pytest.raises(RuntimeError, match="^this Watch is already entered$"):
            with watch:
                pass
    with watch:  # once left, it may be entered again
        pass


@pytest.mark.parametrize("main_thread", [True, False], ids=["main thread", "worker thread"])
def test_within_bounds_a_call_on_any_thread(main_thread):
    def bounded():
        quick = _plan.within(5, lambda: odds.simulated_run(1, 100, 10, 50))
        started = time.perf_counter()
        slow = _plan.within(0.2, lambda: odds.simulated_distribution(*SLOW))
        return quick, slow, time.perf_counter() - started

    if main_thread:
        quick, slow, seconds = bounded()
    else:
        thread, done = on_thread(bounded)
        thread.join(timeout=30)
        assert "error" not in done, done
        quick, slow, seconds = done["result"]
    assert quick == odds.simulated_run(1, 100, 10, 50)
    assert slow is None and 0.2 <= seconds < 3


def test_within_lets_a_cancel_through_off_the_main_thread():
    token = _engine.StopToken()

    def watched():
        with _engine.Watch(token):
            return _plan.within(600, lambda: odds.live_distribution(*SLOW_LIVE, la_partage=True))

    thread, done = on_thread(watched)
    time.sleep(0.3)
    token.cancel()
    thread.join(timeout=30)
    assert isinstance(done.get("error"), _engine.Cancelled), done
