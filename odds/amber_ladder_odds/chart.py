"""The odds charts, as PNG, PDF or SVG: chance and expected result of a run by base unit; the
total of many sessions in a row; the best plans of a grid beside the flat baseline."""

from __future__ import annotations

import math
import os
import struct
import tempfile
import zlib
from collections.abc import Sequence
from pathlib import Path

from . import (
    Amount,
    _engine,
    FlatRunOdds,
    LiveRunOdds,
    PlanOdds,
    RunDistribution,
    SeriesDistribution,
    SessionDistribution,
    SimulatedRunOdds,
    simulated_run,
)
from ._plan import cash as _cash
from ._plan import cents as _cents
from ._plan import listed as _listed

__all__ = ["FLOOR_PERCENT", "FORMATS", "SOFTWARE", "check_target", "draw", "draw_plans",
           "draw_rows", "draw_series", "made_here"]

SOFTWARE = "amber_ladder_odds chart"
#: The lowest chance, in percent, the final-balance bars show (one in a million).
FLOOR_PERCENT = 1e-4
#: The formats written, by suffix; each carries SOFTWARE where its metadata can hold it.
FORMATS = {".png": "png", ".pdf": "pdf", ".svg": "svg"}


def _png_made_here(data: bytes) -> bool:
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return False
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"tEXt" and body == b"Software\x00" + SOFTWARE.encode():
            return True
        if kind == b"zTXt" and body.startswith(b"Software\x00\x00"):
            try:
                if zlib.decompress(body[10:]) == SOFTWARE.encode():
                    return True
            except zlib.error:
                return False
        if kind == b"IEND":
            break
        at += 12 + length
    return False


def made_here(path: str | os.PathLike[str]) -> bool:
    """Whether the file at ``path`` is a chart this module drew: its PNG Software text, its
    PDF Creator or its SVG creator says so."""
    try:
        data = Path(path).read_bytes()
    except OSError:
        return False
    if data.startswith(b"%PDF-"):
        return f"/Creator ({SOFTWARE})".encode() in data
    if data.startswith(b"<?xml"):
        return (f"<dc:creator>\n     <cc:Agent>\n      <dc:title>{SOFTWARE}</dc:title>".encode()
                in data)
    return _png_made_here(data)


def check_target(path: str | os.PathLike[str]) -> str | None:
    """Why the chart cannot be written at ``path``, or None: a suffix other than .png, .pdf
    or .svg, a folder that does not exist or cannot be written, a file this module did not
    draw, no matplotlib.

    Whether the folder can be written is asked of the folder itself: a file of this module's
    own is made there and removed at once (permissions alone do not tell, on a read-only
    system or for the superuser)."""
    target = Path(path)
    if target.suffix.lower() not in FORMATS:
        return (f"{target}: the chart is written as .png, .pdf or .svg, not "
                f"{target.suffix or 'a name without a suffix'}")
    folder = target.parent
    if not folder.is_dir():
        return f"{target}: the folder {folder} does not exist"
    if target.is_dir():
        return f"{target}: is a folder"
    if target.exists() and not made_here(target):
        return f"{target} exists and is not a chart drawn here; choose a new name"
    try:
        handle, probe = tempfile.mkstemp(prefix=f".{target.name}.", suffix=".tmp", dir=folder)
    except OSError as error:
        return f"{target}: the folder {folder} cannot be written ({error.strerror or error})"
    os.close(handle)
    os.unlink(probe)
    try:
        import matplotlib  # noqa: F401
    except ModuleNotFoundError:
        return "the chart needs matplotlib; install the 'chart' extra"
    return None


def _money(label: str, currency: str | None) -> str:
    """An axis label of money, naming the currency (or saying it is money)."""
    return f"{label} ({currency or 'money'})"


def _base_unit_axis(axis, units: Sequence[float]) -> None:
    """A log axis for candidates spread by factors (0.1, 0.2, 0.5, 1, 2, ...: at least a
    decade, their gaps growing tenfold), which a linear one would crowd at its low end; the
    ticks then read as plain amounts."""
    ordered = sorted(set(units))
    gaps = [b - a for a, b in zip(ordered, ordered[1:])]
    if not gaps or ordered[0] <= 0 or ordered[-1] / ordered[0] < 10 or max(gaps) < 10 * min(gaps):
        return
    from matplotlib.ticker import FixedLocator, FuncFormatter, NullLocator

    axis.set_xscale("log")
    axis.xaxis.set_major_locator(FixedLocator(ordered) if len(ordered) <= 12 else
                                 axis.xaxis.get_major_locator())
    if len(ordered) <= 12:
        axis.xaxis.set_minor_locator(NullLocator())
    axis.xaxis.set_major_formatter(FuncFormatter(lambda x, _: f"{x:g}"))


def _target(path: str | os.PathLike[str]) -> tuple[Path, str]:
    """The chart's path and format, or the error: a suffix of no format (ValueError), a file
    this module did not draw (FileExistsError)."""
    target = Path(path)
    kind = FORMATS.get(target.suffix.lower())
    if kind is None:
        raise ValueError(check_target(target))
    if target.exists() and not made_here(target):
        raise FileExistsError(f"{target} exists and is not a chart drawn here; choose a new name")
    return target, kind


def _save(figure, target: Path, kind: str) -> None:
    """Writes the figure whole beside ``target`` and then moves it into place, so that a
    failure leaves nothing half-written; the file carries SOFTWARE."""
    folder = target.parent if str(target.parent) else Path(".")
    handle, temporary = tempfile.mkstemp(prefix=f".{target.name}.", suffix=".tmp", dir=folder)
    try:
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)
        with os.fdopen(handle, "wb") as out:
            key = "Software" if kind == "png" else "Creator"
            figure.savefig(out, format=kind, metadata={key: SOFTWARE})
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def _new_figure(**kwargs):
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure

    return Figure(dpi=100, **kwargs)


def _draw_alone(path: str | os.PathLike[str], size: tuple[float, float], draw) -> None:
    """A chart of one panel into ``path`` (checked before anything is drawn), a figure of
    ``size`` inches: ``draw(figure)`` draws the panel and gives its axis and title, which is
    set at the charts' size; written as :func:`draw_rows` writes."""
    target, kind = _target(path)
    figure = _new_figure(figsize=size)
    axis, title = draw(figure)
    axis.set_title(title, fontsize="medium")
    figure.tight_layout()
    _save(figure, target, kind)


def draw_rows(
    path: str | os.PathLike[str],
    rows: Sequence[tuple[Amount, SimulatedRunOdds | LiveRunOdds]],
    initial_balance: Amount,
    goal: Amount,
    max_loss: Amount,
    *,
    table: str | None = None,
    goals: Sequence[tuple[Amount, Amount, float, float | None]] | None = None,
    spread: RunDistribution | SessionDistribution | None = None,
    spread_base_unit: Amount | None = None,
    series: SeriesDistribution | None = None,
    sessions: int | None = None,
    bankroll: Amount | None = None,
    plans: Sequence[PlanOdds] | None = None,
    flats: Sequence[FlatRunOdds | None] | None = None,
    currency: str | None = None,
) -> None:
    """Draws each base unit's chance and expected result from its odds into ``path`` (its
    suffix names the format): the simulated run's chance of "yes" and result per run, or,
    with live odds, the live session's chance of "Won" and result per session at ``table``
    (its maximum and la partage, in words, for the title).

    With ``goals``, rows of (goal, best base unit, its chance 0 to 1, its expected result or
    None when no base unit fits), a second column draws the best chance and its expected
    result by goal, ranked as the base units are.

    With ``spread``, the distributions of the plan's run (simulated, or live with live odds),
    a row beneath draws its final balances as bars (the start, the goal and the loss floor
    marked; a log scale, since the goal holds most of the chance) and the cdf of its spins
    (the median, 90th and 99th percentile marked); ``spread_base_unit`` is the base unit it
    was computed for, named in its title.

    With ``series``, the SeriesDistribution of ``sessions`` live sessions of that plan in a row
    (``bankroll`` behind them, or None), and with ``plans``, the best plans of a grid (from
    :func:`best_plans`, ``flats`` their flat baselines), a last row draws them as
    :func:`draw_series` and :func:`draw_plans` do.

    Each candidate is a point of its own, on a log axis where the candidates are spread by
    factors; the amounts are labelled in ``currency`` (or as money).

    The file is written whole beside its final name and then moved into place, and a file
    that this function did not draw is never replaced: FileExistsError. No rows: ValueError.
    """
    if not rows:
        raise ValueError("rows is empty: the chart needs at least one base unit")
    if series is not None and sessions is None:
        raise ValueError("series needs sessions: the number of sessions it sums")
    target, kind = _target(path)
    live = isinstance(rows[0][1], LiveRunOdds)
    units = [float(unit) for unit, _ in rows]
    if live:
        chances = [odds.won * 100 for _, odds in rows]  # type: ignore[union-attr]
        results = [odds.expected_final_balance - round(initial_balance, 2) for _, odds in rows]
        chance_label = 'chance of "Won" (%)'
        result_label = _money("expected result per session", currency)
        what = 'live session, ranked by its chance of "Won"'
        plan = (f"{table}; balance {_cash(initial_balance)}, goal {_cash(goal)}, loss limit "
                f"{_cash(max_loss)}")
    else:
        chances = [odds.success * 100 for _, odds in rows]  # type: ignore[union-attr]
        results = [odds.expected_final_balance - initial_balance for _, odds in rows]
        chance_label = 'chance of "yes" (%)'
        result_label = _money("expected result per run", currency)
        what = 'simulated run, ranked by its chance of "yes"'
        plan = (f"balance {_cash(initial_balance)}, goal {_cash(goal)}, loss limit "
                f"{_cash(max_loss)}")
    # Two panels over one base-unit axis: the result's zero line lies in its own panel, where
    # it cannot read as a level of the chance.
    last = series is not None or bool(plans)
    wide = bool(goals) or spread is not None or last
    heights = [3, 2] + [3] * ((spread is not None) + last)
    figure = _new_figure(figsize=(14 if wide else 8, 6 + 4 * (len(heights) - 2)))
    grid = figure.add_gridspec(len(heights), 2 if wide else 1, height_ratios=heights)
    # The base-unit panels take the left column beside the goals, else the whole width.
    across = slice(0, 1) if goals else slice(None)
    chance_axis = figure.add_subplot(grid[0, across])
    result_axis = figure.add_subplot(grid[1, across], sharex=chance_axis)
    chance_axis.tick_params(labelbottom=False)
    panels = [chance_axis, result_axis]
    # Each candidate is computed on its own: points, not a line that would read as the
    # chances between them.
    chance_axis.plot(units, chances, "o", color="tab:orange", label=chance_label, clip_on=False)
    best = chances.index(max(chances))
    chance_axis.plot([units[best]], [chances[best]], "*", color="black", markersize=12, clip_on=False,
                     label=f"best: base unit {_cash(rows[best][0])}")
    chance_axis.set_ylabel(chance_label)
    # A chance lies within 0 to 100 %: the axis never shows more (or less) around its points.
    margin = (max(chances) - min(chances)) * 0.08 or 1.0
    chance_axis.set_ylim(max(min(chances) - margin, 0.0), min(max(chances) + margin, 100.0))
    result_axis.plot(units, results, "s", color="tab:blue", label=result_label)
    result_axis.axhline(0, color="grey", linestyle=":", linewidth=1, label="no gain, no loss")
    result_axis.set_ylabel(result_label)
    result_axis.set_xlabel(_money("base unit", currency))
    _base_unit_axis(result_axis, units)
    if goals:
        goal_chance = figure.add_subplot(grid[0, 1])
        goal_result = figure.add_subplot(grid[1, 1], sharex=goal_chance)
        goal_chance.tick_params(labelbottom=False)
        _draw_goals(goal_chance, goal_result, goals, chance_label, result_label, currency)
        panels += [goal_chance, goal_result]
    if spread is not None:
        start = round(initial_balance, 2) if live else initial_balance
        balances, spins = figure.add_subplot(grid[2, 0]), figure.add_subplot(grid[2, 1])
        _draw_spread(balances, spins, spread, start, goal, max_loss, live, spread_base_unit,
                     currency)
        panels += [spins]
    if last:
        both = series is not None and bool(plans)
        if series is not None:
            axis = figure.add_subplot(grid[-1, 0] if both else grid[-1, :])
            _draw_series(axis, series, sessions, bankroll, currency)
            axis.set_title(_series_title(series, sessions, None, initial_balance, None, None,
                                         bankroll), fontsize="medium")
        if plans:
            axis, names = _plans_axes(figure, grid[-1, 1] if both else grid[-1, :])
            _draw_plans(axis, names, plans, flats, initial_balance, currency)
            axis.set_title(f"the best plans for {_cash(initial_balance)}, beside the flat "
                           "baseline", fontsize="medium")
    for axis in panels:
        axis.grid(True, alpha=0.3)
        axis.legend(loc="best", fontsize="small")
    if wide:
        chance_axis.set_title(f"by base unit, goal {_cash(goal)}", fontsize="medium")
        if goals:
            goal_chance.set_title("by goal: the best base unit of those on the left",
                                  fontsize="medium")
        figure.suptitle(f"Amber Ladder: exact odds of a {what}\n{plan}", fontsize="medium")
    else:
        chance_axis.set_title(f"Amber Ladder: exact odds of a {what}\n{plan}",
                              fontsize="medium")
    figure.tight_layout()
    _save(figure, target, kind)


def _draw_goals(chance_axis, result_axis, goals, chance_label, result_label,
                currency) -> None:
    """The frontier: each goal's best chance (its base unit beside the point) and result."""
    fitting = [row for row in goals if row[3] is not None]
    xs = [float(goal) for goal, *_ in fitting]
    chances = [chance * 100 for _, _, chance, _ in fitting]
    chance_axis.plot(xs, chances, "o", color="tab:green", clip_on=False,
                     label=f"best {chance_label}, its base unit above")
    # The best base unit changes along the goals: each point names its own.
    for x, y, (_, unit, _, _) in zip(xs, chances, fitting):
        chance_axis.annotate(_cash(unit), (x, y), textcoords="offset points", xytext=(0, 6),
                             ha="center", fontsize="x-small")
    chance_axis.set_ylim(0.0, 100.0)
    chance_axis.set_ylabel(chance_label)
    result_axis.plot(xs, [row[3] for row in fitting], "s", color="tab:purple",
                     label=f"its {result_label}")
    result_axis.axhline(0, color="grey", linestyle=":", linewidth=1, label="no gain, no loss")
    result_axis.set_ylabel(result_label)
    result_axis.set_xlabel(_money("goal", currency))


def _draw_spread(balance_axis, spin_axis, spread, start, goal, max_loss, live, base_unit,
                 currency) -> None:
    """The plan's final balances as bars and the cdf of its spins."""
    final = spread.final_balance
    values = [float(v) for v in _listed(final.values)]
    chances = [p * 100 for p in _listed(final.probabilities)]
    if len(values) > 80:  # too many to tell apart: summed into 80 bins over the range
        low, high = values[0], values[-1]
        width = (high - low) / 80 or 1.0
        sums: dict[int, float] = {}
        for value, chance in zip(values, chances):
            index = min(int((value - low) / width), 79)
            sums[index] = sums.get(index, 0.0) + chance
        values = [low + (i + 0.5) * width for i in sorted(sums)]
        chances = [sums[i] for i in sorted(sums)]
    else:
        gaps = [b - a for a, b in zip(values, values[1:])]
        width = min(gaps) if gaps else 1.0
    balance_axis.bar(values, chances, width=width * 0.8, color="tab:orange",
                     label="chance of ending with this balance (%)")
    balance_axis.set_yscale("log")
    # The axis starts below the smallest bar, but no lower than one in a million: a chance
    # of 1e-10 % drawn as tall as one of 1 % would read as a real risk.
    smallest = min((c for c in chances if c > 0), default=1.0)
    balance_axis.set_ylim(bottom=max(smallest / 2, FLOOR_PERCENT))
    # The lines where the engine's run has them: the live session's from its rounded amounts.
    floor, target = (_engine.live_bounds if live else _engine.simulated_bounds)(
        start, goal, max_loss)
    for x, style, colour, label in (
        (start, "--", "#555555", f"start {_cash(start)}"),
        (target, ":", "tab:green", f"goal {_cash(target)}"),
        (floor, ":", "tab:red", f"loss floor {_cash(floor)}"),
    ):
        balance_axis.axvline(float(x), linestyle=style, color=colour, linewidth=1.2, label=label)
    balance_axis.set_xlabel(_money("final balance", currency))
    balance_axis.set_ylabel(f"chance (%, log scale from {FLOOR_PERCENT:g})")
    title = "what the " + ("session" if live else "run") + " ends with"
    if base_unit is not None:
        title += f", base unit {_cash(base_unit)}"
    balance_axis.set_title(title, fontsize="medium")
    # Below the panel: the bars reach its top at the goal, and anywhere else a legend may sit.
    balance_axis.grid(True, alpha=0.3)
    balance_axis.legend(loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=2,
                        fontsize="small")
    counts = _listed(spread.spins.values)
    cumulative, held = [], 0.0
    for chance in _listed(spread.spins.probabilities):
        held += chance
        cumulative.append(held * 100)
    spin_axis.step(counts, cumulative, where="post", color="tab:blue",
                   label="chance of ending within this many spins (%)")
    for q in (0.5, 0.9, 0.99):
        at = spread.spins.quantile(q)
        if at is not None:
            spin_axis.plot([at], [q * 100], "o", color="black", markersize=4)
            spin_axis.annotate(f"{q * 100:g} %: {at}", (at, q * 100), textcoords="offset points",
                               xytext=(6, -10), fontsize="x-small")
    # The longest listed sessions hold a vanishing chance: the axis ends where 99.99 % have.
    last = spread.spins.quantile(0.9999) or counts[-1]
    spin_axis.set_xlim(counts[0], max(last, counts[0] + 1))
    spin_axis.set_ylim(0, 100)
    spin_axis.set_xlabel("decided spins" if live else "spins")
    spin_axis.set_ylabel("chance (%)")
    spin_axis.set_title("how long it lasts", fontsize="medium")


#: The most points of the best plans named beside their panel.
_MOST_NAMED = 30
#: Above this many totals a series' bars are summed into bins (the totals of an int plan are
#: one apart, each too thin to see).
_MOST_BARS = 60


def _round_width(least: float) -> float:
    """The smallest width of 1, 2 or 5 times a power of ten that is at least ``least``."""
    power = 10.0 ** math.floor(math.log10(least))
    return next(step * power for step in (1, 2, 5, 10) if step * power >= least)


def _series_bars(values: list[float], chances: list[float],
                 shown: float) -> tuple[list, list, float]:
    """The totals as bars (centres, heights, width): each total its own where there are few,
    else summed into bins of a round width (about _MOST_BARS over the ``shown`` span) whose
    edges fall on multiples of it, 0 among them, so that every bar lies wholly ahead (above 0)
    or wholly not."""
    if len(values) <= _MOST_BARS:
        gaps = [b - a for a, b in zip(values, values[1:])]
        return values, chances, min(gaps) if gaps else 1.0
    width = _round_width((shown or values[-1] - values[0]) / _MOST_BARS)
    sums: dict[int, float] = {}
    for value, chance in zip(values, chances):
        # The bin ((j - 1) * width, j * width]: a total of 0 closes the last bin not ahead.
        j = math.ceil(value / width)
        sums[j] = sums.get(j, 0.0) + chance
    return [(j - 0.5) * width for j in sorted(sums)], [sums[j] for j in sorted(sums)], width


def _series_span(total) -> tuple[float, float]:
    """The span of totals a series' axis shows (and a bar's width on either side): it ends
    where all but one in ten thousand of them lie (the longest tails hold chances too small
    to see), and always shows 0."""
    values = _listed(total.values)
    low, high = total.quantile(0.0001), total.quantile(0.9999)
    return (min(float(values[0]) if low is None else float(low), 0.0),
            max(float(values[-1]) if high is None else float(high), 0.0))


def _series_title(series, sessions, base_unit, initial_balance, goal, max_loss,
                  bankroll) -> str:
    """The series in words: its plan where ``goal`` is given, and what its bankroll did."""
    plan = "" if goal is None else " (" + (
        f"base unit {_cash(base_unit)}, " if base_unit is not None else "") + (
        f"goal {_cash(goal)}, loss limit {_cash(max_loss)})")
    title = f"{sessions} live sessions in a row{plan}, each from {_cash(initial_balance)}"
    if bankroll is not None:
        title += f"; {_cash(bankroll)} behind runs out {series.ruined * 100:.2f} %"
    return title


def _draw_series(axis, series, sessions, bankroll, currency) -> None:
    """The total of the sessions as bars, those ahead apart, with 0 (the mark of being ahead),
    the median and the one-in-ten worst total marked."""
    total = series.total
    values = [float(v) for v in total.exact_values()]
    chances = [p * 100 for p in _listed(total.probabilities)]
    ahead = math.fsum(c for v, c in zip(values, chances) if v > 0)
    low, high = _series_span(total)
    centres, heights, width = _series_bars(values, chances, high - low)
    for side, colour, label in ((False, "tab:orange", "even or behind"),
                                (True, "tab:green", "ahead")):
        bars = [(c, h) for c, h in zip(centres, heights) if (c > 0) == side]
        if bars:
            axis.bar([c for c, _ in bars], [h for _, h in bars], width=width * 0.9,
                     color=colour, label=f"{label}: chance of this total (%)")
    axis.axvline(0, color="black", linestyle="--", linewidth=1.2,
                 label=f"0.00: ahead of it {ahead:.2f} %")
    for q, style, colour, words in ((0.5, ":", "#555555", "median total"),
                                    (0.1, ":", "tab:red", "one in ten ends at or below")):
        at = total.quantile(q)
        if at is not None:
            axis.axvline(float(at), linestyle=style, color=colour, linewidth=1.2,
                         label=f"{words} {_cents(at)}")
    axis.set_xlabel(_money(f"total of the {sessions} sessions' results", currency))
    axis.set_ylabel("chance (%)" if len(centres) == len(values)
                    else f"chance per {width:g} of the total (%)")
    axis.set_xlim(low - width, high + width)
    axis.grid(True, alpha=0.3)
    axis.legend(loc="best", fontsize="small")


def _plans_axes(figure, cell):
    """The panel of the best plans in ``cell`` of the figure's grid, and the narrow panel
    beside it that names its points."""
    inner = cell.subgridspec(1, 2, width_ratios=[4, 1], wspace=0.02)
    names = figure.add_subplot(inner[0, 1])
    names.axis("off")
    return figure.add_subplot(inner[0, 0]), names


def _draw_plans(axis, names_axis, plans, flats, initial_balance, currency) -> None:
    """Each plan of the frontier a marker at its expected result and chance of "Won", its flat
    baseline a hollow marker beside it, joined by a dotted line; ``names_axis`` names the
    points."""
    from matplotlib.collections import LineCollection

    start = round(initial_balance, 2)
    points = [(plan.expected_result, plan.won * 100) for plan in plans]
    flats = list(flats) if flats is not None else [None] * len(plans)
    beside = [(point, (flat.expected_final_balance - start, flat.won * 100))
              for point, flat in zip(points, flats) if flat is not None]
    if beside:
        axis.add_collection(LineCollection([pair for pair in beside], colors="#999999",
                                           linestyles=":", linewidths=1))
        axis.plot([x for _, (x, _) in beside], [y for _, (_, y) in beside], "s",
                  markerfacecolor="none", color="tab:blue", clip_on=False,
                  label="the flat baseline of each: its base unit on every spin")
    axis.plot([x for x, _ in points], [y for _, y in points], "o", color="tab:orange",
              clip_on=False, label="the ladder: a plan no other beats on both counts")
    # Plans equal on both counts share a point; each point is numbered (its label would crowd
    # the others) and named beside the panel: its first plan, and how many more are alike.
    named: dict[tuple[float, float], list[PlanOdds]] = {}
    for point, plan in zip(points, plans):
        named.setdefault(point, []).append(plan)
    names = []
    for number, ((x, y), same) in enumerate(list(named.items())[:_MOST_NAMED], 1):
        first = same[0]
        names.append(f"{number}: {_cash(first.base_unit)} / {_cash(first.goal)} / "
                     f"{_cash(first.max_loss)}" + (f" (+{len(same) - 1} alike)"
                                                   if len(same) > 1 else ""))
        # Left and right in turn: neighbours of nearly one chance keep their numbers apart.
        right = number % 2 == 0
        axis.annotate(str(number), (x, y), textcoords="offset points",
                      xytext=(5 if right else -5, 0), ha="left" if right else "right",
                      va="center", fontsize="x-small")
    axis.autoscale_view()
    low, high = axis.get_ylim()
    axis.set_ylim(max(low, 0.0), min(high, 100.0))
    axis.set_xlabel(_money("expected result per session", currency))
    axis.set_ylabel('chance of "Won" (%)')
    axis.grid(True, alpha=0.3)
    axis.legend(loc="best", fontsize="small")
    from matplotlib.lines import Line2D

    blank = Line2D([], [], linestyle="none")
    more = len(named) - len(names)
    names_axis.legend(handles=[blank] * (len(names) + bool(more)),
                      labels=names + ([f"and {more} more"] if more else []), loc="upper left",
                      fontsize="x-small", handlelength=0, handletextpad=0,
                      title="base unit / goal / loss limit", title_fontsize="x-small")


def draw_series(
    path: str | os.PathLike[str],
    series: SeriesDistribution,
    sessions: int,
    initial_balance: Amount,
    goal: Amount,
    max_loss: Amount,
    *,
    base_unit: Amount | None = None,
    bankroll: Amount | None = None,
    table: str | None = None,
    currency: str | None = None,
) -> None:
    """Draws the total of ``sessions`` live sessions in a row (``series``, from
    :func:`series_distribution` of that plan, ``bankroll`` behind them or None) into ``path``:
    each total's chance as a bar (summed into bins of a round width where there are many),
    those ahead in a colour of their own, 0 marked with the chance of being ahead, and the
    median and the one-in-ten worst total marked; ``base_unit`` and ``table`` (the table in
    words) name the plan in the title.

    Written as :func:`draw_rows` writes; a file it did not draw is never replaced
    (FileExistsError).
    """
    def draw(figure):
        axis = figure.add_subplot()
        _draw_series(axis, series, sessions, bankroll, currency)
        title = _series_title(series, sessions, base_unit, initial_balance, goal, max_loss,
                              bankroll)
        return axis, (f"Amber Ladder: exact odds of {title}" + (f"\n{table}" if table else "")
                      + "\nwinnings put aside and losses topped up between sessions")

    _draw_alone(path, (10, 6), draw)


def draw_plans(
    path: str | os.PathLike[str],
    plans: Sequence[PlanOdds],
    initial_balance: Amount,
    *,
    flats: Sequence[FlatRunOdds | None] | None = None,
    table: str | None = None,
    currency: str | None = None,
) -> None:
    """Draws the best plans of a grid (``plans``, from :func:`best_plans` for
    ``initial_balance``) into ``path``: each plan a marker at its expected result per session
    (across) and its chance of "Won" (up), named by its base unit, goal and loss limit; with
    ``flats``, parallel to them (None where a plan has none), each plan's flat baseline as a
    hollow marker beside it. ``table`` names the table in the title.

    Written as :func:`draw_rows` writes; a file it did not draw is never replaced
    (FileExistsError). No plans: ValueError.
    """
    if not plans:
        raise ValueError("plans is empty: the chart needs at least one plan")
    if flats is not None and len(flats) != len(plans):
        raise ValueError(f"flats holds {len(flats)} baselines for {len(plans)} plans")
    def draw(figure):
        axis, names = _plans_axes(figure, figure.add_gridspec(1, 1)[0, 0])
        _draw_plans(axis, names, plans, flats, initial_balance, currency)
        return axis, (f"Amber Ladder: the best plans for a balance of {_cash(initial_balance)}"
                      + (f", {table}" if table else "") + "\nno other plan of the grid has at "
                      "least their chance of \"Won\" and expected result, and more of one")

    _draw_alone(path, (12, 6), draw)


def draw(
    path: str | os.PathLike[str],
    base_units: Sequence[Amount],
    initial_balance: Amount,
    goal: Amount,
    max_loss: Amount,
    *,
    currency: str | None = None,
) -> list[tuple[Amount, float, float]]:
    """Draws the chance of success (percent) and the expected result of one simulated run
    (expected final balance minus the initial balance) against each base unit into ``path``,
    as :func:`draw_rows` does; returns the (base unit, success %, expected result) rows drawn.
    No base units: ValueError.
    """
    if not base_units:
        raise ValueError("base_units is empty: the chart needs at least one base unit")
    found = [(unit, simulated_run(unit, initial_balance, goal, max_loss)) for unit in base_units]
    draw_rows(path, found, initial_balance, goal, max_loss, currency=currency)
    return [(unit, odds.success * 100, odds.expected_final_balance - initial_balance)
            for unit, odds in found]


def __dir__() -> list[str]:
    """The module's own names: those of ``__all__``."""
    return sorted(__all__)
