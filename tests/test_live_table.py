# Whole live runs on the host's simulated table: the table holds and settles the player's
# money by itself, so its account must end where the run's own balance ends. A wrong stake, a
# missing or extra click, or a wrong settlement makes the two disagree.
import types
from decimal import Decimal
from email import message_from_bytes

import pytest

import Wheel_Pilot as W

CASINO = "Harbor Lights Casino"
SENDER = "support@amber-ladder.example"


@pytest.fixture
def table_run(AL, monkeypatch, tmp_path):
    """Plays one run on a fresh simulated table; returns what the call returned, the mails the
    table sent, the output folder and the pauses."""
    monkeypatch.setattr(AL, "Wheel_Pilot", W)
    sleeps = []
    monkeypatch.setattr(AL, "time", types.SimpleNamespace(time=__import__("time").time,
                                                          sleep=sleeps.append))

    def run(table, base_unit, initial_balance, goal, max_loss, option, live_stats=False,
            **session):
        W.reset()
        out = tmp_path / table.replace(" ", "_")
        W.open_session(CASINO, table, initial_balance, out_dir=out, **session)
        result = AL.Amber_Ladder_Strategy(CASINO, table, "EUR", base_unit, initial_balance, goal,
                                          max_loss, "player@example.org", 3, live_stats, option)
        return result, W.events("send_email"), out, sleeps

    yield run
    W.reset()


@pytest.mark.parametrize("table, base_unit, initial_balance, goal, max_loss, option, session", [
    ("European Roulette", 1, 100, 20, 60, "red", dict(seed=11)),
    ("European Roulette", 25, 3000, 300, 2900, "even", dict(seed=12)),
    ("European Roulette", 0.3, 50, 5, 25, "odd", dict(seed=13)),
    ("Quick Spin Roulette", 1.4, 100, 10, 50, "low", dict(seed=14)),
    # La partage tables, with zeros forced onto a bottom-rung stake and a rung-1 stake.
    ("French Roulette", 1, 200, 30, 100, "black", dict(seed=15, numbers=(0, 0, 2, 0))),
    ("Velvet Room Roulette", 5, 1000, 100, 600, "high", dict(seed=16, numbers=(0, 19, 0),
                                                              light_polls=2)),
])
def test_table_account_agrees_with_the_run(table_run, table, base_unit, initial_balance, goal,
                                           max_loss, option, session):
    result, mails, out, sleeps = table_run(table, base_unit, initial_balance, goal, max_loss,
                                           option, **session)
    assert result is None and len(mails) == 1
    mail = mails[0].args
    word, balance = mail[3], mail[7]
    assert W.account(CASINO, table) == Decimal(str(balance))
    history = W.table_state(CASINO, table).history
    assert any(r.bets for r in history), "the run placed stakes"
    if session.get("numbers", (1,))[0] == 0:
        refunds = [r for r in history if r.number == 0 and r.bets]
        assert len(refunds) >= 2
        assert all(r.returned == sum(r.bets.values()) / 2 for r in refunds)
    # The stored history and record end at the same balance, under the same outcome.
    spins, balances = W.read_balance_history(out)
    assert len(spins) == len(balances) and balances[-1] == balance
    assert W.read_records(out)[-1]["final_balance"] == str(balance)
    assert W.read_records(out)[-1]["outcome"] == word
    target, floor = initial_balance + goal, initial_balance - max_loss
    assert (word == "Won") == (balance >= target) and balance >= floor
    assert sleeps.count(7) == (1 if session.get("light_polls") else 0)


def test_session_leaves_chart_records_and_mail(table_run):
    result, mails, out, _ = table_run("European Roulette", 0.5, 100, 10, 50, "black",
                                      live_stats=True, seed=21)
    assert result is None and len(mails) == 1
    mail = mails[0].args
    assert (out / "balance_chart.png").stat().st_size > 0
    (message,) = (out / "outbox").glob("*.eml")
    parsed = message_from_bytes(message.read_bytes())
    assert parsed["From"] == SENDER and parsed["To"] == "player@example.org"
    assert f"Final balance: {mail[7]}" in parsed.get_payload()
    assert W.account(CASINO, "European Roulette") == Decimal(str(mail[7]))
