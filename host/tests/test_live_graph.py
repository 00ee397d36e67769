# Tests of the headless balance chart.
import subprocess
from pathlib import Path
import sys

import pytest

import Live_Graph

HOST = Path(__file__).resolve().parents[1]


def test_import_does_not_load_matplotlib():
    code = "import sys, Live_Graph; print('matplotlib' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], cwd=HOST, capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "False"


def test_update_graph_keeps_its_own_copy():
    spins, balances = [1, 2], [100, 101]
    graph = Live_Graph.LiveGraph("Wheel Pilot", "Amber Ladder", "icon.png", 100)
    graph.update_graph("Amber Ladder", spins, balances, 2)
    spins.append(3)
    balances[0] = 0
    assert (graph.spins, graph.balances, graph.next_stake) == ([1, 2], [100, 101], 2)


def test_run_writes_png_headless(clean_host, monkeypatch):
    pytest.importorskip("matplotlib")
    monkeypatch.setenv("AMBER_SHOW_WINDOW", "1")
    monkeypatch.delenv("DISPLAY", raising=False)
    monkeypatch.delenv("WAYLAND_DISPLAY", raising=False)
    graph = Live_Graph.LiveGraph("Wheel Pilot", "Amber Ladder", "icon.png", 100)
    graph.update_graph("Amber Ladder", list(range(1, 51)), [100 + (i % 7) - 3 for i in range(50)], 1)
    graph.keep_alive()
    path = graph.run()
    assert path == clean_host / Live_Graph.CHART_FILE
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert [p.name for p in clean_host.iterdir()] == [Live_Graph.CHART_FILE]
    from matplotlib.image import imread
    height, width = imread(path).shape[:2]
    assert (width, height) == (900, 500)


def test_chart_of_a_finished_session_says_so(clean_host):
    figure = pytest.importorskip("matplotlib.figure")
    graph = Live_Graph.LiveGraph("Live Stats", "Amber Ladder", "icon.png", 100)
    graph.update_graph("Amber Ladder", [0, 1, 2], [100, 101, 102], 1)
    # The close of a run hands over its last point with 0 where the next stake goes.
    graph.update_graph("Amber Ladder", [0, 1, 2, 2], [100, 101, 102, 102], 0)
    fig = figure.Figure()
    graph._draw(fig)
    title = fig.axes[0].get_title()
    assert title == "Live Stats - Amber Ladder: session finished after spin 2, balance 102"
    assert "next stake" not in title


@pytest.mark.parametrize("spins", [[0, 1], [0, 1, 2, 3]])
def test_spin_ticks_are_whole_numbers(spins):
    # A one-spin session spans 0 to 1: without an integer locator its ticks are 0.2, 0.4, ...
    figure = pytest.importorskip("matplotlib.figure")
    graph = Live_Graph.LiveGraph("Live Stats", "Amber Ladder", "icon.png", 100)
    graph.update_graph("Amber Ladder", spins, [100 + s for s in spins], 0)
    fig = figure.Figure()
    graph._draw(fig)
    ticks = [t for t in fig.axes[0].get_xticks() if spins[0] <= t <= spins[-1]]
    assert len(ticks) >= 2 and all(float(t).is_integer() for t in ticks)
