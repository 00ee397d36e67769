# Tests of the host's output files: balance history, run records and the mailed report.
from decimal import Decimal
from email import policy
from email.parser import BytesParser
from email.utils import parsedate_to_datetime

import pytest

import Wheel_Pilot as W

RUN = ("Harbor Lights Casino", "French Roulette", "player@example.org", "goal reached", "EUR",
       0.5, 100, 112.5, 12.5, "00:41:07", "Amber Ladder")


def test_save_balance_pair_writes_one_row_per_point_under_a_header(clean_host):
    W.save_balance([0, 1, 2])
    assert not (clean_host / W.BALANCE_FILE).exists(), "the spin numbers alone are no history"
    W.save_balance([100, 99.5, Decimal("101.25")])
    text = (clean_host / W.BALANCE_FILE).read_text()
    assert text.splitlines() == ["spin,balance", "0,100", "1,99.5", "2,101.25"]
    assert W.read_balance_history() == ([0, 1, 2], [100, 99.5, 101.25])
    # The next run's pair replaces the history; nothing is left beside the file.
    W.save_balance([0, 1])
    W.save_balance([50, 51])
    assert W.read_balance_history() == ([0, 1], [50, 51])
    assert [p.name for p in clean_host.iterdir()] == [W.BALANCE_FILE]


def test_save_balance_refuses_lists_that_do_not_pair_and_keeps_the_old_history(clean_host):
    W.save_balance([0, 1])
    W.save_balance([100, 101])
    W.save_balance([0, 1, 2])
    with pytest.raises(ValueError, match="3 spin numbers but 2 balances"):
        W.save_balance([100, 101])
    assert W.read_balance_history() == ([0, 1], [100, 101])
    # The failed pair is dropped: the next two calls are a pair again.
    W.save_balance([0])
    W.save_balance([7])
    assert W.read_balance_history() == ([0], [7])
    assert [p.name for p in clean_host.iterdir()] == [W.BALANCE_FILE]


def test_read_balance_history_refuses_a_file_without_the_header(clean_host):
    clean_host.mkdir(parents=True)
    (clean_host / W.BALANCE_FILE).write_text("0,1,2\n100,101,102\n")
    with pytest.raises(ValueError, match="spin,balance"):
        W.read_balance_history()


def test_save_data_appends_records_under_one_header(clean_host):
    first = ["2026-01-02 10:00:00", "Harbor Lights Casino", "Amber Ladder", 1, 100, 20, 120, "won", "00:10:00"]
    second = ["2026-01-02 11:00:00", "Harbor Lights Casino", "Amber Ladder", 0.5, 50, 10, 0, "lost", "01:02:03"]
    W.save_data(first)
    W.save_data(second)
    with pytest.raises(ValueError):
        W.save_data(first[:8])
    lines = (clean_host / W.RECORDS_FILE).read_text().splitlines()
    assert lines[0] == ",".join(W.RECORD_FIELDS) and len(lines) == 3
    rows = W.read_records()
    assert [r["outcome"] for r in rows] == ["won", "lost"]
    assert rows[1] == dict(zip(W.RECORD_FIELDS, map(str, second)))


def read_mail(path):
    with open(path, "rb") as f:
        return BytesParser(policy=policy.default).parse(f)


@pytest.mark.parametrize("kwargs, sender", [({}, "wheel-pilot@localhost"),
                                            ({"from_addr": "amber@example.org"}, "amber@example.org")])
def test_send_email_writes_parseable_report_to_outbox(clean_host, kwargs, sender):
    path = W.send_email(*RUN, **kwargs)
    assert path.parent == clean_host / W.OUTBOX and path.suffix == ".eml"
    msg = read_mail(path)
    assert msg["From"] == sender and msg["To"] == "player@example.org"
    assert "Amber Ladder" in msg["Subject"] and "goal reached" in msg["Subject"]
    assert parsedate_to_datetime(msg["Date"]).tzinfo is not None
    body = msg.get_content()
    for line in ["Table: French Roulette", "Base unit: 0.5", "Initial balance: 100",
                 "Final balance: 112.5", "Goal: 12.5", "Duration: 00:41:07"]:
        assert line in body


def test_send_email_keeps_every_message_and_skips_no_recipient(clean_host):
    paths = [W.send_email(*RUN), W.send_email(*RUN)]
    assert len(set(paths)) == 2 and all(p.exists() for p in paths)
    assert W.send_email(*RUN[:2], "", *RUN[3:]) is None
    assert len(list((clean_host / W.OUTBOX).iterdir())) == 2


def test_output_folder_comes_from_env_when_not_set(tmp_path, monkeypatch):
    monkeypatch.setenv("AMBER_HOST_OUT", str(tmp_path / "from_env"))
    W.set_output_dir(None)
    W.save_balance([0])
    W.save_balance([5])
    assert W.read_balance_history(tmp_path / "from_env") == ([0], [5])
