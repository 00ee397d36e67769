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
    return _upper_gamma(df / 2, statistic / 2)


def _upper_gamma(a, x):
    """The regularised upper incomplete gamma function Q(a, x): its series below a + 1, its
    continued fraction (modified Lentz) above."""
    if x <= 0:
        return 1.0
    log_front = a * math.log(x) - x - math.lgamma(a)
    if x < a + 1:
        term = total = 1 / a
        for n in range(1, 1000):
            term *= x / (a + n)
            total += term
            if term < total * 1e-15:
                break
        return 1 - total * math.exp(log_front)
    b, c, d = x + 1 - a, 1e300, 1 / (x + 1 - a)
    h = d
    for n in range(1, 1000):
        an = -n * (n - a)
        b += 2
        d = 1 / (an * d + b)
        c = b + an / c
        h *= d * c
        if abs(d * c - 1) < 1e-15:
            break
    return math.exp(log_front) * h


def pooled_bins(observed, expected, least=5):
    """Neighbouring bins pooled until each expects at least `least`: (observed, expected)."""
    obs, exp = [], []
    o_run = e_run = 0
    for o, e in zip(observed, expected, strict=True):
        o_run += o
        e_run += e
        if e_run >= least:
            obs.append(o_run)
            exp.append(e_run)
            o_run = e_run = 0
    if obs:
        obs[-1] += o_run
        exp[-1] += e_run
    return obs, exp


def binned_against(distribution, seen, sessions):
    """The chi-square p-value of the values seen against a distribution: a bin per listed
    value (its tail joins the last), neighbours pooled to five expected sessions at least."""
    counts = collections.Counter(seen)
    assert set(counts) <= set(distribution.values)
    expected = [p * sessions for p in distribution.probabilities]
    expected[-1] += distribution.tail * sessions
    observed, expected = pooled_bins([counts[v] for v in distribution.values], expected)
    return chi_square_p_value(observed, expected)


@pytest.mark.parametrize("table, plan, option, sessions", [
    ("French Roulette", (1, 100, 5, 20), "red", 1500),
    ("Quick Spin Roulette", (0.2, 30, 2, 12.5), "odd", 1000),
])
def test_session_outcomes_follow_the_exact_odds(AL, monkeypatch, tmp_path, table, plan, option,
                                               sessions):
    monkeypatch.setattr(AL, "time", types.SimpleNamespace(time=__import__("time").time,
                                                          sleep=lambda seconds: None))
    words = collections.Counter()
    finals, lengths = [], []
    try:
        for seed in range(sessions):
            W.reset()
            W.open_session("Harbor Lights Casino", table, plan[1], seed=seed, out_dir=tmp_path)
            AL.Amber_Ladder_Strategy("Harbor Lights Casino", table, "EUR", *plan,
                                     "player@example.org", 3, False, option)
            mail = W.events("send_email")[-1].args
            words[mail[3]] += 1
            finals.append(mail[7])
            # The history's last spin number is the count of decided spins.
            lengths.append(W.events("save_balance")[0].args[0][-1])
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
    # The money and the time: final balances and decided spins, binned.
    spread = odds.live_distribution(*plan, table_maximum=maximum, la_partage=la_partage)
    assert binned_against(spread.final_balance, finals, sessions) > 1e-3
    assert binned_against(spread.spins, lengths, sessions) > 1e-3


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
