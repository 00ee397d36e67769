# The chart module as a caller meets it: its names, its checks of the path and of the rows, and
# the chart's look: money on the axes, a point for each candidate (on a log axis where they
# are spread by factors), the legend of the final balances clear of the bars, and the base
# unit of the distribution in its panel's title.
import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import _engine, chart

matplotlib = pytest.importorskip("matplotlib")


@pytest.fixture
def drawn(monkeypatch):
    """The figures chart draws, as they stand when saved (drawn, so their layout is final)."""
    from matplotlib.figure import Figure

    figures = []
    real = Figure.savefig

    def savefig(figure, *args, **kwargs):
        result = real(figure, *args, **kwargs)
        figures.append(figure)
        return result

    monkeypatch.setattr(Figure, "savefig", savefig)
    return figures


def axes_by_title(figure):
    return {axis.get_title(): axis for axis in figure.axes}


def test_the_module_shows_only_its_own_names():
    assert dir(chart) == sorted(chart.__all__) == [
        "FLOOR_PERCENT", "FORMATS", "SOFTWARE", "check_target", "draw", "draw_plans", "draw_rows",
        "draw_series", "made_here"]
    for name in ("os", "struct", "tempfile", "zlib"):
        assert name not in chart.__all__


@pytest.mark.parametrize("call, error", [
    (lambda path: chart.draw(path, [], 100, 10, 50),
     "base_units is empty: the chart needs at least one base unit"),
    (lambda path: chart.draw_rows(path, [], 100, 10, 50),
     "rows is empty: the chart needs at least one base unit"),
])
def test_no_base_units_is_a_value_error_and_writes_nothing(tmp_path, call, error):
    with pytest.raises(ValueError) as raised:
        call(tmp_path / "c.png")
    assert str(raised.value) == error
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("as_path", [str, lambda path: path], ids=["str", "Path"])
def test_made_here_takes_a_str_or_a_path(tmp_path, as_path):
    target = tmp_path / "c.png"
    chart.draw(target, [1], 100, 10, 50)
    (tmp_path / "other.png").write_bytes(b"\x89PNG\r\n\x1a\nsomeone else's")
    assert chart.made_here(as_path(target)) is True
    assert chart.made_here(as_path(tmp_path / "other.png")) is False
    assert chart.made_here(as_path(tmp_path / "missing.png")) is False


def test_a_folder_that_cannot_be_written_is_refused_and_left_as_it_was(tmp_path):
    # /sys refuses new files even to the superuser, for whom permissions would not tell.
    assert chart.check_target("/sys/x.png") == (
        "/sys/x.png: the folder /sys cannot be written (Permission denied)")
    assert chart.check_target(tmp_path / "c.png") is None
    assert list(tmp_path.iterdir()) == []  # the probe of the folder is gone again


def test_a_failed_write_leaves_nothing_half_written(tmp_path, monkeypatch):
    from matplotlib.figure import Figure

    def savefig(figure, out, **kwargs):
        out.write(b"\x89PNG\r\n\x1a\npart of a chart")
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(Figure, "savefig", savefig)
    with pytest.raises(OSError):
        chart.draw(tmp_path / "c.png", [1, 2], 100, 10, 50)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("units, log", [
    ([0.1, 0.2, 0.5, 1, 2, 5, 10], True),  # spread by factors: crowded at 0.1 on a linear axis
    ([0.5, 1, 30], True),
    ([round(k / 10, 2) for k in range(1, 21)], False),  # evenly spaced: linear
    ([1, 2, 5], False),  # less than a decade
    ([2], False),
])
def test_each_candidate_is_a_point_on_an_axis_of_money(tmp_path, drawn, units, log):
    chart.draw(tmp_path / "c.png", units, 100, 40, 50, currency="EUR")
    (figure,) = drawn
    chance, result = figure.axes[:2]
    for axis in (chance, result):
        (points, *_) = [line for line in axis.lines if len(line.get_xdata()) == len(units)]
        assert points.get_linestyle() == "None" and points.get_marker() in ("o", "s")
        assert axis.get_xscale() == ("log" if log else "linear")
    assert result.get_xlabel() == "base unit (EUR)"
    assert result.get_ylabel() == "expected result per run (EUR)"
    if log:
        assert [tick.get_text() for tick in result.get_xticklabels()] == [f"{u:g}" for u in units]


def test_without_a_currency_the_axes_say_money(tmp_path, drawn):
    spread = odds.live_distribution(1, 100, 10, 50, la_partage=True)
    rows = [(u, odds.live_run(u, 100, 10, 50, la_partage=True)) for u in (0.5, 1, 2)]
    goals = [(g, 1, odds.live_run(1, 100, g, 50, la_partage=True).won, -1.0) for g in (5, 10)]
    chart.draw_rows(tmp_path / "c.png", rows, 100, 10, 50, table="la partage", goals=goals,
                    spread=spread, spread_base_unit=1)
    (figure,) = drawn
    labels = {axis.get_xlabel() for axis in figure.axes} | {axis.get_ylabel()
                                                           for axis in figure.axes}
    assert {"base unit (money)", "goal (money)", "final balance (money)",
            "expected result per session (money)"} <= labels


@pytest.mark.parametrize("live", [False, True], ids=["simulated", "live"])
def test_the_spread_panel_draws_the_goal_and_the_floor_where_the_run_has_them(tmp_path, drawn,
                                                                              live):
    # A float plan whose bounds are no two-decimal numbers: the session's target is
    # 100.1 + 0.1 = 100.19999999999999, its floor 100.1 - 0.12 = 99.97999999999999, which
    # rounding them again would move.
    plan = (0.01, 100.1, 0.1, 0.12)
    if live:
        spread = odds.live_distribution(*plan)
        rows = [(u, odds.live_run(u, *plan[1:])) for u in (0.01, 0.02)]
    else:
        spread = odds.simulated_distribution(*plan)
        rows = [(u, odds.simulated_run(u, *plan[1:])) for u in (0.01, 0.02)]
    chart.draw_rows(tmp_path / "c.png", rows, *plan[1:], spread=spread, spread_base_unit=0.01,
                    table="no la partage" if live else None)
    (figure,) = drawn
    balances = axes_by_title(figure)[f"what the {'session' if live else 'run'} ends with, "
                                     "base unit 0.01"]
    drawn_at = {line.get_label().split(" ")[0]: line.get_xdata()[0] for line in balances.lines}
    floor, target = (_engine.live_bounds if live else _engine.simulated_bounds)(*plan[1:])
    assert (drawn_at["loss"], drawn_at["goal"]) == (floor, target)
    assert target != round(target, 2) and floor != round(floor, 2)


@pytest.mark.parametrize("live", [False, True], ids=["simulated", "live"])
def test_the_spread_panel_names_its_base_unit_and_its_legend_covers_no_bar(tmp_path, drawn,
                                                                          live):
    # The plan of the report: 70 % of its sessions end at the goal, the tallest bar, whose top
    # lies where a legend placed "best" in the panel sat.
    plan = (1, 200, 20, 100)
    if live:
        spread = odds.live_distribution(*plan, la_partage=True)
        rows = [(u, odds.live_run(u, *plan[1:], la_partage=True)) for u in (0.5, 1, 2)]
    else:
        spread = odds.simulated_distribution(*plan)
        rows = [(u, odds.simulated_run(u, *plan[1:])) for u in (0.5, 1, 2)]
    chart.draw_rows(tmp_path / "c.png", rows, *plan[1:], spread=spread, spread_base_unit=1,
                    table="la partage" if live else None,
                    goals=[(20, 1, 0.7, -1.4), (30, 2, 0.6, -2.0)])
    (figure,) = drawn
    title = f"what the {'session' if live else 'run'} ends with, base unit 1.00"
    balances = axes_by_title(figure)[title]
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    canvas = FigureCanvasAgg(figure)
    canvas.draw()
    renderer = canvas.get_renderer()
    from matplotlib.transforms import Bbox

    legend = balances.get_legend().get_window_extent(renderer)
    # What shows of each bar: on a log axis a bar starts at 0, far below the panel, and one
    # below the axis's floor does not show at all.
    panel = balances.get_window_extent(renderer)
    shown = [Bbox.intersection(bar.get_window_extent(renderer), panel)
             for bar in balances.patches]
    bars = [bar for bar in shown if bar is not None]
    assert bars and not any(legend.overlaps(bar) for bar in bars)
