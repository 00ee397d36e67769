# The odds command: its table and its JSON agree with the functions, the ranking says which run
# it ranks, the plan's notes, and the chart: written in the format its suffix names, checked
# before anything runs, never over a file it did not draw.
import json
import math
import subprocess
import sys

import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import __main__ as cli
from amber_ladder_odds import chart

PLAN = ["--base-unit", "0.5", "--balance", "100", "--goal", "5", "--max-loss", "20"]


def run(*args):
    return subprocess.run([sys.executable, "-m", "amber_ladder_odds", *args],
                          capture_output=True, text=True, timeout=120)


def main(capsys, *args):
    """The command in this process: its status, stdout and stderr."""
    try:
        status = cli.main(list(args))
    except SystemExit as stop:
        status = stop.code
    captured = capsys.readouterr()
    return status, captured.out, captured.err


def test_table_shows_both_runs_the_band_the_words_and_the_signed_result():
    done = run(*PLAN, "--table-maximum", "8", "--la-partage")
    assert done.returncode == 0 and done.stderr == ""
    sim = odds.simulated_run(0.5, 100, 5, 20)
    live = odds.live_run(0.5, 100, 5, 20, table_maximum=8, la_partage=True)
    low, high = odds.estimate_band(sim.success)
    lines = done.stdout.splitlines()
    assert f'  chance of "yes"                {sim.success * 100:10.4f} %' in lines
    assert (f"  an estimate of 10000 runs falls in {low:.2f} % to {high:.2f} % "
            "(with probability >= 0.95)") in lines
    assert "Live session (Amber_Ladder_Strategy), table maximum 8.00, la partage" in lines
    assert f"  Table Limit                    {live.table_limit * 100:10.4f} %" in lines
    result = live.expected_final_balance - 100
    assert (f"  expected result per session    {result:+10.4f}   "
            f"{'a loss' if result < 0 else 'a gain'}") in lines
    assert ("  Table Limit: stopped short of the goal because the next, doubled stake could "
            "not be lost within the loss limit or exceeds the table maximum; ends above or "
            "below the start") in lines


def test_the_old_spelling_of_the_balance_and_the_main_jobs_defaults(capsys):
    assert main(capsys, "--initial-balance", "100") == main(capsys, "--balance", "100")
    status, out, _ = main(capsys)
    assert status == 0 and out.startswith(
        "Plan: base unit 1.00, balance 200.00, goal 20.00, loss limit 100.00\n")


@pytest.mark.parametrize("runs, decimals", [(37, 2), (10000, 2), (10**8, 6)])
def test_band_ends_have_the_decimals_of_their_runs(capsys, runs, decimals):
    status, out, _ = main(capsys, "--runs", str(runs))
    low, high = odds.estimate_band(odds.simulated_run(1, 200, 20, 100).success, runs)
    assert status == 0
    assert f"falls in {low:.{decimals}f} % to {high:.{decimals}f} %" in out


def test_json_gives_the_same_figures(capsys):
    status, out, err = main(capsys, *PLAN, "--json", "--candidates", "0.5,1,30")
    assert status == 0 and err == ""
    data = json.loads(out)
    sim = odds.simulated_run(0.5, 100, 5, 20)
    assert data["simulated_run"] == {**sim._asdict(),
                                     "expected_result": sim.expected_final_balance - 100}
    assert data["live_run"]["won"] == odds.live_run(0.5, 100, 5, 20).won
    assert data["plan"]["table_maximum"] is None
    low, high = odds.estimate_band(sim.success)
    assert data["estimate_band"] == {"runs": 10000, "level": 0.95, "low": low, "high": high}
    best, found = odds.best_base_unit([0.5, 1, 30], 100, 5, 20)
    assert data["ranking"]["ranked_by"] == "simulated run, chance of yes"
    assert (data["ranking"]["best"], data["ranking"]["best_score"]) == (best, found.success)
    assert data["ranking"]["scores"][2] == 0.0 and data["ranking"]["fitting"] == 2
    assert data["notes"] == [] and data["chart"] is None


@pytest.mark.parametrize("live", [(), ("--table-maximum", "4"), ("--la-partage",)])
def test_ranking_follows_the_run_the_options_name(capsys, live):
    units = [0.5, 1, 2, 3]
    status, out, _ = main(capsys, *PLAN, *live, "--candidates", "0.5,1,2,3")
    assert status == 0
    if live:
        options = {"table_maximum": 4 if "--table-maximum" in live else math.inf,
                   "la_partage": "--la-partage" in live}
        scores = [odds.live_run(u, 100, 5, 20, **options).won for u in units]
        word, by = '"Won"', 'the live session\'s chance of "Won" ('
    else:
        scores = [odds.simulated_run(u, 100, 5, 20).success for u in units]
        word, by = '"yes"', 'the simulated run\'s chance of "yes": '
    best = units[scores.index(max(scores))]
    (line,) = [line for line in out.splitlines() if line.startswith("Best base unit")]
    assert line.startswith(f"Best base unit among 4 (4 fit), by {by}")
    assert line.endswith(f": {best:.2f} ({word} {max(scores) * 100:.4f} %)")


@pytest.mark.parametrize("args, note", [
    (["--candidates", "500,1000"], "none of the candidates fits the goal, the balance and the "
     "loss limit: the ranking shows its first one at 0.0%, and there is no chart"),
    (["--goal", "0", "--candidates", "1,2"], "a goal of 0.00 is reached before the first spin: "
     "the chance of \"yes\" is 100%, the ranking fits no candidate to it and shows its first "
     "one at 0.0%, and the live session ends 'Won' without a bet"),
    (["--goal", "-1e3"], "a goal of -1000.00 is reached before the first spin: the chance of "
     "\"yes\" is 100%, and the live session ends 'Won' without a bet"),
    (["--base-unit", "0.125"], "the base unit 0.125 is staked as 0.12 (two decimals)"),
    (["--balance", "1e18"], "the balance 1000000000000000000.00 is so large that adding the "
     "goal 20.00 does not change it (an amount this large keeps about 16 significant digits, "
     "and a stake below the last of them is lost in the sum): the goal counts as reached "
     "before the first spin, so the chance of \"yes\" is 100% with no spin played, and the "
     "live session ends 'Won' without a bet"),
    (["--table-maximum", "0.5"], "the table maximum 0.50 is below the base unit 1.00: the "
     "table takes no stake of the ladder, so the live session ends 'Tied' before its first "
     "bet"),
])
def test_surprising_values_run_with_a_note(capsys, args, note):
    status, out, err = main(capsys, *args)
    assert status == 0 and err == ""
    assert any(line.startswith(f"note: {note}") for line in out.splitlines()), out


@pytest.mark.parametrize("args, line", [
    ([], 'the loss limit stopped 30.94 % of sessions short of the goal, counted "Table Limit" '
         '(the next, doubled stake could not be lost within it); "Lost" counts only a stop '
         'within one stake of the loss floor'),
    (["--table-maximum", "8"], 'the loss limit or the table maximum 8.00 stopped {share} of '
     'sessions short of the goal, counted "Table Limit" (the next, doubled stake could not be '
     'lost within the loss limit or exceeds the table maximum); "Lost" counts only a stop '
     'within one stake of the loss floor'),
    (["--goal", "0"], None),  # every session is "Won" at once
])
def test_what_table_limit_holds_is_said_beside_the_outcomes(capsys, args, line):
    status, out, _ = main(capsys, *args)
    lines = out.splitlines()
    at = lines.index(next(x for x in lines if x.startswith("  Table Limit    ")))
    args = cli.parser().parse_args(args)
    live = odds.live_run(1, 200, args.goal, 100, table_maximum=args.table_maximum)
    if line is None:
        assert not lines[at + 1].startswith("  the loss limit")
    else:
        assert lines[at + 1] == "  " + line.replace("{share}", f"{live.table_limit * 100:.2f} %")
        assert live.lost < 0.01 < live.table_limit


def test_the_candidates_are_tabulated_with_their_chance_and_result(capsys):
    status, out, _ = main(capsys, *PLAN, "--candidates", "0.5,1,30,0.125")
    lines = out.splitlines()
    at = lines.index('Base units, by the simulated run\'s chance of "yes":')
    assert lines[at + 1] == (f"  {'base unit':>12}  {'chance of \"yes\"':>17}  "
                             "expected result per run")
    rows = []
    for unit, shown in ((0.5, "0.50"), (1, "1.00"), (0.125, "0.125")):
        found = odds.simulated_run(unit, 100, 5, 20)
        rows.append(f"  {shown:>12}  {found.success * 100:15.4f} %  "
                    f"{cli.signed(found.expected_final_balance - 100).strip()}")
    rows.insert(2, f"  {'30.00':>12}        does not fit")
    assert lines[at + 2:at + 6] == rows
    assert lines[at + 6] == "" and lines[at + 7].startswith("Best base unit among 4 (3 fit)")
    status, out, _ = main(capsys, *PLAN, "--candidates", "0.5,1,30,0.125", "--json")
    results = json.loads(out)["ranking"]["expected_results"]
    assert results[2] is None
    assert results[1] == odds.simulated_run(1, 100, 5, 20).expected_final_balance - 100


def test_a_chart_that_cannot_be_written_after_computing_is_one_line_and_status_1(
        capsys, tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    from matplotlib.figure import Figure

    def savefig(figure, out, **kwargs):
        out.write(b"\x89PNG\r\n\x1a\nthe first part")
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(Figure, "savefig", savefig)
    target = tmp_path / "c.png"
    status, out, err = main(capsys, *PLAN, "--chart", str(target))
    assert status == 1 and out == ""
    assert err.splitlines() == [
        f"python -m amber_ladder_odds: error: argument --chart: {target}: cannot be written "
        "(No space left on device); nothing was left there"]
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("suffix, head", [
    (".png", b"\x89PNG\r\n\x1a\n"), (".pdf", b"%PDF-"), (".svg", b"<?xml"),
])
def test_chart_is_written_in_its_suffixs_format_and_redrawn(capsys, tmp_path, suffix, head):
    pytest.importorskip("matplotlib")
    target = tmp_path / f"odds{suffix}"
    for _ in range(2):  # the second run replaces its own chart
        status, out, err = main(capsys, "--range", "0.5:2:0.5", "--chart", str(target))
        assert status == 0 and err == "" and f"Chart of 4 base units: {target}" in out
        assert target.read_bytes().startswith(head) and chart.made_here(target)
    assert [p.name for p in tmp_path.iterdir()] == [target.name]


@pytest.mark.parametrize("name, content", [
    ("mine.png", b"\x89PNG\r\n\x1a\nnot a chart of ours"),
    ("mine.pdf", b"%PDF-1.4 a paper"),
    ("mine.svg", b"<?xml version='1.0'?><svg>a drawing</svg>"),
])
def test_chart_never_replaces_a_users_file(capsys, tmp_path, name, content):
    mine = tmp_path / name
    mine.write_bytes(content)
    status, out, err = main(capsys, "--chart", str(mine))
    assert status == 2 and out == ""
    assert err.splitlines()[-1].endswith(
        f"error: argument --chart: {mine} exists and is not a chart drawn here; choose a new "
        "name")
    assert mine.read_bytes() == content and [p.name for p in tmp_path.iterdir()] == [name]


def test_chart_of_the_live_ranking_says_so(tmp_path):
    pytest.importorskip("matplotlib")
    from matplotlib.figure import Figure

    seen = {}
    real = Figure.savefig

    def savefig(figure, *args, **kwargs):
        seen["title"] = figure.axes[0].get_title()
        seen["legend"] = [t.get_text() for a in figure.axes for t in a.get_legend().get_texts()]
        return real(figure, *args, **kwargs)

    Figure.savefig = savefig
    try:
        units = [(u, odds.live_run(u, 100, 5, 20, table_maximum=4)) for u in (0.5, 1)]
        chart.draw_rows(tmp_path / "c.png", units, 100, 5, 20, table="table maximum 4")
    finally:
        Figure.savefig = real
    assert seen["title"] == ('Amber Ladder: exact odds of a live session, ranked by its chance '
                             'of "Won"\ntable maximum 4; balance 100.00, goal 5.00, loss limit '
                             '20.00')
    best = max(units, key=lambda row: row[1].won)[0]
    assert seen["legend"] == ['chance of "Won" (%)', f"best: base unit {best:.2f}",
                              "expected result per session (money)", "no gain, no loss"]


GOALS = ["--balance", "100", "--max-loss", "20", "--candidates", "0.5,1,2", "--goals", "0.25:2:0.25"]


@pytest.mark.parametrize("live", [(), ("--la-partage",)])
def test_goals_tabulate_each_goals_best_candidate_ranked_as_the_base_units(capsys, live):
    status, out, err = main(capsys, *GOALS, *live)
    assert status == 0 and err == ""
    lines = out.splitlines()
    word = '"Won"' if live else '"yes"'
    by = ('the live session\'s chance of "Won" (no table maximum, la partage)' if live
          else 'the simulated run\'s chance of "yes"')
    at = lines.index(f"Best base unit by goal, among 3, by {by}:")
    per = "per session" if live else "per run"
    assert lines[at + 1] == (f"  {'goal':>12}  {'base unit':>12}  {'chance of ' + word:>17}  "
                             f"expected result {per}")
    rows = lines[at + 2:at + 10]
    assert rows[0] == f"  {'0.25':>12}  {'0.50':>12}  {0:15.4f} %  no candidate fits"
    for row, goal in zip(rows[1:], [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2]):
        fitting = [u for u in (0.5, 1, 2) if u <= goal]
        if live:
            found = [(u, odds.live_run(u, 100, goal, 20, la_partage=True)) for u in fitting]
            scores = [f.won for _, f in found]
        else:
            found = [(u, odds.simulated_run(u, 100, goal, 20)) for u in fitting]
            scores = [f.success for _, f in found]
        best, found = found[scores.index(max(scores))]
        result = found.expected_final_balance - 100
        assert row == (f"  {goal:>12.2f}  {best:>12.2f}  {max(scores) * 100:15.4f} %  "
                       f"{cli.signed(result).strip()}")


def test_goals_in_json(capsys):
    status, out, _ = main(capsys, *GOALS, "--json")
    data = json.loads(out)["goals"]
    assert status == 0 and data["ranked_by"] == "simulated run, chance of yes"
    assert data["base_units"] == [0.5, 1, 2]
    assert [row["goal"] for row in data["rows"]] == [0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2]
    assert data["rows"][0] == {"goal": 0.25, "best": 0.5, "score": 0.0, "fitting": 0,
                               "expected_result": None}
    best, found = odds.best_base_unit([0.5, 1, 2], 100, 2, 20)
    assert data["rows"][-1] == {"goal": 2, "best": best, "score": found.success, "fitting": 3,
                                "expected_result": found.expected_final_balance - 100}
    status, out, _ = main(capsys, "--json")
    assert json.loads(out)["goals"] is None


def test_goals_without_candidates_rank_the_base_units_around_the_base_unit(capsys):
    status, out, _ = main(capsys, "--goals", "10:20:10", "--json")
    data = json.loads(out)["goals"]
    units = [round(k / 10, 2) for k in range(1, 21)]
    assert status == 0 and data["base_units"] == units
    best, found = odds.best_base_unit(units, 200, 20, 100)
    assert (data["rows"][1]["best"], data["rows"][1]["score"]) == (best, found.success)


@pytest.mark.parametrize("spins, per_spin, text", [
    (0, 30, "0 s"), (1.4, 30, "42 s"), (2, 30, "1 min 00 s"), (363.2, 30, "3 h 01 min"),
    (10, 6.05, "1 min 00 s"), (120, 30.0, "1 h 00 min"),
])
def test_duration_in_hours_minutes_and_seconds(spins, per_spin, text):
    assert cli.duration(spins, per_spin) == text


def test_seconds_per_spin_give_the_time_at_the_table(capsys):
    status, out, _ = main(capsys, *PLAN, "--seconds-per-spin", "45")
    sim = odds.simulated_run(0.5, 100, 5, 20)
    live = odds.live_run(0.5, 100, 5, 20)
    lines = out.splitlines()
    assert status == 0
    for spins in (sim.expected_spins, live.expected_spins):
        line = (f"  expected time at the table     {cli.duration(spins, 45):>10}   "
                "(at 45 s a spin)")
        assert line in lines
    status, out, _ = main(capsys, *PLAN, "--seconds-per-spin", "45", "--json")
    data = json.loads(out)
    assert data["seconds_per_spin"] == 45
    assert data["simulated_run"]["expected_seconds"] == sim.expected_spins * 45
    assert data["live_run"]["expected_seconds"] == live.expected_spins * 45
    status, out, _ = main(capsys, *PLAN)
    assert "time at the table" not in out


def test_chart_of_the_goals_draws_each_goals_best(capsys, tmp_path):
    pytest.importorskip("matplotlib")
    from matplotlib.figure import Figure

    seen = {}
    real = Figure.savefig

    def savefig(figure, *args, **kwargs):
        (frontier,) = [axis for axis in figure.axes
                       if axis.get_title() == "by goal: the best base unit of those on the left"]
        seen["titles"] = [axis.get_title() for axis in figure.axes]
        seen["x"] = list(frontier.lines[0].get_xdata())
        seen["y"] = list(frontier.lines[0].get_ydata())
        seen["units"] = [t.get_text() for t in frontier.texts]
        return real(figure, *args, **kwargs)

    Figure.savefig = savefig
    try:
        status, out, _ = main(capsys, *GOALS, "--chart", str(tmp_path / "goals.png"))
    finally:
        Figure.savefig = real
    assert status == 0 and chart.made_here(tmp_path / "goals.png")
    goals = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2]  # 0.25: no candidate fits, no point
    picks = [odds.best_base_unit([0.5, 1, 2], 100, goal, 20) for goal in goals]
    assert seen["x"] == goals
    assert seen["y"] == [found.success * 100 for _, found in picks]
    assert seen["units"] == [f"{unit:.2f}" for unit, _ in picks]
    assert seen["titles"] == ["by base unit, goal 20.00", "", "by goal: the best base unit of "
                              "those on the left", "", "what the run ends with, base unit 1.00",
                              "how long it lasts"]


def money_expected(spread, start, target):
    """The money lines, summed here from the distribution's values by their own test."""
    pairs = list(zip(spread.final_balance.values, spread.final_balance.probabilities))
    at_goal = [(v, p) for v, p in pairs if v >= target and p > 0]
    below = [(v, p) for v, p in pairs if v < start and p > 0]
    below_mass = math.fsum(p for _, p in below)
    held, median = 0.0, None
    for v, p in below:
        held += p
        if held >= below_mass / 2:
            median = v
            break
    show = (lambda v: f"{v:.2f}")
    lines = []
    if at_goal:
        low, high = at_goal[0][0], at_goal[-1][0]
        amount = show(low) if low == high else f"{show(low)} to {show(high)}"
        lines.append(f"  ends at the goal, with {amount}: "
                     f"{math.fsum(p for _, p in at_goal) * 100:.2f} %")
    if below:
        lines.append(f"  ends below the start {start:.2f}: {below_mass * 100:.2f} %, with "
                     f"{show(median)} as the median of those")
    worst = spread.final_balance.quantile(0.1)
    if worst < start:
        lines.append(f"  one in ten ends with {show(worst)} or less")
    elif below:
        lines.append("  fewer than one in ten end below the start")
    return lines


@pytest.mark.parametrize("plan, live", [
    (PLAN, ()),
    (PLAN, ("--la-partage", "--table-maximum", "8")),
    (["--base-unit", "0.35", "--balance", "50.75", "--goal", "3.5", "--max-loss", "20"], ()),
])
def test_the_table_speaks_money_and_time(capsys, plan, live):
    status, out, _ = main(capsys, *plan, *live, "--seconds-per-spin", "30")
    lines = out.splitlines()
    args = cli.parser().parse_args([*plan, *live])
    amounts = (args.base_unit, args.balance, args.goal, args.max_loss)
    sim = odds.simulated_distribution(*amounts)
    session = odds.live_distribution(*amounts, table_maximum=args.table_maximum,
                                     la_partage=args.la_partage)
    assert status == 0
    for spread, start, target, what in (
            (sim, args.balance, args.balance + args.goal, "spins"),
            (session, round(args.balance, 2), round(args.balance, 2) + round(args.goal, 2),
             "decided spins")):
        for line in money_expected(spread, start, target):
            assert line in lines
        median, p90, p99 = (spread.spins.quantile(q) for q in (0.5, 0.9, 0.99))
        assert (f"  {what}: half end within {median} ({cli.duration(median, 30)}), 90 % within "
                f"{p90} ({cli.duration(p90, 30)}), 99 % within {p99} "
                f"({cli.duration(p99, 30)})") in lines
    words = ", ".join(f"{word} {share * 100:.2f} %" for word, share in (
        ("Won", session.won), ("Lost", session.lost), ("Tied", session.tied),
        ("Table Limit", session.table_limit)))
    assert (f"  the host's words for the same sessions: {words} (what each means, below)"
            in lines)


def test_json_lists_each_balance_as_the_run_holds_it(capsys):
    # An int session refunded into floats: its ints stay ints in the JSON, its floats floats.
    plan = ["--base-unit", "1", "--balance", "100", "--goal", "6", "--max-loss", "30"]
    status, out, _ = main(capsys, *plan, "--la-partage", "--json")
    listed = json.loads(out)["live_distribution"]["final_balance"]["values"]
    want = odds.live_distribution(1, 100, 6, 30, la_partage=True).final_balance.exact_values()
    assert status == 0
    assert [(type(v), v) for v in listed] == [(type(v), v) for v in want]
    assert {type(v) for v in listed} == {int, float}


def test_a_goal_reached_at_once_ends_every_run_at_the_goal(capsys):
    status, out, _ = main(capsys, "--goal", "0")
    lines = out.splitlines()
    assert status == 0
    assert lines.count("  ends at the goal, with 200.00: 100.00 %") == 2
    assert not any(line.startswith("  ends below the start") for line in lines)
    assert "  spins: half end within 0, 90 % within 0, 99 % within 0" in lines


def test_json_gives_the_distributions_whole(capsys):
    status, out, _ = main(capsys, *PLAN, "--seconds-per-spin", "30", "--json")
    data = json.loads(out)
    sim = odds.simulated_distribution(0.5, 100, 5, 20)
    session = odds.live_distribution(0.5, 100, 5, 20)
    assert status == 0
    for key, spread in (("simulated_distribution", sim), ("live_distribution", session)):
        final, spins = data[key]["final_balance"], data[key]["spins"]
        assert final["values"] == list(spread.final_balance.values)
        assert final["probabilities"] == list(spread.final_balance.probabilities)
        assert (final["mean"], final["tail"]) == (spread.final_balance.mean,
                                                  spread.final_balance.tail)
        assert final["worst_tenth"] == spread.final_balance.quantile(0.1)
        assert set(final) == {"at_goal", "at_goal_from", "at_goal_to", "below_start",
                              "below_start_median", "worst_tenth", "between", "mean", "tail",
                              "values", "probabilities"}
        assert spins["values"] == list(spread.spins.values)
        assert (spins["median"], spins["p90"], spins["p99"]) == tuple(
            spread.spins.quantile(q) for q in (0.5, 0.9, 0.99))
        assert spins["seconds"]["p99"] == spins["p99"] * 30
    assert data["live_distribution"]["final_balance"]["at_goal"] == pytest.approx(
        session.won, abs=1e-12)


def test_chart_of_the_spread_draws_every_final_balance_and_the_spins_cdf(tmp_path):
    pytest.importorskip("matplotlib")
    from matplotlib.figure import Figure

    seen = {}
    real = Figure.savefig

    def savefig(figure, *args, **kwargs):
        axes = {axis.get_title(): axis for axis in figure.axes}
        bars = axes["what the run ends with, base unit 1.00"].patches
        seen["bars"] = [(b.get_x() + b.get_width() / 2, b.get_height()) for b in bars]
        line = axes["how long it lasts"].lines[0]
        seen["cdf"] = list(zip(line.get_xdata(), line.get_ydata()))
        return real(figure, *args, **kwargs)

    spread = odds.simulated_distribution(1, 100, 10, 50)
    Figure.savefig = savefig
    try:
        rows = [(u, odds.simulated_run(u, 100, 10, 50)) for u in (0.5, 1)]
        chart.draw_rows(tmp_path / "c.png", rows, 100, 10, 50, spread=spread,
                        spread_base_unit=1)
    finally:
        Figure.savefig = real
    assert [x for x, _ in seen["bars"]] == pytest.approx(list(spread.final_balance.values))
    assert [h for _, h in seen["bars"]] == [p * 100 for p in spread.final_balance.probabilities]
    assert [x for x, _ in seen["cdf"]] == list(spread.spins.values)
    assert seen["cdf"][-1][1] == pytest.approx(100, abs=1e-9)
    assert seen["cdf"][0][1] == spread.spins.probabilities[0] * 100


# A float plan whose balances drift apart over 20,000 levels, beyond the engine's bounds: both
# of its distributions take more than 5 s (its simulated run 0.06 s).
DRIFTING = ["--base-unit", "0.01", "--balance", "1000", "--goal", "200", "--max-loss", "1000"]


@pytest.mark.parametrize("as_json", [False, True], ids=["table", "json"])
def test_distributions_that_take_too_long_are_left_out_with_a_note(capsys, as_json):
    # A bound of 2 s: its distributions take longer, its other figures far less, even against
    # the sanitizers' build, which is several times slower (at 0.3 s its simulated run was
    # left out there too).
    status, out, err = main(capsys, *DRIFTING, "--spread-seconds", "2",
                            *(["--json"] if as_json else []))
    assert status == 0 and err == ""
    left_out = ("left out, the exact distributions of this plan take more than 2 s "
                "(--spread-seconds S waits longer)")
    if as_json:
        data = json.loads(out)
        assert data["simulated_distribution"] is None and data["live_distribution"] is None
        assert data["notes"][-2:] == [f"simulated_distribution: {left_out}",
                                      f"live_distribution: {left_out}"]
        assert data["simulated_run"]["success"] == odds.simulated_run(0.01, 1000, 200, 1000).success
    else:
        assert out.splitlines().count(f"  money and time: {left_out}") == 2
        assert '  chance of "yes"                   62.6510 %' in out.splitlines()


def test_no_distributions_leaves_them_out_without_a_note(capsys):
    # The drifting plan's distributions take seconds; without them its other figures come at
    # once, and nothing says they were left out for the time.
    status, out, err = main(capsys, *DRIFTING, "--no-distributions", "--json")
    assert status == 0 and err == ""
    data = json.loads(out)
    assert data["simulated_distribution"] is None and data["live_distribution"] is None
    assert data["notes"] == []
    assert data["live_run"]["won"] == odds.live_run(0.01, 1000, 200, 1000).won
    status, out, _ = main(capsys, *DRIFTING, "--no-distributions")
    assert status == 0 and "money and time" not in out and "half end within" not in out


def test_within_gives_the_result_or_none_and_restores_the_alarm():
    import signal
    from amber_ladder_odds import _plan

    def mine(signum, frame):
        pass

    previous = signal.signal(signal.SIGALRM, mine)
    try:
        assert _plan.within(5, lambda: odds.simulated_run(1, 100, 10, 50)) == odds.simulated_run(
            1, 100, 10, 50)
        assert _plan.within(0.1, lambda: odds.simulated_distribution(0.01, 1000, 200, 1000)) is None
        assert _plan.within(1e300, lambda: 7) == 7  # beyond any timer: no alarm at all
        assert signal.getsignal(signal.SIGALRM) is mine
        assert signal.getitimer(signal.ITIMER_REAL) == (0.0, 0.0)
    finally:
        signal.signal(signal.SIGALRM, previous)
