# The main job as a user meets it: the plan's checks and notes, the help, and an output folder
# that never loses a file the command did not write.
import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
SCRIPT = ROOT / "scripts" / "demo.py"
# A plan whose whole demonstration takes about a second.
SMALL = ["--base-unit", "0.1", "--balance", "10", "--goal", "0.2", "--max-loss", "5"]
MARKER = ".amber-demo-output.json"


def snapshot(folder):
    """Every file under folder with its content."""
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


def run_demo(*args):
    env = dict(os.environ, AMBER_DEMO_PROG="demo.sh")
    return subprocess.run([sys.executable, str(SCRIPT), *args], capture_output=True, text=True,
                          env=env, timeout=120)


@pytest.mark.parametrize("args, error", [
    (["--base-unit", "-1"], "argument --base-unit: must be more than 0, got -1"),
    (["--base-unit", "0"], "argument --base-unit: must be more than 0, got 0"),
    (["--balance", "-5"], "argument --balance: must be more than 0, got -5"),
    (["--max-loss", "0"], "argument --max-loss: must be more than 0, got 0"),
    (["--goal", "nan"], "argument --goal: 'nan' is not a finite number"),
    (["--base-unit", "inf"], "argument --base-unit: 'inf' is not a finite number"),
    (["--balance=-inf"], "argument --balance: '-inf' is not a finite number"),
    (["--balance", "-inf"], "argument --balance: '-inf' is not a finite number"),
    (["--base-unit", "-2e-1"], "argument --base-unit: must be more than 0, got -0.2"),
    (["--max-loss", "ten"], "argument --max-loss: 'ten' is not a number"),
    (["--base-unit", "0.004"], "argument --base-unit: 0.004 is a stake of 0 at two decimals"),
    (["--max-loss", "300"], "argument --max-loss: 300 is more than the balance 200"),
    (["--table", "Instant Roulette"],
     "argument --table: invalid choice: 'Instant Roulette' (choose from 'European Roulette', "
     "'Quick Spin Roulette', 'French Roulette', 'Velvet Room Roulette')"),
])
def test_a_bad_plan_value_is_one_line_and_status_2_before_anything_runs(
        demo, tmp_path, capsys, args, error):
    out = tmp_path / "out"
    with pytest.raises(SystemExit) as stop:
        demo.main([*args, "--out", str(out)])
    assert stop.value.code == 2
    captured = capsys.readouterr()
    assert captured.out == ""
    lines = captured.err.splitlines()
    assert lines[0].startswith("usage: ")
    (message,) = [line for line in lines if ": error: " in line]
    assert message.split(": error: ", 1)[1].startswith(error)
    assert not out.exists()


def test_every_bad_value_gets_its_own_line(demo, tmp_path, capsys):
    with pytest.raises(SystemExit) as stop:
        demo.main(["--balance", "-5", "--max-loss", "0", "--base-unit", "-1",
                   "--out", str(tmp_path / "out")])
    assert stop.value.code == 2
    errors = [line.split(": error: ", 1)[1] for line in capsys.readouterr().err.splitlines()
              if ": error: " in line]
    assert [e.split(":")[0] for e in errors] == [
        "argument --base-unit", "argument --balance", "argument --max-loss"]


@pytest.mark.parametrize("args, note", [
    (["--goal", "0"], "a goal of 0.00 is reached before the first spin: the estimate is 100%"),
    (["--goal", "-3"], "a goal of -3.00 is reached before the first spin"),
    (["--goal", "-1e3"], "a goal of -1000.00 is reached before the first spin"),
    (["--goal", "-0.125"], "a goal of -0.125 is reached before the first spin"),
    (["--base-unit", "50", "--max-loss", "40"],
     "the first stake 50.00 is more than the loss limit 40.00: no simulated run can bet"),
    (["--base-unit", "30"], "the base unit 30.00 is larger than the goal 20.00: one won stake"),
    (["--base-unit", "0.01", "--goal", "100"],
     "each simulated run needs at least 10000 won stakes of 0.01 to reach the goal: the "
     "10000 runs of the estimate take a while (Ctrl-C stops)"),
    (["--balance", "1e18", "--max-loss", "100"],
     "the balance 1000000000000000000.00 is so large that adding the goal 20.00 does not "
     "change it (an amount this large keeps about 16 significant digits, and a stake below "
     "the last of them is lost in the sum): the goal counts as reached before the first "
     "spin, so the estimate is 100% with no spin played, and the live session ends 'Won' "
     "without a bet"),
    (["--goal", "0.05"], "none of the candidates at 'European Roulette' fits"),
    (["--base-unit", "0.125"], "the base unit 0.125 is staked as 0.12 (two decimals)"),
    (["--balance", "200.005", "--goal", "20.125"],
     "the live session plays with two decimals (--balance 200.005 as 200.00, --goal 20.125 "
     "as 20.12)"),
])
def test_legal_but_surprising_values_run_with_a_note(demo, args, note):
    notes = demo.plan_notes(demo.build_parser().parse_args(demo.negative_amounts_joined(args)))
    assert any(line.startswith(note) for line in notes), notes


def test_the_default_plan_needs_no_note(demo):
    args = demo.build_parser().parse_args([])
    assert demo.plan_errors(args) == [] and demo.plan_notes(args) == []


def test_amounts_keep_whole_numbers_exact(demo):
    args = demo.build_parser().parse_args(["--base-unit", "2.0", "--goal", "1e2",
                                           "--balance", "150.5"])
    assert (args.base_unit, args.goal, args.balance) == (2, 100, 150.5)
    assert (type(args.base_unit), type(args.goal), type(args.balance)) == (int, int, float)


def test_help_gives_every_option_its_default_the_tables_and_what_each_amount_feeds(demo):
    parser = demo.build_parser()
    text = parser.format_help()
    flat = " ".join(text.split())
    for action in parser._actions:
        if action.dest != "help" and action.help != argparse.SUPPRESS:
            assert action.help.endswith("(default: %(default)s)"), action.dest
            assert f"(default: {action.default})" in flat, action.dest
    assert "for the success estimate only" in flat
    assert flat.count("for the estimate, the search and the live session") == 3
    assert "with the base unit the search chose (not --base-unit)" in flat
    for table in demo.TABLES:
        assert table in flat


class TestOutputFolder:
    OUTPUTS = ("history.csv", "ui/page.html")

    def stage_files(self, stage, files):
        for name, text in files.items():
            (stage / name).parent.mkdir(parents=True, exist_ok=True)
            (stage / name).write_text(text)

    def run(self, demo, path, files):
        folder = demo.OutputFolder(path, self.OUTPUTS)
        stage = folder.claim()
        try:
            self.stage_files(stage, files)
            return folder.publish()
        finally:
            folder.discard_stage()

    def test_a_second_run_replaces_only_its_own_files(self, demo, tmp_path):
        out = tmp_path / "out"
        self.run(demo, out, {"history.csv": "1", "ui/page.html": "p1", "outbox/a.eml": "m1"})
        (out / "notes.txt").write_text("the user's")
        (out / "ui" / "mine.css").write_text("the user's too")
        (out / "outbox" / "b.eml").write_text("the user's mail, at the name the run takes")
        placed = self.run(demo, out, {"history.csv": "2", "ui/page.html": "p2",
                                      "outbox/b.eml": "m2"})
        assert snapshot(out) == {
            demo.OutputFolder.MARKER: (out / demo.OutputFolder.MARKER).read_bytes(),
            "history.csv": b"2", "ui/page.html": b"p2", "ui/mine.css": b"the user's too",
            "notes.txt": b"the user's",
            "outbox/b.eml": b"the user's mail, at the name the run takes",
            "outbox/b-1.eml": b"m2"}
        assert placed["outbox/b.eml"] == out / "outbox" / "b-1.eml"
        marker = json.loads((out / demo.OutputFolder.MARKER).read_text())
        assert sorted(marker["files"]) == ["history.csv", "outbox/b-1.eml", "ui/page.html"]
        # The earlier run's mail went, and with it nothing else of the user's.
        assert not (out / "outbox" / "a.eml").exists()

    def test_a_folder_whose_own_files_went_empties_the_folders_it_made(self, demo, tmp_path):
        out = tmp_path / "out"
        self.run(demo, out, {"history.csv": "1", "outbox/a.eml": "m1"})
        self.run(demo, out, {"history.csv": "2"})
        assert sorted(p.name for p in out.iterdir()) == [demo.OutputFolder.MARKER,
                                                         "history.csv"]

    @pytest.mark.parametrize("earlier_output, prepare, reason", [
        (False, lambda out: (out / "photo.jpg").write_text("x"),
         "the folder holds files this command did not write"),
        (False, lambda out: out.rmdir() or out.write_text("x"), "not a folder"),
        (True, lambda out: (out / "history.csv").write_text("edited"),
         "history.csv changed since this command wrote it"),
        (True, lambda out: (out / "ui" / "page.html").unlink() or
         (out / "ui" / "page.html").mkdir(), "ui/page.html changed since"),
        (True, lambda out: (out / MARKER).write_text("{not json"), "cannot be read"),
        (True, lambda out: (out / MARKER).write_text('{"files": {"../elsewhere": []}}'),
         "'../elsewhere' lies outside the folder"),
    ])
    def test_refused_folders_keep_everything(self, demo, tmp_path, earlier_output, prepare,
                                             reason):
        out = tmp_path / "out"
        if earlier_output:
            self.run(demo, out, {"history.csv": "1", "ui/page.html": "p1"})
        else:
            out.mkdir()
        prepare(out)
        before = snapshot(out) if out.is_dir() else out.read_bytes()
        with pytest.raises(demo.Refused, match=reason):
            demo.OutputFolder(out, self.OUTPUTS).claim()
        assert (snapshot(out) if out.is_dir() else out.read_bytes()) == before

    def test_a_file_of_the_users_at_an_output_name_is_refused(self, demo, tmp_path):
        out = tmp_path / "out"
        self.run(demo, out, {"history.csv": "1"})
        (out / "ui").mkdir()
        (out / "ui" / "page.html").write_text("the user's page")
        with pytest.raises(demo.Refused, match="ui/page.html was not written by this command"):
            demo.OutputFolder(out, self.OUTPUTS).claim()
        assert (out / "ui" / "page.html").read_text() == "the user's page"

    def test_an_empty_folder_is_taken(self, demo, tmp_path):
        out = tmp_path / "out"
        out.mkdir()
        self.run(demo, out, {"history.csv": "1"})
        assert (out / "history.csv").read_text() == "1"


def test_the_whole_job_twice_keeps_the_users_file(tmp_path):
    out = tmp_path / "out"
    first = run_demo(*SMALL, "--goal", "0", "--out", str(out))
    assert first.returncode == 0, first.stderr
    assert "note: a goal of 0.00 is reached before the first spin" in first.stdout
    assert "100.0% of 10000 simulated runs reach the goal" in first.stdout
    assert "the live session ended 'Won'" in first.stdout
    (out / "my notes.txt").write_text("keep me")
    second = run_demo(*SMALL, "--out", str(out))
    assert second.returncode == 0, second.stderr
    assert (out / "my notes.txt").read_text() == "keep me"
    lines = (out / "balance_history.csv").read_text().splitlines()
    assert lines[0] == "spin,balance" and len(lines) > 2
    assert [line for line in second.stdout.splitlines() if "balance history" in line] == [
        f"   balance history ({len(lines) - 1} points): {out / 'balance_history.csv'}"]
    # One run's files: one record, one mail, and no staging folder left behind.
    assert len((out / "records.csv").read_text().splitlines()) == 2
    assert len(list((out / "outbox").iterdir())) == 1
    assert sorted(p.name for p in out.iterdir() if p.name.startswith(".")) == [MARKER]
    assert "+ <option value=\"Amber Ladder\">Amber Ladder</option>" in second.stdout


def test_the_job_shows_the_exact_odds_beside_the_estimate(tmp_path):
    import amber_ladder_odds as odds

    out = tmp_path / "out"
    done = run_demo(*SMALL, "--out", str(out))
    assert done.returncode == 0, done.stderr
    args = dict(zip(SMALL[::2], SMALL[1::2]))
    plan = [float(args.get(k, d)) for k, d in (("--base-unit", 1), ("--balance", 200),
                                               ("--goal", 20), ("--max-loss", 100))]
    plan = [int(x) if x.is_integer() else x for x in plan]
    exact = odds.simulated_run(*plan)
    low, high = odds.estimate_band(exact.success)
    assert (f"   exact chance {exact.success * 100:.4f}%: an estimate of 10000 runs falls in "
            f"{low:.2f}% to {high:.2f}% in 95% of calls") in done.stdout
    assert "   exact odds of such a session: Won " in done.stdout
    candidates = [0.1, 0.2, 0.5, 1, 2]  # the stand-in's for its European table
    best, _ = odds.best_base_unit(candidates, *plan[1:])
    picks = odds.search_pick_odds(candidates, *plan[1:])
    assert (f"   the search returns the exact best, {best}, with "
            f"{picks[candidates.index(best)] * 100:.1f} % (its 10000-run estimates vary from "
            "call to call)") in done.stdout.splitlines()
    assert (out / "odds_chart.png").read_bytes().startswith(b"\x89PNG")
    (played,) = [line.split("with base unit ")[1].split(",")[0]
                 for line in done.stdout.splitlines() if line.startswith("== Live session")]
    start = odds.live_run(float(played), *plan[1:], table_maximum=2000).won
    # The session's money and time, before it is played: at the default 40 s a spin.
    from amber_ladder_odds._plan import duration

    spread = odds.live_distribution(float(played), *plan[1:], table_maximum=2000)
    lines = done.stdout.splitlines()
    at = lines.index("   in money and time, before it is played:")
    assert lines[at + 1] == f"     ends at the goal, with 10.20: {spread.won * 100:.2f} %"
    median, p90, p99 = (spread.spins.quantile(q) for q in (0.5, 0.9, 0.99))
    assert (f"     decided spins at 40 s each: half end within {median} ({duration(median, 40)}), "
            f"90 % within {p90} ({duration(p90, 40)}), 99 % within {p99} "
            f"({duration(p99, 40)})") in lines[at:]
    assert (f'   the chance of "Won" went from {start * 100:.2f}% at the start to '
            in done.stdout)


def test_figures_that_take_too_long_are_left_out_and_the_session_still_plays(tmp_path):
    done = run_demo(*SMALL, "--out", str(tmp_path / "out"), "--spread-seconds", "1e-6")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert ("   money and time: left out, the exact distributions of this plan take more than "
            "1e-06 s (--spread-seconds S waits longer)") in lines
    assert ('   the chance of "Won" after each spin: left out, it takes more than 1e-06 s for '
            "this plan (--spread-seconds S waits longer): the balance chart shows none") in lines
    assert "   in money and time, before it is played:" not in lines
    assert lines[-1].startswith("== Done: the live session ended ")
    assert (tmp_path / "out" / "balance_chart.png").read_bytes().startswith(b"\x89PNG")


def test_a_folder_of_someone_elses_is_refused_with_one_line(tmp_path):
    out = tmp_path / "theirs"
    out.mkdir()
    (out / "thesis.tex").write_text("years of work")
    done = run_demo(*SMALL, "--out", str(out))
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.splitlines()[-1] == (
        f"demo.sh: error: --out {out}: the folder holds files this command did not write; "
        "give a new or empty folder, or one this command wrote before")
    assert snapshot(out) == {"thesis.tex": b"years of work"}


@pytest.mark.parametrize("unit, picks, lines", [
    (0.2, [0.148, 0.852, 0.0], ["the search returns the exact best, 0.2, with 85.2 % (its "
                                "10000-run estimates vary from call to call)",
                                "otherwise it returns 0.1 14.8 %"]),
    (0.1, [0.148, 0.852, 0.0], ["the search returns the exact best, 0.2, with 85.2 % (its "
                                "10000-run estimates vary from call to call)",
                                "otherwise it returns 0.1 14.8 %",
                                "this search returned 0.1, not the exact best 0.2: its estimates "
                                "picked a candidate of lower exact chance (it does so with "
                                "14.8 %)"]),
    (0.2, [0.1, 0.8998, 0.0002], ["the search returns the exact best, 0.2, with 90.0 % (its "
                                  "10000-run estimates vary from call to call)",
                                  "otherwise it returns 0.1 10.0 %, 0.5 under 0.1 %"]),
    (0.2, [0.0, 1.0, 0.0], ["the search returns the exact best, 0.2, with 100.0 % (its "
                            "10000-run estimates vary from call to call)"]),
])
def test_the_search_pick_odds_say_how_often_the_search_is_right(demo, unit, picks, lines):
    assert demo.pick_lines([0.1, 0.2, 0.5], unit, 0.2, picks) == lines


@pytest.mark.parametrize("table, option, numbers, states", [
    # Lost (black), sitting out through another loss, its chance comes up while it sits out
    # (up a rung), then the doubled stake wins.
    ("European Roulette", "red", [2, 4, 1, 3],
     [(10, 0, False, None), (9, 0, True, 1), (9, 0, True, 1), (9, 1, False, 1),
      (11, 0, False, 2)]),
    # A zero at a la partage table gives half the stake back; waiting, it gives nothing.
    ("French Roulette", "low", [0, 0, 5, 20],
     [(10, 0, False, None), (9.5, 0, True, 1), (9.5, 0, True, 1), (9.5, 1, False, 1),
      (7.5, 1, True, 2)]),
    ("European Roulette", "even", [0, 2],
     [(10, 0, False, None), (9, 0, True, 1), (9, 1, False, 1)]),
])
def test_the_sessions_states_are_replayed_from_its_numbers(demo, table, option, numbers,
                                                            states):
    args = demo.build_parser().parse_args(["--balance", "10", "--max-loss", "5", "--goal", "3",
                                           "--table", table, "--option", option])
    assert demo.replay_states(args, 1, numbers) == states


def test_the_chance_of_won_follows_the_played_session(demo):
    import amber_ladder_odds as odds

    args = demo.build_parser().parse_args(["--balance", "10", "--max-loss", "5", "--goal", "3"])
    numbers, balances = [2, 1, 1], [10, 9, 9, 11]
    chances = demo.won_chances(args, 1, numbers, balances, "Table Limit")
    states = demo.replay_states(args, 1, numbers)
    assert chances[:3] == [odds.live_run(1, 10, 3, 5, table_maximum=2000, state=s).won
                           for s in states[:3]]
    assert chances[0] == odds.live_run(1, 10, 3, 5, table_maximum=2000).won
    assert chances[3] == 0.0  # ended, not "Won"
    # A replay whose balances stray from the recorded ones is not drawn.
    assert demo.won_chances(args, 1, numbers, [10, 9, 9, 11.01], "Won") is None


def test_the_job_says_what_its_plan_does_beyond_one_session(tmp_path):
    import math

    import amber_ladder_odds as odds
    from amber_ladder_odds import chart

    out = tmp_path / "out"
    done = run_demo(*SMALL, "--out", str(out))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    (played,) = [line.split("with base unit ")[1].split(",")[0]
                 for line in lines if line.startswith("== Live session")]
    unit = float(played)
    plan, table = (unit, 10, 0.2, 5), {"table_maximum": 2000}
    at = lines.index(f"== Beyond one session: base unit {unit:.2f} at 'European Roulette', "
                     "balance 10.00, goal 0.20, loss limit 5.00")
    session = odds.live_distribution(*plan, **table)
    live = odds.live_run(*plan, **table)
    hours = live.expected_spins * 40 / 3600
    lost_an_hour = -(live.expected_final_balance - 10) / hours
    flat = odds.flat_run(*plan)
    series = odds.series_distribution(*plan, 30, **table)
    pairs = list(zip(series.total.exact_values(), series.total.probabilities.tolist()))
    ahead = math.fsum(p for v, p in pairs if v > 0)
    median, worst = series.total.quantile(0.5), series.total.quantile(0.1)
    behind = odds.series_distribution(*plan, 30, bankroll=50, **table)
    needed = odds.needed_max_loss(unit, 10, 0.2, 0.9, **table)
    assert lines[at + 1:at + 7] == [
        f'   the chance of "Won" within an hour: {session.won_within(90) * 100:.2f} % (the 90 '
        f"decided spins of an hour at 40 s each), of the {session.won * 100:.2f} % of sessions "
        "won at all",
        f"   a session stakes {live.expected_staked:.2f} in all on average; at 40 s a spin, one "
        f"session after another, that is {live.expected_staked / hours:.2f} staked and a loss of "
        f"{lost_an_hour:.2f} an hour",
        f"   betting the base unit {unit:.2f} on every spin instead, to the same goal and loss "
        f'limit: "Won" {flat.won * 100:.2f} %, a loss of '
        f"{10 - flat.expected_final_balance:.2f} a session on average, "
        f"{flat.expected_staked:.2f} staked",
        f"   30 sessions in a row, each from 10.00 (winnings put aside and losses topped up "
        f"between them): ahead after them {ahead * 100:.2f} %, the median total is a loss of "
        f"{-median:.2f}, one in ten end with a loss of {-worst:.2f} or more",
        "   with 50.00 behind them (10 loss limits; a session is played only while that, with "
        "the results so far, still holds the loss limit 5.00), the money runs out before the "
        f"30th session {behind.ruined * 100:.2f} % of the time",
        f'   the loss limit for a 90 % chance of "Won": {needed:.2f}',
    ]
    # The best plans of the table's five candidates, 20 goals and 20 loss limits: the
    # frontier's first plan first, beside its flat baseline.
    goals = [round(0.2 * k / 4, 2) for k in range(1, 21)]
    losses = [round(10 * k / 20, 2) for k in range(1, 21)]
    frontier = [p for p in odds.best_plans(10, [0.1, 0.2, 0.5, 1, 2], goals, losses, **table)
                if p.won > 0]
    assert lines[at + 7].startswith(
        "   the best plans for a balance of 10.00 among the table's 5 base units, 20 goals from "
        f"0.05 to 1.00 and 20 loss limits from 0.50 to 10.00: the {len(frontier)} of the 2000 "
        'that no other beats on both the chance of "Won" and the expected result')
    best = frontier[0]
    best_flat = odds.flat_run(best.base_unit, 10, best.goal, best.max_loss)
    assert lines[at + 8].startswith(
        f"     base unit {best.base_unit:.2f}, goal {best.goal:.2f}, loss limit "
        f"{best.max_loss:.2f}")
    assert lines[at + 8].endswith(
        f'"Won" {best.won * 100:.2f} %, a loss of {-best.expected_result:.2f} a session on '
        f'average; flat: "Won" {best_flat.won * 100:.2f} %, a loss of '
        f"{10 - best_flat.expected_final_balance:.2f}")
    for name in ("sessions_chart.png", "best_plans_chart.png"):
        assert chart.made_here(out / name)
        assert f"{out / name}" in done.stdout
    marker = json.loads((out / MARKER).read_text())
    assert {"sessions_chart.png", "best_plans_chart.png"} <= set(marker["files"])


@pytest.mark.parametrize("frontier, lines", [
    # Plans of one base unit equal on both counts: one line, saying what the others hold.
    ([(1, 5, 70, 0.9, -0.8), (1, 5, 80, 0.9, -0.8), (1, 10, 90, 0.9, -0.8), (2, 5, 70, 0.9, -0.8),
      (1, 5, 60, 0.8, -0.7)],
     [[(1, 5, 70), " (and 2 more of the same odds, with goals up to 10.00 and loss limits up "
                   "to 90.00)"],
      [(2, 5, 70), ""], [(1, 5, 60), ""]]),
    ([(1, 5, 70, 0.9, -0.8), (1, 5, 80, 0.9, -0.8)],
     [[(1, 5, 70), " (and 1 more of the same odds, with loss limits up to 80.00)"]]),
])
def test_alike_plans_share_a_line(demo, frontier, lines):
    plans = [odds_plan(*row) for row in frontier]
    runs = demo.alike(plans)
    assert [[(run[0].base_unit, run[0].goal, run[0].max_loss), demo.alike_words(run)]
            for run in runs] == lines


def odds_plan(base_unit, goal, max_loss, won, result):
    import amber_ladder_odds as odds

    return odds.PlanOdds(base_unit, goal, max_loss, won, result, 10.0, 20.0)
