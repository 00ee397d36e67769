# The odds command: its table agrees with the functions, bad values are refused as argparse
# refuses, and its chart never replaces a file it did not draw.
import subprocess
import sys

import pytest

import amber_ladder_odds as odds


def run(*args):
    return subprocess.run([sys.executable, "-m", "amber_ladder_odds", *args],
                          capture_output=True, text=True)


def test_table_shows_both_runs_the_band_and_the_signed_result():
    done = run("--base-unit", "0.5", "--initial-balance", "100", "--goal", "5", "--max-loss",
               "20", "--table-maximum", "8", "--la-partage", "--candidates", "0.5,1,2")
    assert done.returncode == 0, done.stderr
    sim = odds.simulated_run(0.5, 100, 5, 20)
    live = odds.live_run(0.5, 100, 5, 20, table_maximum=8, la_partage=True)
    low, high = odds.estimate_band(sim.success)
    best, found = odds.best_base_unit([0.5, 1, 2], 100, 5, 20)
    lines = done.stdout.splitlines()
    assert f'  chance of "yes"                {sim.success * 100:10.4f} %' in lines
    assert f"{low:.2f} % to {high:.2f} %" in done.stdout
    assert f"  Table Limit                    {live.table_limit * 100:10.4f} %" in lines
    result = live.expected_final_balance - 100
    assert (f"  expected result per session    {result:+10.4f}   "
            f"{'a loss' if result < 0 else 'a gain'}") in lines
    assert f"Best base unit among 3: {best} " in done.stdout


@pytest.mark.parametrize("args, text", [
    (("--goal", "abc"), "argument --goal: not a number: 'abc'"),
    (("--max-loss", "nan"), "max_loss must be a number"),
    (("--base-unit", "0.001"), "gives a stake of 0.0 at two decimals"),
    (("--range", "3:1:1"), "not an increasing range"),
])
def test_bad_values_exit_2_with_one_line(args, text):
    done = run(*args)
    assert done.returncode == 2 and done.stdout == ""
    assert text in done.stderr.splitlines()[-1]


def test_chart_is_drawn_and_redrawn_but_never_over_a_users_file(tmp_path):
    pytest.importorskip("matplotlib")
    chart = tmp_path / "odds.png"
    for _ in range(2):  # the second run replaces its own chart
        done = run("--range", "0.5:2:0.5", "--chart", str(chart))
        assert done.returncode == 0, done.stderr
        assert chart.read_bytes().startswith(b"\x89PNG") and "Chart of 4 base units" in done.stdout
    mine = tmp_path / "mine.png"
    mine.write_bytes(b"\x89PNG\r\n\x1a\nnot a chart of ours")
    done = run("--chart", str(mine))
    assert done.returncode == 2 and "exists and is not a chart drawn here" in done.stderr
    assert mine.read_bytes() == b"\x89PNG\r\n\x1a\nnot a chart of ours"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["mine.png", "odds.png"]
