# The planner's page in headless Chromium, as a player uses it: typed plans show every figure as
# the API gives it, formatted for people; a bad value shows the command line's line at its field
# and no figures; the charts hold the data they should; a long plan shows its progress and the
# figures known so far, and typing on cancels it; the page asks nothing of any other server.
import bisect
import itertools
import json
import math
import re
import time
from decimal import ROUND_HALF_UP, Decimal
from urllib.parse import parse_qsl

import pytest

import amber_ladder_odds as odds
from amber_ladder_odds import _plan, chart
from planner_support import api, host_candidates, running_server

# The base units the page starts with, as scripts/planner.sh starts it: the host's.
HOST_UNITS = host_candidates()
# The form's fields in the page's order and the values it starts with.
FORM = {"base-unit": "1", "balance": "200", "goal": "20", "max-loss": "100", "table-maximum": "",
        "la-partage": "false", "seconds-per-spin": "40", "hours": "1", "chance": "0.9",
        "sessions": "30", "bankroll": "1000", "candidates": HOST_UNITS, "plans": "true",
        "goals": "5:40:5", "max-losses": "25:200:25", "runs": "", "level": "",
        "spread-seconds": ""}
# The fields of the grid of the best plans, sent only with its switch on.
GRID = ("goals", "max-losses")
LA_PARTAGE = {"base-unit": "0.35", "balance": "250.75", "goal": "35", "max-loss": "100",
              "table-maximum": "500", "la-partage": "true"}
# A float plan whose balances drift apart over 20,000 levels, beyond the engine's bounds: its
# distributions take minutes.
SLOW = {"base-unit": "0.01", "balance": "1000", "goal": "200", "max-loss": "1000",
        "spread-seconds": "600"}
MISSING = object()


@pytest.fixture(scope="module")
def server():
    with running_server(HOST_UNITS) as running:
        yield running


@pytest.fixture
def page(browser, server):
    """The planner's page, loaded and showing its first plan; afterwards, it must have raised
    no error and asked nothing of any server but its own."""
    tab = browser.new_page(viewport={"width": 1280, "height": 900})
    tab.set_default_timeout(30_000)
    asked, errors = [], []
    tab.on("request", lambda r: asked.append(r.url))
    tab.on("pageerror", lambda e: errors.append(str(e)))
    # The browser logs the answers to a bad value (400) and to an overtaken request (409).
    answered = re.compile(r"Failed to load resource: the server responded with a status of "
                          r"(400 \(Bad Request\)|409 \(Conflict\))")
    tab.on("console", lambda m: errors.append(m.text)
           if m.type == "error" and not answered.fullmatch(m.text) else None)
    tab.goto(server.url)
    tab.wait_for_function("() => document.body.dataset.state === 'shown'")
    yield tab
    tab.close()
    assert errors == []
    assert asked and all(url.startswith(server.url) for url in asked), asked


def sent(fields):
    """What the page sends for the form's fields: empty optional ones left out, and the grid's
    with its switch off."""
    form = {**FORM, **fields}
    return {name: value for name, value in form.items()
            if (value != "" or name in ("base-unit", "balance", "goal", "max-loss"))
            and not (name in GRID and form["plans"] == "false")}


def type_plan(page, fields, state="shown"):
    """Types each field as a player does, then waits for the page to show that plan; returns
    the query it sent."""
    generation = int(page.evaluate("document.body.dataset.generation"))
    for name, value in fields.items():
        box = page.locator(f'[name="{name}"]')
        if not box.is_visible():  # in the folded part of the form
            page.locator("details summary").click()
        if name in ("la-partage", "plans"):
            box.set_checked(value == "true")
        else:
            box.fill("")
            box.press_sequentially(value)
    page.wait_for_function(
        """([want, generation, state]) => {
            const body = document.body.dataset;
            if (body.state !== state || Number(body.generation) <= generation) return false;
            const got = Object.fromEntries(new URLSearchParams(body.query));
            return Object.keys(got).length === Object.keys(want).length
                && Object.entries(want).every(([k, v]) => got[k] === v);
        }""", arg=[sent(fields), generation, state])
    query = page.evaluate("document.body.dataset.query")
    assert dict(parse_qsl(query, keep_blank_values=True)) == sent(fields)
    return query


# ---- the figures as people read them: the page's formats, written again from their rules ----

def fixed(value, digits):
    """The value rounded half away from zero at ``digits`` decimals, as the browser's
    toFixed() rounds a double; "-0.00" reads "0.00"."""
    text = f"{Decimal(float(value)).quantize(Decimal(1).scaleb(-digits), ROUND_HALF_UP):f}"
    return text[1:] if re.fullmatch(r"-0(\.0*)?", text) else text


def grouped(text):
    whole, dot, part = text.partition(".")
    sign = "-" if whole.startswith("-") else ""
    return sign + re.sub(r"\B(?=(\d{3})+(?!\d))", ",", whole.lstrip("-")) + dot + part


def percent(value):
    if abs(value) < 5e-13:
        return "0.00 %"
    text = fixed(value * 100, 2)
    if text == "0.00":
        return "< 0.01 %"
    if text == "100.00" and value < 1:
        return "> 99.99 %"
    return f"{text} %"


def result(value):
    text = grouped(fixed(value, 2))
    return text if text == "0.00" or value < 0 else f"+{text}"


def short(value):
    """The browser's String(Number(x.toPrecision(6))): six significant digits, rounded half
    away from zero, as the shortest text that reads back as that number."""
    digits = Decimal(float(value))
    if digits == 0:
        return "0"
    rounded = float(digits.quantize(Decimal(1).scaleb(digits.adjusted() - 5), ROUND_HALF_UP))
    assert 1e-7 <= abs(rounded) < 1e21, "a number the page writes with an exponent"
    if rounded.is_integer():
        return str(int(rounded))
    return f"{Decimal(repr(rounded)):f}"


FORMATS = {
    "percent": percent,
    "points": lambda v: f"{fixed(v, 2)} %",
    "money": lambda v: grouped(fixed(v, 2)),
    "maximum": lambda v: grouped(fixed(v, 2)),
    "result": result,
    "spins": lambda v: grouped(fixed(v, 1)),
    "count": lambda v: grouped(fixed(v, 0)),
    "duration": lambda v: _plan.duration(v, 1),  # the command line's own time at the table
    "yes-no": lambda v: "yes" if v else "no",
    "text": str,
    "lines": lambda v: [str(line) for line in v] or ["none"],
    "number": short,
    "hours": lambda v: f"{short(v)} h",
    "target": lambda v: f"{short(v * 100)} %",
    "size": lambda v: grouped(str(len(v))),
    "mean": lambda v: grouped(fixed(v, 2)),
}
NONE = {"maximum": "none"}


def lookup(data, path):
    """The value at a dotted path (a list's items by their index); MISSING where a key is."""
    for key in path.split("."):
        if data is None:
            return None
        if isinstance(data, list):
            data = data[int(key)] if key.isdigit() and int(key) < len(data) else MISSING
        else:
            data = data.get(key, MISSING)
        if data is MISSING:
            return MISSING
    return data


def formatted(data, path, form, none=None):
    """A figure's text on the page: its format's, or for a null one the element's data-none,
    else the format's NONE, else "—"."""
    value = lookup(data, path)
    if value is None or value is MISSING:
        return NONE.get(form, "—") if none is None else none
    return FORMATS[form](value)


def figures(page):
    """Every figure of the page: (data-field, data-format, its text, or its items' texts, its
    data-none or None)."""
    return page.eval_on_selector_all("[data-field]", """elements => elements.map(e => [
        e.dataset.field, e.dataset.format,
        e.tagName === 'UL' ? [...e.children].map(c => c.textContent) : e.textContent,
        e.dataset.none === undefined ? null : e.dataset.none])""")


# The figures of time at the table, which the answer holds only with the seconds a spin.
TIMED = ("live_run.expected_seconds", "live_run.expected_result_per_hour",
         "live_run.expected_staked_per_hour", "live_distribution.spins.seconds.median",
         "live_distribution.spins.seconds.p90", "live_distribution.spins.seconds.p99")
# The words why the search's picks are not computed, which the answer holds only then.
PICKED = ("ranking.pick_why",)
UNTIMED = {"seconds-per-spin": "", "hours": ""}
PLANS = {
    "the main job's plan": ({"base-unit": "1", "balance": "200", "goal": "20",
                             "max-loss": "100"}, PICKED),
    "the la partage session, ranked": ({**LA_PARTAGE, "candidates": "0.35,0.5,1,500"}, PICKED),
    "a float plan with notes and no figures below the start, untimed": (
        {"base-unit": "0.5", "balance": "100.123", "goal": "-5", "max-loss": "50", "runs": "37",
         "level": "0.5", "max-losses": "10:50:10", **UNTIMED}, TIMED + PICKED),
    "distributions that take too long, left out": (
        {**SLOW, "goal": "5", "spread-seconds": "0.3"}, PICKED),
    "no questions asked": ({"chance": "", "sessions": "", "bankroll": "", "plans": "false",
                            "candidates": "", **UNTIMED}, TIMED + PICKED),
    "out of reach, a bankroll of one loss limit, picks not reckoned": (
        {"chance": "1", "bankroll": "100", "runs": "100000000"}, ()),
}


@pytest.mark.parametrize("fields, absent", PLANS.values(), ids=PLANS.keys())
def test_every_figure_shown_is_the_apis_figure_formatted(page, server, fields, absent):
    query = type_plan(page, fields)
    status, data = api(server, query)
    assert status == 200
    shown = figures(page)
    assert len(shown) > 30
    for path, form, text, none in shown:
        assert form in FORMATS, path
        assert lookup(data, path) is not MISSING or path in absent, path
        assert text == formatted(data, path, form, none), path
    # A row for each item of the lists shown as tables.
    fields = {path for path, *_ in shown}
    for rows, key in (("ranking.base_units", "ranking.pick_odds.{i}"),
                      ("plans.rows", "plans.rows.{i}.won")):
        listed = lookup(data, rows)
        count = 0 if listed in (None, MISSING) else len(listed)
        assert {key.format(i=i) for i in range(count + 1)} & fields == {
            key.format(i=i) for i in range(count)}, rows
    for chart_id, key in (("#balances", "live_distribution"), ("#spins", "live_distribution"),
                          ("#series", "series"), ("#frontier", "plans")):
        left_out = data[key] is None and any(note.startswith(f"{key}: ") for note in data["notes"])
        assert (page.locator(chart_id).text_content().endswith("left out: see the notes")
                == left_out), chart_id
    # What each card says where its question was not asked.
    for hint, key in (("series", "series"), ("target", "needed_loss"), ("plans", "plans")):
        assert page.locator(f"#{hint}-heading ~ p.hint").is_visible() == (data[key] is None)


def test_the_outcome_words_are_explained_as_the_command_line_explains_them(page):
    rows = page.eval_on_selector_all(".outcomes tbody tr", """rows => rows.map(r =>
        [r.querySelector('th').textContent, r.lastElementChild.textContent])""")
    assert rows == [list(item) for item in _plan.OUTCOMES.items()]


BAD = {
    "a base unit below zero": ({"base-unit": "-1"}, "base-unit"),
    "a loss limit above the balance": ({"max-loss": "300"}, "max-loss"),
    "not a number": ({"table-maximum": "lots"}, "table-maximum"),
    "a plan the engine cannot take": ({"balance": str(2**62 - 1000), "goal": str(2**62 - 1000),
                                       "max-loss": str(2**62 - 1000), "bankroll": ""}, None),
    "hours without the seconds a spin": ({"seconds-per-spin": ""}, "hours"),
    "no hours": ({"hours": "0"}, "hours"),
    "a target chance in percent": ({"chance": "90"}, "chance"),
    "no sessions": ({"sessions": "0"}, "sessions"),
    "a bankroll short of the loss limit": ({"bankroll": "99.99"}, "bankroll"),
    "goals that do not increase": ({"goals": "40:5:5"}, "goals"),
    "loss limits beyond the balance": ({"max-losses": "25:300:25"}, "max-losses"),
    "a candidate of no stake": ({"candidates": "0.004,1"}, "candidates"),
}


@pytest.mark.parametrize("fields, field", BAD.values(), ids=BAD.keys())
def test_a_bad_value_shows_the_command_lines_line_at_its_field_and_no_figures(page, server,
                                                                              fields, field):
    query = type_plan(page, fields, state="refused")
    status, body = api(server, query)
    assert status == 400 and body["field"] == field
    box = page.locator(f"#{field or 'plan'}-error")
    assert box.text_content() == body["error"]
    assert box.is_visible()
    if field:
        assert page.locator(f'[name="{field}"]').get_attribute("aria-invalid") == "true"
        assert page.locator(f'[name="{field}"]').get_attribute("aria-describedby").endswith(
            f"{field}-error")
    assert all(text in ("", []) for _, _, text, _ in figures(page))
    assert page.locator("svg .bar, svg .cdf, svg .plan, svg .flat, .row").count() == 0
    # Mended, the figures come back and the line goes.
    type_plan(page, {name: FORM[name] for name in fields})
    assert box.text_content() == ""
    assert page.locator('[aria-invalid="true"]').count() == 0
    assert page.locator('[data-field="live_run.won"]').first.text_content() == "69.06 %"


def expected_bars(data):
    """The final-balance chart's bars (at most 80: more values summed into 80 bins over their
    range, as the command line's chart sums them) and the range of balances its axis covers."""
    final = data["live_distribution"]["final_balance"]
    values = final["values"]
    if len(values) > 80:
        width = (values[-1] - values[0]) / 80 or 1.0
        bars = len({min(int((v - values[0]) / width), 79) for v in values})
    else:
        bars = len(values)
    start = float(fixed(data["plan"]["balance"], 2))
    marks = [start, start + float(fixed(data["plan"]["goal"], 2)),
             start - float(fixed(data["plan"]["max_loss"], 2))]
    return bars, min(values[0], *marks), max(values[-1], *marks)


def expected_cdf(data):
    """The spins' cdf: a step for each spin count, its axis from the first to where 99.99 %
    have ended, in hours with the seconds a spin."""
    spins = data["live_distribution"]["spins"]
    values = spins["values"]
    at = bisect.bisect_left(list(itertools.accumulate(spins["probabilities"])), 0.9999)
    last = values[at] if at < len(values) and values[at] else values[-1]
    per = data["seconds_per_spin"]
    unit = (lambda v: v) if per is None else (lambda v: v * per / 3600)
    return len(values), unit(values[0]), unit(max(last, values[0] + 1))


CHARTS = {
    "the main job's plan": ({"base-unit": "1", "balance": "200", "goal": "20",
                             "max-loss": "100"}, 21),
    "the la partage session in hours": (LA_PARTAGE, None),
    "the la partage session in decided spins": ({**LA_PARTAGE, **UNTIMED}, None),
}


@pytest.mark.parametrize("fields, bars", CHARTS.values(), ids=CHARTS.keys())
def test_the_charts_hold_the_distributions_bars_and_steps_over_their_range(page, server, fields,
                                                                           bars):
    query = type_plan(page, fields)
    _, data = api(server, query)
    count, low, high = expected_bars(data)
    assert bars is None or count == bars
    balances = page.locator("#balances")
    assert page.locator("#balances rect.bar").count() == count
    assert int(balances.get_attribute("data-bars")) == count
    assert (float(balances.get_attribute("data-x-from")),
            float(balances.get_attribute("data-x-to"))) == (low, high)
    chances = [float(c) for c in page.eval_on_selector_all(
        "#balances rect.bar", "bars => bars.map(b => b.dataset.chance)")]
    assert sum(chances) == pytest.approx(
        sum(data["live_distribution"]["final_balance"]["probabilities"]) * 100, rel=1e-12)
    points, start, end = expected_cdf(data)
    spins = page.locator("#spins")
    assert int(spins.get_attribute("data-points")) == points
    assert page.locator("#spins path.cdf").get_attribute("d").count("V") == points
    assert (float(spins.get_attribute("data-x-from")),
            float(spins.get_attribute("data-x-to"))) == (start, end)
    assert spins.get_attribute("data-unit") == (
        "hours" if data["seconds_per_spin"] else "decided spins")
    assert page.locator("#spins circle.quantile").count() == 3


SERIES = {
    "the main job's plan, 30 sessions": ({"goal": "20"}, (1, 200, 20, 100, 30),
                                         {"bankroll": 1000}),
    "one session, each total its own bar": ({"sessions": "1", "bankroll": ""},
                                            (1, 200, 20, 100, 1), {}),
    "the la partage session, 30 sessions": (
        LA_PARTAGE, (0.35, 250.75, 35, 100, 30),
        {"bankroll": 1000, "table_maximum": 500, "la_partage": True}),
}


@pytest.mark.parametrize("fields, plan, options", SERIES.values(), ids=SERIES.keys())
def test_the_series_and_the_best_plans_are_drawn_as_the_command_lines_charts_draw_them(
        page, server, fields, plan, options):
    query = type_plan(page, fields)
    _, data = api(server, query)
    # The totals: the bars and the span of the command line's chart, those ahead apart.
    total = odds.series_distribution(*plan, **options).total
    low, high = chart._series_span(total)
    centres, heights, width = chart._series_bars([float(v) for v in total.exact_values()],
                                                 [p * 100 for p in total.probabilities.tolist()],
                                                 high - low)
    series = page.locator("#series")
    drawn = page.eval_on_selector_all("#series rect.bar", """bars => bars.map(b =>
        [Number(b.dataset.x), Number(b.dataset.chance), b.classList.contains('ahead')])""")
    assert [(x, chance) for x, chance, _ in drawn] == list(zip(centres, heights))
    assert [ahead for _, _, ahead in drawn] == [centre > 0 for centre in centres]
    assert int(series.get_attribute("data-bars")) == len(centres)
    assert (float(series.get_attribute("data-x-from")),
            float(series.get_attribute("data-x-to"))) == (low - width, high + width)
    assert math.fsum(chance for _, chance, ahead in drawn if ahead) == pytest.approx(
        data["series"]["ahead"] * 100, abs=1e-9)
    assert page.locator("#series line.mark.zero").count() == 1
    # The best plans: a marker for each and one for each flat baseline, within the axis.
    rows = data["plans"]["rows"]
    frontier = page.locator("#frontier")
    assert page.locator("#frontier circle.plan").count() == len(rows) > 0
    flats = [row["flat"] for row in rows if row["flat"]]
    assert page.locator("#frontier rect.flat").count() == len(flats) > 0
    assert int(frontier.get_attribute("data-markers")) == len(rows)
    points = {(row["expected_result"], row["won"]) for row in rows}
    assert page.locator("#frontier text.note").count() == len(points)
    start, end = float(frontier.get_attribute("data-x-from")), float(
        frontier.get_attribute("data-x-to"))
    results = [row["expected_result"] for row in rows] + [flat["expected_result"]
                                                          for flat in flats]
    assert start < min(results) and max(results) < end
    # The hours given, marked on the length of a session.
    spins = page.locator("#spins")
    assert spins.get_attribute("data-within") == "1"
    assert page.locator("#spins line.mark.within").count() == 1


def test_the_charts_have_the_command_lines_colours_and_words(page):
    def colour(selector, what):
        return page.eval_on_selector(selector, f"e => getComputedStyle(e).{what}")

    orange, blue, green = "rgb(255, 127, 14)", "rgb(31, 119, 180)", "rgb(44, 160, 44)"
    assert colour("#balances rect.bar", "fill") == orange  # tab:orange
    assert colour("#spins path.cdf", "stroke") == blue  # tab:blue
    assert colour("#series rect.bar.ahead", "fill") == green  # ahead: tab:green
    assert colour("#series rect.bar:not(.ahead)", "fill") == orange
    assert colour("#frontier circle.plan", "fill") == orange
    assert (colour("#frontier rect.flat", "stroke"), colour("#frontier rect.flat", "fill")) == (
        blue, "none")  # hollow, as the command line draws the flat baseline
    legends = page.locator(".legend").all_inner_texts()
    assert "chance of ending with this balance (%, log scale)" in legends[0]
    assert "chance of ending within this many spins (%)" in legends[1]
    assert "ahead: chance of this total (%)" in legends[2]
    assert "even or behind: chance of this total (%)" in legends[2]
    assert "0.00: ahead of it 33.85 %" in legends[2]
    assert "the ladder: a plan no other beats on both counts" in legends[3]
    assert "the flat baseline of each: its base unit on every spin" in legends[3]
    assert page.locator("#money-heading").text_content() == "What the session ends with"
    assert page.locator("#time-heading").text_content() == "How long it lasts"
    labels = page.eval_on_selector_all("svg text.label", "t => t.map(e => e.textContent)")
    assert "total of the 30 sessions' results" in labels
    assert {"expected result per session", 'chance of "Won" (%)'} <= set(labels)


def test_a_long_plan_shows_its_progress_and_the_figures_known_and_typing_on_cancels_it(page,
                                                                                       server):
    query = type_plan(page, SLOW, state="partial")
    assert page.locator("#progress").is_visible()
    # The seconds waited, then the engine's own estimate of its long call, as the server hears it.
    page.wait_for_function("() => /^computing the distributions, the sessions in a row: "
                           "\\d+\\.\\d s \\(each is left out after 600 s\\)"
                           "(; the [^;]+: about \\d+ % done)+$/.test("
                           "document.getElementById('status-text').textContent) && /; the live "
                           "session's distributions: about [1-9]\\d? % done/.test("
                           "document.getElementById('status-text').textContent)")
    _, known = api(server, query + "&no-distributions=true")
    for path in ("live_run.won", "live_run.expected_result", "simulated_run.success",
                 "needed_loss.won", "plans.rows.0.won"):
        shown = page.locator(f'[data-field="{path}"]').first.text_content()
        assert shown == formatted(known, path, "result" if "result" in path else "percent")
    for path in ("live_distribution.final_balance.at_goal", "series.ahead", "won_within.won"):
        assert page.locator(f'[data-field="{path}"]').first.text_content() == "…"
    assert page.locator("#balances").text_content().endswith("computing…")
    assert page.locator("#series").text_content().endswith("computing…")
    # The cards still waiting say so, each with its progress; the best plans are there.
    for card, waiting in (("money", True), ("series", True), ("plans", False)):
        section = page.locator(f"section:has(#{card}-heading)")
        assert section.get_attribute("aria-busy") == str(waiting).lower()
        assert section.locator("progress.busy").is_visible() == waiting
    page_id = page.evaluate("pageId")
    with server.pages._lock:  # the plan's whole answer and its distributions, computing
        assert set(server.pages._running) == {page_id, f"{page_id}.plan"}
    started = time.perf_counter()
    type_plan(page, {"goal": "20", "spread-seconds": "10", "base-unit": "1", "balance": "200",
                     "max-loss": "100"})
    assert page.locator("#progress").is_hidden()
    # The minutes of the long plan's distributions were cut short: its request has ended.
    while server.pages._running and time.perf_counter() - started < 20:
        time.sleep(0.05)
    assert server.pages._running == {}


def test_every_field_has_its_label_and_the_keyboard_reaches_them_in_order(page):
    tied = page.eval_on_selector_all("input", """inputs => inputs.map(i =>
        [i.name, i.id, [...i.labels].map(l => l.textContent.trim())])""")
    assert [name for name, _, _ in tied] == list(FORM)
    assert all(name == id_ and labels and labels[0] for name, id_, labels in tied)
    page.get_by_label("Goal", exact=True).focus()
    order = []
    for _ in range(5):
        page.keyboard.press("Tab")
        order.append(page.evaluate("document.activeElement.name"))
    assert order == ["max-loss", "table-maximum", "la-partage", "seconds-per-spin", "hours"]
    page.get_by_label("La partage: half a stake back on zero").focus()
    generation = int(page.evaluate("document.body.dataset.generation"))
    page.keyboard.press("Space")
    page.wait_for_function("(generation) => Number(document.body.dataset.generation) > "
                           "generation && document.body.dataset.state === 'shown'", arg=generation)
    assert "la-partage=true" in page.evaluate("document.body.dataset.query")
    page.get_by_label("Goal", exact=True).press("Enter")  # submits nothing, leaves nothing
    assert page.url.endswith("/") and page.evaluate("document.body.dataset.state") == "shown"


@pytest.mark.parametrize("width, height", [(1280, 800), (390, 844)], ids=["laptop", "phone"])
def test_the_page_fits_a_laptop_and_a_phone_without_sideways_scrolling(page, width, height):
    page.set_viewport_size({"width": width, "height": height})
    type_plan(page, {**LA_PARTAGE, "candidates": "0.35,0.5,1"})
    assert page.evaluate("document.scrollingElement.scrollWidth") <= width
    form = page.locator("#plan").bounding_box()
    results = page.locator("#results").bounding_box()
    if width < 760:  # one column: the figures below the form
        assert results["y"] >= form["y"] + form["height"]
    else:  # the form beside the figures
        assert results["x"] >= form["x"] + form["width"]
    font = page.eval_on_selector("#balances text", "t => t.getBoundingClientRect().height")
    assert font >= 10  # the charts' text keeps its size on a small screen
    assert json.loads(page.evaluate("JSON.stringify(planner.answer.plan)"))["la_partage"]
