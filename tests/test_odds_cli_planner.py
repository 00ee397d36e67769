# The player's questions on the odds command: each option's bad values refused before anything
# is computed, each figure's --json equal to the package function's answer for the same plan,
# the table's lines in the player's words, the flat baseline beside every plan, the figures left
# out with a word why, the charts of a series and of the best plans, and --json that every
# reader takes.
import json
import math
from fractions import Fraction

import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import __main__ as cli
from amber_ladder_odds import _plan, serve

QUESTIONS = ["--seconds-per-spin", "40", "--hours", "1", "--needed-loss", "0.75",
             "--largest-goal", "0.75", "--sessions", "30", "--bankroll", "1000", "--plans",
             "--candidates", "0.5,1,2", "--goals", "10:20:10"]
# (the plan's options, the amounts as the functions take them, the live table's options, the
# loss limits of --plans): an int plan, and a float plan at a la partage table with a maximum,
# whose balances are cents.
PLANS = {
    "int": (["--max-losses", "50:100:50"], (1, 200, 20, 100),
            {"table_maximum": math.inf, "la_partage": False}, [50, 100]),
    "la partage": (["--base-unit", "0.35", "--balance", "50.75", "--goal", "3.5", "--max-loss",
                    "20", "--table-maximum", "50", "--la-partage", "--max-losses", "10:20:10"],
                   (0.35, 50.75, 3.5, 20), {"table_maximum": 50, "la_partage": True}, [10, 20]),
}


def main(capsys, *args):
    """The command in this process: its status, stdout and stderr."""
    try:
        status = cli.main(list(args))
    except SystemExit as stop:
        status = stop.code
    captured = capsys.readouterr()
    return status, captured.out, captured.err


def strict(text):
    """The JSON as a reader of standard JSON takes it: Infinity and NaN are not JSON."""
    def refuse(constant):
        raise ValueError(f"{constant} is not standard JSON")

    return json.loads(text, parse_constant=refuse)


# (arguments, the error line after "error: ").
BAD = [
    (["--needed-loss", "0"], "argument --needed-loss: must lie in (0, 1], got 0"),
    (["--needed-loss", "1.5"], "argument --needed-loss: must lie in (0, 1], got 1.5"),
    (["--needed-loss", "-1e3"], "argument --needed-loss: must lie in (0, 1], got -1000"),
    (["--needed-loss", "most"], "argument --needed-loss: 'most' is not a number"),
    (["--largest-goal", "nan"], "argument --largest-goal: 'nan' is not a finite number"),
    (["--largest-goal", "90"], "argument --largest-goal: must lie in (0, 1], got 90"),
    (["--hours", "1"], "argument --hours: needs --seconds-per-spin S, the seconds a spin takes, "
     "to count the spins that fit in the hours"),
    (["--hours", "0", "--seconds-per-spin", "40"], "argument --hours: must be more than 0, got 0"),
    (["--hours", "inf", "--seconds-per-spin", "40"],
     "argument --hours: 'inf' is not a finite number"),
    (["--sessions", "0"], "argument --sessions: must be more than 0, got 0"),
    (["--sessions", "-3"], "argument --sessions: must be more than 0, got -3"),
    (["--sessions", "1000001"], "argument --sessions: 1000001 is more than 10**6 = 1000000, the "
     "most sessions a series sums"),
    (["--sessions", "2.5"], "argument --sessions: invalid int value: '2.5'"),
    (["--sessions", "3", "--bankroll", "99.99"], "argument --bankroll: 99.99 is less than the "
     "loss limit 100.00; a session is played only while the bankroll holds its whole loss "
     "limit"),
    # The session plays the loss limit at two decimals: 100.006 is a limit of 100.01.
    (["--sessions", "3", "--max-loss", "100.006", "--bankroll", "100.008"],
     "argument --bankroll: 100.008 is less than the loss limit 100.01"),
    (["--sessions", "3", "--bankroll", "-1e3"], "argument --bankroll: must be more than 0, got "
     "-1000"),
    (["--sessions", "3", "--bankroll", "lots"], "argument --bankroll: 'lots' is not a number"),
    (["--bankroll", "500"], "argument --bankroll: needs --sessions N, the sessions it is behind"),
    (["--max-losses", "10:50:10"], "argument --max-losses: needs --plans, the grid it is an axis "
     "of"),
    (["--plans", "--max-losses", "10:300:10"], "argument --max-losses: 300.00 is more than the "
     "balance 200.00; the table cannot take stakes the balance does not hold"),
    (["--plans", "--max-losses", "0:50:10"], "argument --max-losses: must be more than 0, got 0"),
    (["--plans", "--max-losses", "0.001:1:0.5"], "argument --max-losses: 0.001 is a loss limit "
     "of 0 at two decimals; the smallest loss limit is 0.01"),
    (["--plans", "--max-losses", "50:10:10"], "argument --max-losses: '50:10:10' is not an "
     "increasing range"),
    (["--plans", "--max-losses", "10:50"], "argument --max-losses: '10:50' is not A:B:STEP"),
    (["--plans", "--max-losses", "1:200:1"], "argument --max-losses: '1:200:1' gives 200 loss "
     "limits, more than 100"),
    (["--plans", "--candidates", ","], "argument --candidates: ',' holds no base unit"),
    (["--chance", "0"], "argument --chance: must lie in (0, 1], got 0"),
    (["--chance", "90"], "argument --chance: must lie in (0, 1], got 90"),
    (["--chance", "most"], "argument --chance: 'most' is not a number"),
    (["--chance", "-0.5"], "argument --chance: must lie in (0, 1], got -0.5"),
    (["--chance", "0.9", "--needed-loss", "inf"],
     "argument --needed-loss: 'inf' is not a finite number"),
]


@pytest.mark.parametrize("args, error", BAD)
def test_a_bad_value_is_one_line_and_nothing_is_computed(capsys, monkeypatch, args, error):
    def computed(*_):
        raise AssertionError("a figure was computed for a bad value")

    monkeypatch.setattr(cli, "compute", computed)
    status, out, err = main(capsys, *args)
    assert status == 2 and out == ""
    lines = err.splitlines()
    assert lines[0].startswith("usage: ")
    (message,) = [line.split(": error: ", 1)[1] for line in lines if ": error: " in line]
    assert message.startswith(error)


def test_every_bad_value_of_the_questions_gets_its_own_line(capsys):
    status, out, err = main(capsys, "--needed-loss", "2", "--largest-goal", "x", "--hours", "1",
                            "--sessions", "0", "--bankroll", "5", "--max-losses", "10:20:10")
    assert status == 2 and out == ""
    assert [line.split(": error: ", 1)[1] for line in err.splitlines() if ": error: " in line] == [
        "argument --needed-loss: must lie in (0, 1], got 2",
        "argument --largest-goal: 'x' is not a number",
        "argument --hours: needs --seconds-per-spin S, the seconds a spin takes, to count the "
        "spins that fit in the hours",
        "argument --sessions: must be more than 0, got 0",
        "argument --bankroll: 5.00 is less than the loss limit 100.00; a session is played only "
        "while the bankroll holds its whole loss limit",
        "argument --max-losses: needs --plans, the grid it is an axis of"]


@pytest.mark.parametrize("args, needed, largest", [
    (["--chance", "0.75"], 0.75, 0.75),
    (["--chance", "0.75", "--needed-loss", "0.5"], 0.5, 0.75),
    (["--largest-goal", "0.5", "--chance", "0.75"], 0.75, 0.5),
    (["--chance", "0.75", "--needed-loss", "0.5", "--largest-goal", "0.6"], 0.5, 0.6),
])
def test_the_target_chance_is_both_questions_unless_each_is_given(capsys, args, needed, largest):
    status, out, err = main(capsys, *args, "--no-distributions", "--json")
    assert status == 0 and err == ""
    data = json.loads(out)
    limit = odds.needed_max_loss(1, 200, 20, needed)
    goal = odds.largest_goal(1, 200, 100, largest)
    assert data["needed_loss"] == {"chance": needed, "max_loss": limit,
                                   "won": odds.live_run(1, 200, 20, limit).won}
    assert data["largest_goal"] == {"chance": largest, "goal": goal,
                                    "won": odds.live_run(1, 200, goal, 100).won}
    status, text, _ = main(capsys, *args, "--no-distributions")
    assert f'  loss limit for a {needed * 100:g} % chance of "Won": {limit:.2f}' in text
    assert f'  largest goal for a {largest * 100:g} % chance of "Won": {goal:.2f}' in text


# (the plan's options, the candidates, the amounts and the runs the search is reckoned at).
PICKS = {
    "ranked by the simulated run": (["--balance", "100", "--goal", "5", "--max-loss", "20"],
                                    [0.5, 1, 2, 30], (100, 5, 20), 10000),
    "ranked by the live session, a few runs": (
        ["--base-unit", "0.35", "--balance", "50.75", "--goal", "3.5", "--max-loss", "20",
         "--la-partage", "--runs", "37"], [0.35, 1, 1.5, 50], (50.75, 3.5, 20), 37),
}


@pytest.mark.parametrize("options, units, plan, runs", PICKS.values(), ids=PICKS.keys())
def test_the_ranking_says_how_often_the_hosts_search_picks_each(capsys, options, units, plan,
                                                                 runs):
    listed = ",".join(map(str, units))
    status, out, _ = main(capsys, *options, "--candidates", listed, "--no-distributions",
                          "--json")
    picks = odds.search_pick_odds(units, *plan, runs=runs)
    assert status == 0
    ranking = json.loads(out)["ranking"]
    assert ranking["pick_odds"] == picks and "pick_why" not in ranking
    assert math.fsum(picks) == pytest.approx(1, abs=1e-12) and picks[-1] == 0  # 30, 50 do not fit
    status, out, _ = main(capsys, *options, "--candidates", listed, "--no-distributions")
    lines = out.splitlines()
    best = lines.index(next(line for line in lines if line.startswith("Best base unit among")))
    assert lines[best + 1] == (
        f"The host's search (Amber_Ladder_Optimal_Base_Unit, estimates of {runs} simulated "
        "runs) returns each this often: " + ", ".join(
            f"{_plan.cash(unit)} {chance * 100:.4f} %" for unit, chance in zip(units, picks)))


def test_pick_odds_beyond_the_searchs_runs_are_left_out_with_why(capsys):
    args = ["--candidates", "0.5,1", "--runs", "100000000", "--no-distributions"]
    status, out, _ = main(capsys, *args, "--json")
    ranking = json.loads(out)["ranking"]
    why = "not computed: runs must lie between 1 and 10000000, got 100000000"
    assert status == 0 and ranking["pick_odds"] is None and ranking["pick_why"] == why
    assert ranking["best"] == 1  # the ranking itself stands
    status, out, _ = main(capsys, *args)
    assert out.splitlines()[-1] == (
        "The host's search (Amber_Ladder_Optimal_Base_Unit, estimates of 100000000 simulated "
        f"runs) returns each this often: {why}")


def flat_json(flat, start):
    return {**flat._asdict(), "expected_result": flat.expected_final_balance - start}


def distribution_json(spread):
    return {"values": spread.exact_values(), "probabilities": spread.probabilities.tolist(),
            "tail": spread.tail, "mean": spread.mean}


@pytest.mark.parametrize("options, plan, table, losses", PLANS.values(), ids=PLANS.keys())
def test_json_of_each_question_is_the_functions_answer(capsys, options, plan, table, losses):
    status, out, err = main(capsys, *options, *QUESTIONS, "--json")
    assert status == 0 and err == ""
    data = strict(out)
    unit, balance, goal, limit = plan
    start = round(balance, 2)
    live = odds.live_run(*plan, **table)
    result = live.expected_final_balance - start
    hours = live.expected_spins * 40 / 3600
    assert data["live_run"]["expected_result_per_hour"] == pytest.approx(result / hours,
                                                                         rel=1e-15)
    assert data["live_run"]["expected_staked_per_hour"] == pytest.approx(
        live.expected_staked / hours, rel=1e-15)
    assert data["flat_run"] == flat_json(odds.flat_run(*plan, la_partage=table["la_partage"]),
                                         start)
    session = odds.live_distribution(*plan, **table)
    assert data["won_within"] == {"hours": 1, "spins": 90, "won": session.won_within(90),
                                  "tail": session.spins.tail, "won_at_all": session.won}
    needed = odds.needed_max_loss(unit, balance, goal, 0.75, **table)
    assert data["needed_loss"] == {"chance": 0.75, "max_loss": needed,
                                   "won": odds.live_run(unit, balance, goal, needed, **table).won}
    largest = odds.largest_goal(unit, balance, limit, 0.75, **table)
    assert data["largest_goal"] == {"chance": 0.75, "goal": largest,
                                    "won": odds.live_run(unit, balance, largest, limit,
                                                         **table).won}
    series = odds.series_distribution(*plan, 30, bankroll=1000, **table)
    assert data["series"]["total"] == distribution_json(series.total)
    assert data["series"]["played"] == distribution_json(series.played)
    assert data["series"]["ruined"] == series.ruined
    pairs = list(zip(series.total.exact_values(), series.total.probabilities.tolist()))
    assert data["series"]["ahead"] == math.fsum(p for v, p in pairs if v > 0)
    assert data["series"]["even"] == math.fsum(p for v, p in pairs if v == 0)
    assert data["series"]["behind"] == math.fsum(p for v, p in pairs if v < 0)
    assert data["series"]["median"] == series.total.quantile(0.5)
    assert data["series"]["worst_tenth"] == series.total.quantile(0.1)
    frontier = odds.best_plans(balance, [0.5, 1, 2], [10, 20], losses, **table)
    assert data["plans"]["rows"] == [
        {**p._asdict(), "flat": flat_json(odds.flat_run(p.base_unit, balance, p.goal, p.max_loss,
                                                        la_partage=table["la_partage"]), start)}
        for p in frontier]
    assert (data["plans"]["base_units"], data["plans"]["goals"], data["plans"]["max_losses"],
            data["plans"]["never_won"]) == ([0.5, 1, 2], [10, 20], losses, 0)


def test_the_table_answers_the_questions_in_the_players_words(capsys):
    status, out, err = main(capsys, *QUESTIONS, "--max-losses", "50:100:50")
    assert status == 0 and err == ""
    lines = out.splitlines()
    session = odds.live_distribution(1, 200, 20, 100)
    within = session.won_within(90)
    for line in [
        f'  chance of "Won" within 1 h   {within * 100:10.4f} %   (90 decided spins at 40 s; of '
        f"the {session.won * 100:.4f} % that are won at all)",
        '  loss limit for a 75 % chance of "Won": 117.00 (its chance 75.6033 %)',
        '  largest goal for a 75 % chance of "Won": 15.00 (its chance 75.7602 %)',
        "Flat baseline: the base unit 1.00 staked on every spin, to the same goal and loss limit "
        "(no la partage)",
        '  chance of "Won"                   33.8132 %',
        "  expected result per session      -59.4241   a loss",
        "30 sessions in a row of this live session, each from 200.00 (winnings put aside and "
        "losses topped up between sessions)",
        "with a bankroll of 1000.00 behind them: a session is played only while the bankroll, "
        "with the results so far, still holds the loss limit 100.00",
        "  median total                       -77.00",
        "  one in ten ends with a total of -335.00 or less",
        "  the bankroll runs out first        0.0023 %   (before the 30th session)",
        "   base unit        goal  loss limit   chance of \"Won\"  expected result   flat: \"Won\""
        "  flat: result",
    ]:
        assert line in lines, line
    live = odds.live_run(1, 200, 20, 100)
    hours = live.expected_spins * 40 / 3600
    at = lines.index(f"  expected total staked          {live.expected_staked:10.4f}")
    assert lines[at + 1:at + 3] == [
        f"  expected result per hour       {cli.signed((live.expected_final_balance - 200) / hours)}",
        f"  expected staked per hour       {live.expected_staked / hours:10.4f}   (at 40 s a "
        "spin, one session after another)"]
    frontier = odds.best_plans(200, [0.5, 1, 2], [10, 20], [50, 100])
    at = lines.index(next(line for line in lines if line.startswith("Best plans for a balance")))
    assert lines[at] == (
        f'Best plans for a balance of 200.00, by the live session (no table maximum, no la '
        f'partage): {len(frontier)} of the 12 plans of 3 base units x 2 goals x 2 loss limits, '
        'those that no other beats on both the chance of "Won" and the expected result per '
        "session; beside each, the flat baseline (its base unit on every spin, to the same goal "
        "and loss limit)")
    first, flat = frontier[0], odds.flat_run(frontier[0].base_unit, 200, frontier[0].goal,
                                             frontier[0].max_loss)
    assert lines[at + 2] == (
        f"  {first.base_unit:>10.2f}  {first.goal:>10.2f}  {first.max_loss:>10.2f}  "
        f"{first.won * 100:14.4f} %  {first.expected_result:+15.4f}  {flat.won * 100:10.4f} %  "
        f"{flat.expected_final_balance - 200:+12.4f}")
    assert len(lines) == at + 2 + len(frontier)


@pytest.mark.parametrize("hours, spins", [
    (1, 90),  # 3600 / 40 exactly: counted in fractions, not 89.99...
    (0.1, 9),
    (0.01, 0),  # 36 s: no spin fits
    (1e6, 90_000_000),  # far beyond the longest session listed: every "Won" is in
])
def test_the_hours_count_the_spins_that_fit(capsys, hours, spins):
    status, out, _ = main(capsys, "--seconds-per-spin", "40", "--hours", str(hours), "--json")
    session = odds.live_distribution(1, 200, 20, 100)
    assert status == 0
    within = json.loads(out)["won_within"]
    assert within["spins"] == spins == math.floor(Fraction(str(hours)) * 90)
    last = int(session.spins.values[-1])
    assert within["won"] == session.won_within(min(spins, last))
    if spins >= last:
        assert within["won"] == pytest.approx(session.won, abs=1e-12)


def test_a_target_out_of_reach_says_what_the_whole_balance_gives(capsys):
    status, out, _ = main(capsys, "--needed-loss", "0.9", "--largest-goal", "1")
    lines = out.splitlines()
    whole = odds.live_run(1, 200, 20, 200).won
    assert status == 0
    assert (f'  loss limit for a 90 % chance of "Won": none at most the balance; the whole '
            f"balance 200.00 gives {whole * 100:.4f} %") in lines
    assert '  largest goal for a 100 % chance of "Won": none, not even a goal of 0.01' in lines
    status, out, _ = main(capsys, "--needed-loss", "0.9", "--json")
    assert json.loads(out)["needed_loss"] == {"chance": 0.9, "max_loss": None, "won": whole}


# A float plan whose balances drift apart over 20,000 levels, beyond the engine's bounds: its
# distributions take far longer than 0.3 s.
DRIFTING = ["--base-unit", "0.01", "--balance", "1000", "--goal", "200", "--max-loss", "1000"]
# A flat baseline of more balances than the engine solves at once: 5,000,100 cents apart.
WIDE = ["--base-unit", "0.01", "--balance", "50000", "--goal", "1", "--max-loss", "50000"]


def test_questions_read_from_the_distributions_are_left_out_with_them(capsys):
    status, out, _ = main(capsys, *DRIFTING, "--spread-seconds", "0.3", "--seconds-per-spin",
                          "40", "--hours", "1", "--sessions", "2", "--json")
    data = json.loads(out)
    assert status == 0
    assert data["won_within"] is None and data["series"] is None
    assert "won_within: left out with money and time" in data["notes"]
    assert "series: left out with money and time" in data["notes"]
    # Without the distributions asked for, they are not asked for either: no note.
    status, out, _ = main(capsys, "--no-distributions", "--seconds-per-spin", "40", "--hours", "1",
                          "--sessions", "2", "--needed-loss", "0.75", "--json")
    data = json.loads(out)
    assert data["won_within"] is None and data["series"] is None and data["notes"] == []
    assert data["needed_loss"]["max_loss"] == 117


@pytest.mark.parametrize("args, why", [
    (WIDE, "not computed: the flat run's balances are too many to solve at once"),
    (["--table-maximum", "0.5"], "not computed: the table maximum 0.50 is below the base unit "
     "1.00, so the table takes no flat stake either"),
])
def test_a_plan_without_a_flat_baseline_says_why(capsys, args, why):
    status, out, _ = main(capsys, *args, "--no-distributions")
    assert status == 0
    assert any(line.startswith(f"  the flat baseline: {why}") for line in out.splitlines())
    status, out, _ = main(capsys, *args, "--no-distributions", "--json")
    data = json.loads(out)
    assert data["flat_run"] is None
    assert any(note.startswith(f"flat_run: {why}") for note in data["notes"])
    assert data["live_run"] is not None


def test_plans_that_never_reach_the_goal_are_left_out_of_the_best(capsys):
    # A base unit of 60 places no stake within a loss limit of 50: its sessions end even, and
    # beat every other plan on the result alone.
    grid = ["--plans", "--candidates", "1,60", "--max-losses", "50:100:50"]
    status, out, _ = main(capsys, *grid, "--json")
    data = json.loads(out)["plans"]
    frontier = odds.best_plans(200, [1, 60], [20], [50, 100])
    never = [p for p in frontier if p.won == 0]
    assert status == 0 and never and data["never_won"] == len(never)
    assert [row["won"] for row in data["rows"]] == [p.won for p in frontier if p.won > 0]
    status, out, _ = main(capsys, *grid)
    assert f"; left out, {len(never)} that never reach the goal (no stake placed)" in out


def test_json_is_standard_where_the_float_arithmetic_overflows(capsys):
    # Balances near the largest float: a mean final balance overflows to infinity.
    plan = ["--base-unit", "1e307", "--balance", "1e308", "--max-loss", "1e308", "--goal",
            "1e308", "--seconds-per-spin", "40"]
    status, out, _ = main(capsys, *plan, "--json")
    data = strict(out)
    assert status == 0
    assert data["live_run"]["expected_final_balance"] is None
    assert data["live_run"]["won"] == odds.live_run(1e307, 1e308, 1e308, 1e308).won
    assert ("live_run.expected_final_balance: not a finite number (the float arithmetic "
            "overflowed: the amounts are too large for this figure), written as null"
            in data["notes"])
    assert any(note.startswith("live_distribution.final_balance.values: 1 value not a finite "
                               "number") for note in data["notes"])
    # The planner's page reads the same object.
    assert strict(serve.odds_json(plan)) == data


def test_a_spin_takes_at_most_a_day(capsys):
    # Seconds whose product overflows would be neither a time nor standard JSON.
    status, out, err = main(capsys, "--seconds-per-spin", "1e308", "--json")
    assert status == 2 and out == "" and err.splitlines()[-1].endswith(
        "error: argument --seconds-per-spin: must be at most 86400 (a day), got 1e+308")
    status, out, _ = main(capsys, "--seconds-per-spin", "86400", "--json")
    assert status == 0 and strict(out)["seconds_per_spin"] == 86400


def test_spins_in_hours_are_counted_exactly():
    assert _plan.spins_in(1, 40) == 90
    assert _plan.spins_in(0.7, 0.7) == 3600  # 0.7 h of 0.7 s spins, not 3599
    assert _plan.spins_in(1, 86400) == 0


@pytest.fixture
def drawn(monkeypatch):
    """The figures the chart module saves, as they stand when saved."""
    pytest.importorskip("matplotlib")
    from matplotlib.figure import Figure

    figures = []
    real = Figure.savefig

    def savefig(figure, *args, **kwargs):
        result = real(figure, *args, **kwargs)
        figures.append(figure)
        return result

    monkeypatch.setattr(Figure, "savefig", savefig)
    return figures


def series_panel(figure):
    (axis,) = [a for a in figure.axes if "sessions in a row" in a.get_title()]
    return axis


def plans_panel(figure):
    (axis,) = [a for a in figure.axes if a.get_ylabel() == 'chance of "Won" (%)'
               and a.get_xlabel().startswith("expected result per session")]
    return axis


def test_the_chart_draws_the_series_and_the_best_plans(capsys, tmp_path, drawn):
    target = tmp_path / "planner.png"
    status, out, _ = main(capsys, *QUESTIONS, "--max-losses", "50:100:50", "--chart", str(target))
    assert status == 0
    assert out.splitlines()[-1] == (f"Chart of 3 base units, the sessions in a row, the best "
                                    f"plans: {target}")
    (figure,) = drawn
    series = odds.series_distribution(1, 200, 20, 100, 30, bankroll=1000)
    pairs = list(zip(series.total.exact_values(), series.total.probabilities.tolist()))
    ahead = math.fsum(p for v, p in pairs if v > 0) * 100
    axis = series_panel(figure)
    (zero,) = [line for line in axis.lines if line.get_label().startswith("0.00: ahead")]
    assert list(zero.get_xdata()) == [0, 0]
    assert zero.get_label() == f"0.00: ahead of it {ahead:.2f} %"
    # The bars ahead hold the chance of being ahead: no bar straddles 0.
    bars = {container.get_label(): [bar.get_height() for bar in container]
            for container in axis.containers}
    assert math.fsum(bars["ahead: chance of this total (%)"]) == pytest.approx(ahead, abs=1e-9)
    assert math.fsum(sum(bars.values(), [])) == pytest.approx(
        math.fsum(p for _, p in pairs) * 100, abs=1e-9)
    frontier = odds.best_plans(200, [0.5, 1, 2], [10, 20], [50, 100])
    axis = plans_panel(figure)
    markers = {line.get_label(): list(zip(line.get_xdata(), line.get_ydata()))
               for line in axis.lines}
    assert markers["the ladder: a plan no other beats on both counts"] == [
        (p.expected_result, p.won * 100) for p in frontier]
    flats = [odds.flat_run(p.base_unit, 200, p.goal, p.max_loss) for p in frontier]
    assert markers["the flat baseline of each: its base unit on every spin"] == [
        (f.expected_final_balance - 200, f.won * 100) for f in flats]


def test_the_main_jobs_charts_stand_alone(tmp_path, drawn):
    from amber_ladder_odds import chart

    series = odds.series_distribution(1, 100, 10, 50, 12)
    chart.draw_series(tmp_path / "series.svg", series, 12, 100, 10, 50, base_unit=1,
                      currency="EUR")
    frontier = odds.best_plans(100, [1, 2], [5, 10], [25, 50])
    flats = [odds.flat_run(p.base_unit, 100, p.goal, p.max_loss) for p in frontier]
    flats[0] = None  # a plan without a baseline: its plan's marker alone
    chart.draw_plans(tmp_path / "plans.pdf", frontier, 100, flats=flats, currency="EUR")
    assert chart.made_here(tmp_path / "series.svg") and chart.made_here(tmp_path / "plans.pdf")
    series_figure, plans_figure = drawn
    axis = series_panel(series_figure)
    assert axis.get_xlabel() == "total of the 12 sessions' results (EUR)"
    assert any(line.get_label().startswith("0.00: ahead of it") for line in axis.lines)
    axis = plans_panel(plans_figure)
    counts = {line.get_label(): len(line.get_xdata()) for line in axis.lines}
    assert counts == {"the ladder: a plan no other beats on both counts": len(frontier),
                      "the flat baseline of each: its base unit on every spin": len(frontier) - 1}
    assert [t.get_text() for t in axis.texts] == [str(n) for n in range(1, len(frontier) + 1)]


@pytest.mark.parametrize("call, error", [
    (lambda chart, path: chart.draw_plans(path, [], 100),
     "plans is empty: the chart needs at least one plan"),
    (lambda chart, path: chart.draw_plans(path, odds.best_plans(100, [1], [5], [25]), 100,
                                          flats=[]),
     "flats holds 0 baselines for 1 plans"),
])
def test_a_chart_of_no_plans_is_a_value_error_and_writes_nothing(tmp_path, call, error):
    from amber_ladder_odds import chart

    with pytest.raises(ValueError) as raised:
        call(chart, tmp_path / "plans.png")
    assert str(raised.value) == error
    assert list(tmp_path.iterdir()) == []
