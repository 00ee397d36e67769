# The planner's page in headless Chromium, as a player uses it: typed plans show every figure as
# the API gives it, formatted for people; a bad value shows the command line's line at its field
# and no figures; the charts hold the data they should; a long plan shows its progress and the
# figures known so far, and typing on cancels it; the page asks nothing of any other server.
import bisect
import itertools
import json
import re
import time
from decimal import ROUND_HALF_UP, Decimal
from urllib.parse import parse_qsl

import pytest

from amber_ladder_odds import _plan
from planner_support import api, running_server

# The form's fields in the page's order and the values it starts with.
FORM = {"base-unit": "1", "balance": "200", "goal": "20", "max-loss": "100", "table-maximum": "",
        "la-partage": "false", "seconds-per-spin": "", "candidates": "", "runs": "", "level": "",
        "spread-seconds": ""}
LA_PARTAGE = {"base-unit": "0.35", "balance": "250.75", "goal": "35", "max-loss": "100",
              "table-maximum": "500", "la-partage": "true"}
# A float plan whose balances drift apart: its live session's distribution takes minutes.
SLOW = {"base-unit": "0.01", "balance": "1000", "goal": "10", "max-loss": "1000",
        "spread-seconds": "600"}
MISSING = object()


@pytest.fixture(scope="module")
def server():
    with running_server() as running:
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
    """What the page sends for the form's fields: empty optional ones left out."""
    return {name: value for name, value in {**FORM, **fields}.items()
            if value != "" or name in ("base-unit", "balance", "goal", "max-loss")}


def type_plan(page, fields, state="shown"):
    """Types each field as a player does, then waits for the page to show that plan; returns
    the query it sent."""
    generation = int(page.evaluate("document.body.dataset.generation"))
    for name, value in fields.items():
        box = page.locator(f'[name="{name}"]')
        if not box.is_visible():  # in the folded part of the form
            page.locator("details summary").click()
        if name == "la-partage":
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
}
NONE = {"maximum": "none"}


def lookup(data, path):
    for key in path.split("."):
        if data is None:
            return None
        data = data.get(key, MISSING)
        if data is MISSING:
            return MISSING
    return data


def formatted(data, path, form):
    value = lookup(data, path)
    return NONE.get(form, "—") if value is None or value is MISSING else FORMATS[form](value)


def figures(page):
    """Every figure of the page: (data-field, data-format, its text, or its items' texts)."""
    return page.eval_on_selector_all("[data-field]", """elements => elements.map(e => [
        e.dataset.field, e.dataset.format,
        e.tagName === 'UL' ? [...e.children].map(c => c.textContent) : e.textContent])""")


# The figures of time at the table, which the answer holds only with the seconds a spin.
TIMED = ("live_run.expected_seconds", "live_distribution.spins.seconds.median",
         "live_distribution.spins.seconds.p90", "live_distribution.spins.seconds.p99")
PLANS = {
    "the main job's plan": ({"base-unit": "1", "balance": "200", "goal": "20",
                             "max-loss": "100"}, TIMED),
    "the la partage session, timed and ranked": (
        {**LA_PARTAGE, "seconds-per-spin": "40", "candidates": "0.35,0.5,1,500"}, ()),
    "a float plan with notes and no figures below the start": (
        {"base-unit": "0.5", "balance": "100.123", "goal": "-5", "max-loss": "50", "runs": "37",
         "level": "0.5"}, TIMED),
    "distributions that take too long, left out": (
        {**SLOW, "goal": "5", "spread-seconds": "0.3"}, TIMED),
}


@pytest.mark.parametrize("fields, absent", PLANS.values(), ids=PLANS.keys())
def test_every_figure_shown_is_the_apis_figure_formatted(page, server, fields, absent):
    query = type_plan(page, fields)
    status, data = api(server, query)
    assert status == 200
    shown = figures(page)
    assert len(shown) > 30
    for path, form, text in shown:
        assert form in FORMATS, path
        assert lookup(data, path) is not MISSING or path in absent, path
        assert text == formatted(data, path, form), path
    left_out = data["live_distribution"] is None
    for chart in ("#balances", "#spins"):
        assert (page.locator(chart).text_content().endswith("left out: see the notes")
                == left_out)


def test_the_outcome_words_are_explained_as_the_command_line_explains_them(page):
    rows = page.eval_on_selector_all(".outcomes tbody tr", """rows => rows.map(r =>
        [r.querySelector('th').textContent, r.lastElementChild.textContent])""")
    assert rows == [list(item) for item in _plan.OUTCOMES.items()]


BAD = {
    "a base unit below zero": ({"base-unit": "-1"}, "base-unit"),
    "a loss limit above the balance": ({"max-loss": "300"}, "max-loss"),
    "not a number": ({"table-maximum": "lots"}, "table-maximum"),
    "a plan the engine cannot take": ({"balance": str(2**62 - 1000), "goal": str(2**62 - 1000),
                                       "max-loss": str(2**62 - 1000)}, None),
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
    assert all(text in ("", []) for _, _, text in figures(page))
    assert page.locator("svg .bar, svg .cdf").count() == 0
    # Mended, the figures come back and the line goes.
    type_plan(page, {name: FORM[name] for name in fields})
    assert box.text_content() == ""
    assert page.locator('[aria-invalid="true"]').count() == 0
    assert page.locator('[data-field="live_run.won"]').text_content() == "69.06 %"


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
    "the la partage session in hours": ({**LA_PARTAGE, "seconds-per-spin": "40"}, None),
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


def test_the_charts_have_the_command_lines_colours_and_words(page):
    colour = page.eval_on_selector("#balances rect.bar", "b => getComputedStyle(b).fill")
    stroke = page.eval_on_selector("#spins path.cdf", "p => getComputedStyle(p).stroke")
    assert (colour, stroke) == ("rgb(255, 127, 14)", "rgb(31, 119, 180)")  # tab:orange, tab:blue
    legends = page.locator(".legend").all_inner_texts()
    assert "chance of ending with this balance (%, log scale)" in legends[0]
    assert "chance of ending within this many spins (%)" in legends[1]
    assert page.locator("#money-heading").text_content() == "What the session ends with"
    assert page.locator("#time-heading").text_content() == "How long it lasts"


def test_a_long_plan_shows_its_progress_and_the_figures_known_and_typing_on_cancels_it(page,
                                                                                       server):
    query = type_plan(page, SLOW, state="partial")
    assert page.locator("#progress").is_visible()
    page.wait_for_function("() => /^computing the distributions: \\d+\\.\\d s \\(each is left "
                           "out after 600 s\\)$/.test("
                           "document.getElementById('status-text').textContent)")
    _, known = api(server, query + "&no-distributions=true")
    for path in ("live_run.won", "live_run.expected_result", "simulated_run.success"):
        shown = page.locator(f'[data-field="{path}"]').text_content()
        assert shown == formatted(known, path, "result" if "result" in path else "percent")
    assert page.locator('[data-field="live_distribution.final_balance.at_goal"]'
                        ).text_content() == "…"
    assert page.locator("#balances").text_content().endswith("computing…")
    with server.pages._lock:
        assert len(server.pages._running) == 1  # the plan's own request, computing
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
    page.get_by_label("Goal").focus()
    order = []
    for _ in range(5):
        page.keyboard.press("Tab")
        order.append(page.evaluate("document.activeElement.name"))
    assert order == ["max-loss", "table-maximum", "la-partage", "seconds-per-spin", "candidates"]
    page.get_by_label("La partage: half a stake back on zero").focus()
    generation = int(page.evaluate("document.body.dataset.generation"))
    page.keyboard.press("Space")
    page.wait_for_function("(generation) => Number(document.body.dataset.generation) > "
                           "generation && document.body.dataset.state === 'shown'", arg=generation)
    assert "la-partage=true" in page.evaluate("document.body.dataset.query")
    page.get_by_label("Goal").press("Enter")  # submits nothing, leaves nothing
    assert page.url.endswith("/") and page.evaluate("document.body.dataset.state") == "shown"


@pytest.mark.parametrize("width, height", [(1280, 800), (390, 844)], ids=["laptop", "phone"])
def test_the_page_fits_a_laptop_and_a_phone_without_sideways_scrolling(page, width, height):
    page.set_viewport_size({"width": width, "height": height})
    type_plan(page, {**LA_PARTAGE, "seconds-per-spin": "40", "candidates": "0.35,0.5,1"})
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
