# The live run's close: the last history point, the outcome word, the duration and the date,
# the balance history and the record, the report mail, and the hand-over to the window.
import pytest

import Amber_Ladder
from live_host import (CASINO as C, CURRENCY, SENDER, TABLE as T, TO_ADDR, HostFailure,
                       history, play, record_of)

NAME = "Amber Ladder"
WINS = [1, 3, 5, 7, 9]  # five bottom-rung wins on red


@pytest.mark.parametrize("kwargs, script, balance, word", [
    # The goal test takes equality.
    (dict(base_unit=10, goal=10), dict(results=[1]), 110, "Won"),
    # Stakes 1, 2, 4 lost, last stake 4: 93 - 4 is below the floor 93 and 93 is not 100.
    (dict(goal=10, max_loss=7), dict(results=[2, 4, 1, 4, 3, 2]), 93, "Lost"),
    # Loss limit 12: the next stake 8 would pass the floor 88, but 93 - 4 does not.
    (dict(goal=10, max_loss=12), dict(results=[2, 4, 1, 4, 3, 2]), 93, "Table Limit"),
    # Won 5, lost 5 at a table maximum of 5: back at the start.
    (dict(base_unit=5, goal=10), dict(results=[1, 2], max_color=5), 100, "Tied"),
    # Up to 105, then stakes 1, 2, 4 lost: a zero on the 4 at a la partage table brings the
    # balance back to 100.0, so the start test wins over the loss test; elsewhere 98 is lost.
    (dict(goal=10, max_loss=3), dict(results=WINS + [2, 1, 2, 3, 0], la_partage=[T]),
     100.0, "Tied"),
    (dict(goal=10, max_loss=3), dict(results=WINS + [2, 1, 2, 3, 0]), 98, "Lost"),
])
def test_outcome_word(AL, live, kwargs, script, balance, word):
    results = script.pop("results")
    host = live(*results, **script)
    play(AL, **kwargs)
    assert host.results == []
    record = record_of(host)
    assert record[6:8] == [balance, word]
    assert type(record[6]) is type(balance)
    assert host.last("send_email")[4] == word


def test_record_and_mail_carry_the_run(AL, live):
    casino, table, currency = "Casino " + "Azul", "Lisbon " + "Live", "E" + "UR"
    base_unit, to_addr, version = float("2.5"), "player" + "@example.org", object()
    host = live(1, 3)
    play(AL, casino=casino, table=table, currency=currency, base_unit=base_unit,
         initial_balance=50.004, goal=5.0, max_loss=20, to_addr=to_addr, version=version)
    record = record_of(host)
    assert record == ["07/03/2025", casino, NAME, base_unit, 50.0, 5.0, 55.0, "Won",
                      host.duration]
    assert record[1] is casino and record[3] is base_unit and record[8] is host.duration
    mail = host.last("send_email")
    assert mail == ("send_email", casino, table, to_addr, "Won", currency, base_unit, 50.0, 55.0,
                    5.0, host.duration, NAME, {"from_addr": SENDER})
    assert all(got is sent for got, sent in zip(mail[1:4], (casino, table, to_addr)))
    assert SENDER not in [v for v in vars(Amber_Ladder).values() if isinstance(v, str)]


@pytest.mark.parametrize("times, seconds", [((1000.0, 1125.9), 125), ((7, 7.99), 0)])
def test_duration_is_cut_to_whole_seconds(AL, live, times, seconds):
    host = live(1, times=times)
    play(AL, goal=1)
    assert host.last("format_time") == ("format_time", seconds)
    assert type(host.last("format_time")[1]) is int


def test_close_appends_the_last_point_and_hands_over_last(AL, live):
    host = live(1, 7)
    assert play(AL, goal=2, liveStats=True) is None
    names = host.names()
    tail = host.calls[len(names) - 1 - names[::-1].index("result_check") + 1:]
    assert tail == [
        ("update_graph", NAME, [0, 1, 2], [100, 101, 102], 0), ("keep_alive",),
        ("time",), ("format_time", 125),
        ("save_balance", [0, 1, 2]), ("save_balance", [100, 101, 102]),
        ("save_data", ["07/03/2025", C, NAME, 1, 100, 2, 102, "Won", host.duration]),
        ("send_email", C, T, TO_ADDR, "Won", CURRENCY, 1, 100, 102, 2, host.duration, NAME,
         {"from_addr": SENDER}),
        ("run",),
    ]


def test_without_live_stats_the_call_returns_after_the_mail(AL, live):
    host = live(1)
    assert play(AL, goal=1, liveStats=False) is None
    assert host.names()[-1] == "send_email"
    assert history(host) == ([0, 1], [100, 101])


@pytest.mark.parametrize("failing, nth", [
    ("format_time", 1), ("save_balance", 1), ("save_balance", 2), ("save_data", 1),
    ("send_email", 1), ("run", 1),
])
def test_close_failure_stops_the_steps_after_it(AL, live, failing, nth):
    host = live(1, fail={failing: nth})
    with pytest.raises(HostFailure, match=failing):
        play(AL, goal=1, liveStats=True)
    order = ["format_time", "save_balance", "save_data", "send_email", "run"]
    assert host.names()[-1] == failing and host.names().count(failing) == nth
    assert not set(host.names()) & set(order[order.index(failing) + 1:])
