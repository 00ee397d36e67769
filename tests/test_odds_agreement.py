# The exact odds against the modules they describe: estimates of the strategy module on a
# seeded wheel must fall inside the odds' band, whole live sessions on the stand-in table must
# end with each outcome as often as the odds say, and the base-unit search must pick each
# candidate as often as the odds say. Seeds are fixed, so every run of these tests plays the
# same spins.
import collections
import contextlib
import io
import itertools
import math
import random
import types

import pytest

import amber_ladder_odds as odds
import Percentages
import Wheel_Pilot as W

ESTIMATE_PLANS = [
    (1, 100, 10, 50),
    (0.1, 100, 3, 20),
    (5, 1000, 100, 300),
    (0.35, 250.75, 7.15, 40.45),
    (0.125, 50, 2, 10),
]


@pytest.mark.parametrize("seed, plan", list(enumerate(ESTIMATE_PLANS, start=101)), ids=str)
def test_estimate_falls_in_the_exact_band(AL, capsys, seed, plan):
    Percentages.seed(seed)
    estimate = AL.Amber_Ladder_Percentage(*plan)
    capsys.readouterr()
    low, high = odds.estimate_band(odds.simulated_run(*plan).success, level=0.999)
    assert low <= estimate <= high


def chi_square_p_value(observed, expected):
    """The chance of a chi-square statistic at least this large, for len - 1 degrees of
    freedom (closed forms for one to three)."""
    statistic = sum((o - e) ** 2 / e for o, e in zip(observed, expected, strict=True))
    df = len(observed) - 1
    if df == 1:
        return math.erfc(math.sqrt(statistic / 2))
    if df == 2:
        return math.exp(-statistic / 2)
    if df == 3:
        return (math.erfc(math.sqrt(statistic / 2))
                + math.sqrt(2 * statistic / math.pi) * math.exp(-statistic / 2))
    raise ValueError(df)


@pytest.mark.parametrize("table, plan, option, sessions", [
    ("French Roulette", (1, 100, 5, 20), "red", 1500),
    ("Quick Spin Roulette", (0.2, 30, 2, 12.5), "odd", 1000),
])
def test_session_outcomes_follow_the_exact_odds(AL, monkeypatch, tmp_path, table, plan, option,
                                               sessions):
    monkeypatch.setattr(AL, "time", types.SimpleNamespace(time=__import__("time").time,
                                                          sleep=lambda seconds: None))
    words = collections.Counter()
    try:
        for seed in range(sessions):
            W.reset()
            W.open_session("Harbor Lights Casino", table, plan[1], seed=seed, out_dir=tmp_path)
            AL.Amber_Ladder_Strategy("Harbor Lights Casino", table, "EUR", *plan,
                                     "player@example.org", 3, False, option)
            words[W.events("send_email")[-1].args[3]] += 1
        maximum = W.max_bets("Harbor Lights Casino", table)[6]
        la_partage = table in W.la_partage_tables()
    finally:
        W.reset()
    exact = odds.live_run(*plan, table_maximum=maximum, la_partage=la_partage)
    chances = dict(zip(("Won", "Lost", "Tied", "Table Limit"), exact[:4], strict=True))
    assert set(words) <= {word for word, chance in chances.items() if chance > 0}
    # Outcomes too rare to expect five sessions are pooled with the least likely other one.
    kept = sorted((w for w in chances if chances[w] * sessions >= 5), key=chances.get)
    rare = [w for w in chances if w not in kept]
    observed = [words[w] for w in kept]
    expected = [chances[w] * sessions for w in kept]
    observed[0] += sum(words[w] for w in rare)
    expected[0] += sum(chances[w] * sessions for w in rare)
    assert len(kept) >= 2
    assert chi_square_p_value(observed, expected) > 1e-3, (words, chances)


def uniform_wheel(seed):
    """A `Percentages` whose spins are uniform on 0 to 36, seeded: random bytes below 222 (six
    times 37) taken modulo 37, read by a C-level iterator, so that the 10000-run estimates of
    many searches take seconds (the stand-in's `spin_wheel` costs a Python call a spin)."""
    rng = random.Random(seed)
    modulo = bytes(b % 37 for b in range(256))
    beyond = bytes(range(222, 256))
    blocks = (rng.randbytes(1 << 16).translate(modulo, beyond) for _ in itertools.count())
    wheel = types.ModuleType("Percentages")
    wheel.spin_wheel = itertools.chain.from_iterable(blocks).__next__
    return wheel


def test_search_picks_each_candidate_as_often_as_the_odds_say(AL, monkeypatch):
    # Runs of one base unit towards a goal of one unit that may lose 14 stakes in a row: about
    # two spins a run, and a success so close to 1 that the two equal candidates (1 and 1.0)
    # often count the same and the first wins the tie, two times in three. 2 does not fit the
    # goal and 0.001 stakes 0.0: both score 0.0 and are never picked.
    candidates = [2, 1, 1.0, 0.001]
    amounts = (20000, 1, 16383)
    searches = 300
    host = types.SimpleNamespace(get_base_units=lambda *args: candidates)
    monkeypatch.setattr(AL, "Wheel_Pilot", host)
    monkeypatch.setattr(AL, "Percentages", uniform_wheel(2024))
    picks = collections.Counter()
    with contextlib.redirect_stdout(io.StringIO()):  # the search's waiting line
        for _ in range(searches):
            unit, _ = AL.Amber_Ladder_Optimal_Base_Unit("c", "t", "EUR", *amounts)
            picks[next(i for i, c in enumerate(candidates) if c is unit)] += 1
    chances = odds.search_pick_odds(candidates, *amounts)
    assert set(picks) <= {i for i, chance in enumerate(chances) if chance > 0}
    kept = sorted((i for i in range(len(candidates)) if chances[i] * searches >= 5),
                  key=chances.__getitem__)
    rare = [i for i in range(len(candidates)) if i not in kept]
    observed = [picks[i] for i in kept]
    expected = [chances[i] * searches for i in kept]
    observed[0] += sum(picks[i] for i in rare)
    expected[0] += sum(chances[i] * searches for i in rare)
    assert len(kept) >= 2
    assert chi_square_p_value(observed, expected) > 1e-3, (picks, chances)
