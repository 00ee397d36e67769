# The planner's server without a browser: /api/odds answers the command line's --json for a plan
# and its error lines for bad values; only requests for the server's own address are answered,
# only the page's own files are served, and no error shows a traceback; a newer request of a
# page cancels the older one's computation; the command's one line, its refusals and Ctrl-C.
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
from urllib.parse import urlencode

import pytest

from amber_ladder_odds import __main__ as cli
from amber_ladder_odds import _engine, _plan, serve
from planner_support import api, host_candidates, request, running_server

CLI = [sys.executable, "-m", "amber_ladder_odds"]
ERROR = "python -m amber_ladder_odds: error: "
SERVE_ERROR = "python -m amber_ladder_odds serve: error: "
# Float plans whose balances drift apart: SLOW's over 20,000 levels, beyond the engine's bounds,
# its distributions taking minutes (its simulated run 0.1 s); DRIFTING's simulated run's
# distribution takes about a second (by classes), its live session's milliseconds (by levels).
SLOW = {"base-unit": "0.01", "balance": "1000", "goal": "200", "max-loss": "1000"}
DRIFTING = {**SLOW, "goal": "5"}


@pytest.fixture(scope="module")
def server():
    with running_server() as running:
        yield running


def query_of(fields):
    return urlencode(fields)


def argv_of(fields):
    """The command line's arguments for the form's fields, a switch given when "true"."""
    argv = []
    for name, value in fields.items():
        if name in serve.FLAG_FIELDS:
            argv += [f"--{name}"] if value == "true" else []
        else:
            argv.append(f"--{name}={value}")
    return argv


def command(argv):
    return subprocess.run([*CLI, *argv, "--json"], capture_output=True, text=True, timeout=300)


PLANS = {
    "the defaults": {},
    "the main job's plan": {"base-unit": "1", "balance": "200", "goal": "20", "max-loss": "100"},
    "the la partage session": {"base-unit": "0.35", "balance": "250.75", "goal": "35",
                               "max-loss": "100", "table-maximum": "500", "la-partage": "true"},
    "ranked, timed, a band of its own": {
        "base-unit": "0.5", "balance": "100", "goal": "5", "max-loss": "20",
        "candidates": "0.5,1,2,50", "seconds-per-spin": "42.5", "runs": "37", "level": "0.5",
        "la-partage": "false"},
    "goals, a range and notes": {"base-unit": "0.505", "balance": "100.123", "goal": "10",
                                 "max-loss": "50", "range": "0.5:2:0.5", "goals": "5:10:5"},
    "a goal already reached": {"goal": "-1e3"},
    # Its simulated spread takes some 0.7 s, every other figure 6 ms or less: each side leaves
    # out the same one, even under the sanitizers on a loaded machine (with a loss limit of
    # 1000 its flat baseline took 74 ms, and past 0.3 s there it came back left out on one side).
    "a distribution left out": {**DRIFTING, "max-loss": "100", "spread-seconds": "0.3"},
    "the player's questions, as the page starts": {
        "seconds-per-spin": "40", "hours": "1", "chance": "0.9", "sessions": "30",
        "bankroll": "1000", "candidates": "0.1,0.2,0.5,1,2", "plans": "true", "goals": "5:40:5",
        "max-losses": "25:200:25"},
    "the questions of the la partage session, the search reckoned at a few runs": {
        "base-unit": "0.35", "balance": "50.75", "goal": "3.5", "max-loss": "20",
        "table-maximum": "50", "la-partage": "true", "chance": "0.75", "sessions": "3",
        "candidates": "0.35,1,30", "runs": "37", "plans": "true", "max-losses": "10:20:10"},
    "a grid of the goal and the loss limit alone, a target out of reach": {
        "plans": "true", "chance": "1", "sessions": "2", "bankroll": "100"},
}


@pytest.mark.parametrize("fields", PLANS.values(), ids=PLANS.keys())
def test_the_api_answers_the_command_lines_json_for_the_plan(server, fields):
    done = command(argv_of(fields))
    assert done.returncode == 0, done.stderr
    status, headers, body = request(server, f"/api/odds?{query_of(fields)}")
    assert status == 200 and headers["Content-Type"] == "application/json"
    assert body == done.stdout.rstrip("\n")


BAD = {
    "a negative base unit": ({"base-unit": "-1"}, ["base-unit"]),
    "a stake of zero": ({"base-unit": "0.004", "goal": "1"}, ["base-unit"]),
    "not a number": ({"goal": "x"}, ["goal"]),
    "a value that looks like an option": ({"goal": "--help"}, ["goal"]),
    "an empty value": ({"max-loss": ""}, ["max-loss"]),
    "a loss limit above the balance": ({"balance": "200", "max-loss": "300"}, ["max-loss"]),
    "two bad values": ({"balance": "0", "max-loss": "-5"}, ["balance", "max-loss"]),
    "beyond 2**62": ({"goal": str(2**62)}, ["goal"]),
    "no table maximum": ({"table-maximum": "0"}, ["table-maximum"]),
    "no time a spin": ({"seconds-per-spin": "0"}, ["seconds-per-spin"]),
    "no base unit listed": ({"candidates": ","}, ["candidates"]),
    "both ways of listing base units": ({"candidates": "1,2", "range": "1:2:1"}, ["range"]),
    "no runs": ({"runs": "0"}, ["runs"]),
    "a level of one": ({"level": "1"}, ["level"]),
    "no time for the distributions": ({"spread-seconds": "-1"}, ["spread-seconds"]),
    "hours without the seconds a spin": ({"hours": "1"}, ["hours"]),
    "no hours": ({"hours": "-2", "seconds-per-spin": "40"}, ["hours"]),
    "a target chance above one": ({"chance": "1.5"}, ["chance"]),
    "a target chance that is no number": ({"chance": "most"}, ["chance"]),
    "too many sessions": ({"sessions": "1000001"}, ["sessions"]),
    "a bankroll without sessions": ({"bankroll": "1000"}, ["bankroll"]),
    "a bankroll short of the loss limit": ({"sessions": "3", "bankroll": "50"}, ["bankroll"]),
    "a grid's loss limits without the best plans": ({"max-losses": "10:50:10"}, ["max-losses"]),
    "a grid's loss limits beyond the balance": ({"plans": "true", "max-losses": "100:300:100"},
                                                ["max-losses"]),
    "a plan the engine cannot take": ({"base-unit": "1", "balance": str(2**62 - 1000),
                                       "goal": str(2**62 - 1000), "max-loss": str(2**62 - 1000)},
                                      [None]),
}


@pytest.mark.parametrize("fields, named", BAD.values(), ids=BAD.keys())
def test_a_bad_value_is_refused_with_the_command_lines_line_and_its_field(server, fields, named):
    done = command(argv_of(fields))
    lines = [line for line in done.stderr.splitlines() if line.startswith(ERROR)]
    assert done.returncode == 2 and done.stdout == "" and lines
    status, body = api(server, query_of(fields))
    assert status == 400
    assert body == {"error": lines[0], "field": named[0],
                    "errors": [{"error": line, "field": field}
                               for line, field in zip(lines, named, strict=True)]}


REFUSED = {
    "a field the form does not have": (
        "chart=odds.svg", [("'chart' is not a field of the planner; the fields are "
                            f"{', '.join(serve.FIELDS)}", None)]),
    "a field given twice": ("goal=1&goal=2", [("argument --goal: given more than once", "goal")]),
    "a switch neither true nor false": (
        "la-partage=yes&json=true",
        [("argument --la-partage: must be true or false, got 'yes'", "la-partage"),
         ("'json' is not a field of the planner; the fields are "
          f"{', '.join(serve.FIELDS)}", None)]),
    "the best plans' switch neither true nor false": (
        "plans=1", [("argument --plans: must be true or false, got '1'", "plans")]),
}


@pytest.mark.parametrize("query, lines", REFUSED.values(), ids=REFUSED.keys())
def test_a_query_the_form_cannot_send_is_refused_and_nothing_is_written(server, query, lines,
                                                                        tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    status, body = api(server, query)
    assert status == 400
    errors = [{"error": SERVE_ERROR + line, "field": field} for line, field in lines]
    assert body == {**errors[0], "errors": errors}
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("query, error", [
    ("goal", "the query cannot be read: bad query field: 'goal'"),
    ("goal=%ff", "the query cannot be read: 'utf-8' codec can't decode byte 0xff in position 0: "
                 "invalid start byte"),
    ("&".join(f"goal{i}=1" for i in range(2 * len(serve.FIELDS) + 1)),
     "the query cannot be read: Max number of fields exceeded"),
])
def test_a_query_that_cannot_be_read_is_refused(server, query, error):
    assert api(server, query) == (400, {"error": error, "field": None})


def test_a_query_too_long_is_refused_before_it_is_read(server):
    query = "candidates=" + ",".join(["1"] * (serve.MAX_QUERY // 2))
    status, body = api(server, query)
    assert status == 414
    assert body == {"error": f"the query holds {len(query)} bytes, more than {serve.MAX_QUERY}"}
    # A request line beyond what http.server reads at all: refused by it, in the same form.
    status, headers, text = request(server, "/api/odds?goal=" + "1" * 70000)
    assert status == 414 and headers["Content-Type"] == "application/json"
    assert json.loads(text) == {"error": "Request-URI Too Long"}


@pytest.mark.parametrize("host", [
    "evil.example:{port}",            # a page of another site, its name rebound to this machine
    "localhost.evil.example:{port}",
    "127.0.0.1:{other}",
    "127.0.0.1",
    None,                             # no Host at all
])
@pytest.mark.parametrize("target", ["/", "/api/odds?goal=10"])
def test_a_request_for_another_host_is_refused(server, host, target):
    header = host and host.format(port=server.port, other=server.port + 1)
    status, headers, body = request(server, target, {"Host": header})
    assert status == 403
    assert json.loads(body) == {"error": f"this server answers requests for 127.0.0.1:"
                                         f"{server.port} only"}
    assert "Traceback" not in body


@pytest.mark.parametrize("host", ["127.0.0.1:{port}", "localhost:{port}"])
def test_the_servers_own_names_are_answered(server, host):
    status, _, _ = request(server, "/api/odds?goal=10", {"Host": host.format(port=server.port)})
    assert status == 200


PATHS = {
    "/": (200, "text/html; charset=utf-8"),
    "/planner.js": (200, "text/javascript; charset=utf-8"),
    "/planner.css": (200, "text/css; charset=utf-8"),
    "/index.html": (404, "application/json"),
    "/page/index.html": (404, "application/json"),
    "/serve.py": (404, "application/json"),
    "/../serve.py": (404, "application/json"),
    "/%2e%2e/__init__.py": (404, "application/json"),
    "/planner.js/../serve.py": (404, "application/json"),
    "/?file=serve.py": (404, "application/json"),
    "/api/odds/../../serve.py": (404, "application/json"),
}


@pytest.mark.parametrize("path, expected", PATHS.items(), ids=PATHS.keys())
def test_only_the_pages_own_files_are_served_with_the_safe_headers(server, path, expected):
    status, headers, body = request(server, path)
    assert (status, headers["Content-Type"]) == expected
    for name, value in serve.SAFE_HEADERS.items():
        assert headers[name] == value
    if status == 200:
        name = serve.PAGE_FILES[path][0]
        assert body == server.files[path][0].decode()
        assert name != "index.html" or body.startswith("<!doctype html>")
    else:
        assert json.loads(body) == {"error": f"no such page: {path.split('?')[0]}"}


def test_the_page_carries_the_command_lines_words_and_defaults(server):
    _, _, page = request(server, "/")
    for meaning in _plan.OUTCOMES.values():
        assert f"<td>{meaning}</td>" in page
    assert "{{" not in page
    for name, default in [("base-unit", 1), ("balance", 200), ("goal", 20), ("max-loss", 100)]:
        assert f'name="{name}" inputmode="decimal" value="{default}"' in page
    assert 'placeholder="10000"' in page and 'placeholder="10"' in page
    # Without serve's --candidates the form starts with no base units to rank.
    assert 'name="candidates" inputmode="decimal" value=""' in page


def test_the_form_starts_with_the_hosts_base_units_for_the_main_jobs_table():
    import Wheel_Pilot

    units = Wheel_Pilot.get_base_units("Harbor Lights Casino", "European Roulette", "EUR")
    assert host_candidates() == ",".join(map(str, units)) == "0.1,0.2,0.5,1,2"
    proc, line = start("--no-browser", "--candidates", host_candidates())
    try:
        port = int(line.rsplit(":", 1)[1].rstrip("/\n"))
        with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
            connection.sendall(f"GET / HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
            page = b""
            while chunk := connection.recv(65536):
                page += chunk
        assert b'name="candidates" inputmode="decimal" value="0.1,0.2,0.5,1,2"' in page
    finally:
        assert stopped(proc)[0] == 130


def test_other_methods_are_refused_and_head_sends_no_body(server):
    status, headers, body = request(server, "/", method="POST")
    assert status == 501 and json.loads(body) == {"error": "Unsupported method ('POST')"}
    status, headers, body = request(server, "/api/odds?goal=10", method="HEAD")
    assert status == 200 and body == "" and int(headers["Content-Length"]) > 0


def test_a_failure_shows_one_line_and_no_traceback(server, monkeypatch, capsys):
    def broken(argv, token, report):
        raise RuntimeError("a fault of the planner")

    monkeypatch.setattr(serve, "odds_json", broken)
    status, body = api(server, "goal=10")
    assert status == 500
    assert body == {"error": "the planner failed on this request; the server's console says why"}
    console = capsys.readouterr().err
    assert "Traceback" in console and "RuntimeError: a fault of the planner" in console


def in_background(call):
    done = {}

    def work():
        started = time.perf_counter()
        done["answer"] = call()
        done["seconds"] = time.perf_counter() - started

    thread = threading.Thread(target=work)
    thread.start()
    return thread, done


def running_for(server, page):
    """Waits until the server computes a request of ``page``."""
    for _ in range(500):
        with server.pages._lock:
            if server.pages._running.get(page):
                return
        time.sleep(0.01)
    raise AssertionError(f"no request of {page} is running")


def ended(server):
    """Whether every request's computation has ended within 5 s: a request's token is let go
    just after its answer is sent, so the client may read the answer first."""
    with server.pages._lock:
        return server.pages._lock.wait_for(lambda: server.pages._running == {}, timeout=5)


def test_a_newer_request_of_the_same_page_cancels_the_older_ones_computation(server):
    # The older plan's live distribution would take minutes of the 600 s it is given.
    slow = query_of({**SLOW, "spread-seconds": "600"})
    thread, done = in_background(lambda: api(server, slow, {serve.PAGE_HEADER: "page-1"}))
    running_for(server, "page-1")
    time.sleep(0.3)
    assert thread.is_alive()
    newer = api(server, query_of(PLANS["the main job's plan"]), {serve.PAGE_HEADER: "page-1"})
    thread.join(timeout=60)
    assert not thread.is_alive()
    assert newer[0] == 200 and newer[1]["live_run"]["won"] > 0.69
    assert done["answer"] == (409, {"error": "cancelled: a newer request of the same page "
                                             "overtook this one"})
    assert done["seconds"] < 30
    assert ended(server)


def test_a_request_whose_client_hangs_up_is_cancelled(server):
    # A page that leaves a plan aborts its fetch: the connection closes before the answer.
    slow = query_of({**SLOW, "spread-seconds": "600"})
    connection = socket.create_connection(("127.0.0.1", server.port), timeout=10)
    connection.sendall(f"GET /api/odds?{slow} HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                       f"{serve.PAGE_HEADER}: page-gone\r\n\r\n".encode())
    running_for(server, "page-gone")
    connection.close()
    started = time.perf_counter()
    while server.pages._running and time.perf_counter() - started < 30:
        time.sleep(0.02)
    assert ended(server)
    assert time.perf_counter() - started < 5


def progress_of(server, page):
    status, _, body = request(server, "/api/progress", {serve.PAGE_HEADER: page})
    assert status == 200
    return json.loads(body)["steps"]


def test_a_long_request_says_how_far_its_engine_calls_are(server):
    # The page's line of progress: each running step of the page's requests and their lanes,
    # with the engine's estimate of its share done.
    slow = query_of({**SLOW, "spread-seconds": "600"})
    thread, done = in_background(lambda: api(server, slow, {serve.PAGE_HEADER: "page-p.plan"}))
    running_for(server, "page-p.plan")
    assert progress_of(server, "page-q") == [] and progress_of(server, "page") == []
    heard = []
    for _ in range(300):
        heard = [step for step in progress_of(server, "page-p")
                 if step["step"] == "the live session's distributions"]
        if heard and heard[0]["done"] is not None and heard[0]["done"] > 0:
            break
        time.sleep(0.02)
    assert heard and 0 < heard[0]["done"] < 1 and heard[0]["seconds"] >= 0
    api(server, query_of(PLANS["the main job's plan"]), {serve.PAGE_HEADER: "page-p.plan"})
    thread.join(timeout=60)
    assert done["answer"][0] == 409
    assert ended(server) and progress_of(server, "page-p") == []


@pytest.mark.parametrize("headers, status", [({}, 400), ({serve.PAGE_HEADER: "a b"}, 400)])
def test_progress_names_a_page(server, headers, status):
    assert request(server, "/api/progress", headers)[0] == status
    assert request(server, "/api/progress?x=1", {serve.PAGE_HEADER: "p"})[0] == 404


def test_a_cancelled_request_begins_no_figure(monkeypatch):
    # A figure computed outside the engine (a series' sums) does not look at the token: the
    # next one is not begun.
    begun = []
    bounded = serve._steps.Steps.bounded
    monkeypatch.setattr(serve._steps.Steps, "bounded",
                        lambda steps, what, call: begun.append(what) or bounded(steps, what, call))
    token = _engine.StopToken()
    token.cancel()
    with pytest.raises(_engine.Cancelled):
        serve.odds_json(["--goal=10", "--sessions=3"], token)
    assert begun == []
    assert json.loads(serve.odds_json(["--goal=10"], _engine.StopToken()))["plan"]["goal"] == 10
    assert begun


def test_the_figures_lanes_hold_each_figure_after_those_it_needs():
    # A request computes its lanes at once, each one after another: a figure whose needs lay
    # in another lane, or after it, would wait on a lane that never comes.
    lanes = cli.lanes(list(cli.FIGURES))
    assert sorted(figure.key for lane in lanes for figure in lane) == sorted(cli.BY_KEY)
    for lane in lanes:
        keys = [figure.key for figure in lane]
        for at, figure in enumerate(lane):
            assert set(figure.needs) <= set(keys[:at]), figure.key
    # Each distribution heads a lane of its own, beside the others.
    assert [lane[0].key for lane in lanes[1:]] == ["simulated_distribution", "live_distribution"]


# (the figures that fail, the one whose error the request raises): the first in the figures'
# order, whatever lane each runs in and whichever ends first.
FAILING = [
    (("simulated_run", "live_distribution"), "simulated_run"),
    (("plans", "live_distribution"), "live_distribution"),
    (("series", "plans"), "series"),
    (("plans", "ranking"), "ranking"),
]


@pytest.mark.parametrize("failing, first", FAILING, ids=[f"{a}, {b}" for (a, b), _ in FAILING])
def test_figures_computed_at_once_raise_the_first_figures_error(monkeypatch, failing, first):
    def failure(key):
        def compute(args, found):
            raise RuntimeError(key)
        return compute

    monkeypatch.setattr(cli, "FIGURES", tuple(
        figure._replace(compute=failure(figure.key)) if figure.key in failing else figure
        for figure in cli.FIGURES))
    args = cli.take_chance(cli.parser().parse_args(
        ["--goal=10", "--sessions=3", "--plans", "--candidates=0.5,1", "--json"]))
    for steps in (serve.Stoppable(10, None), None):  # at once, and one after another
        with pytest.raises(RuntimeError) as raised:
            cli.compute(args, steps)
        assert str(raised.value) == first


@pytest.mark.parametrize("older, newer", [(None, None), ("page-1", "page-2"), ("page-1", None)],
                         ids=["no page named", "another page", "a request naming no page"])
def test_requests_of_other_pages_overtake_nothing(server, older, newer):
    slow = query_of({**SLOW, "spread-seconds": "0.5"})
    thread, done = in_background(lambda: api(server, slow, {serve.PAGE_HEADER: older}))
    running_for(server, older)
    assert api(server, "goal=10", {serve.PAGE_HEADER: newer})[0] == 200
    thread.join(timeout=60)
    status, body = done["answer"]
    assert status == 200 and body["live_distribution"] is None
    assert body["notes"][-1] == ("live_distribution: left out, the exact distributions of this "
                                 "plan take more than 0.5 s (--spread-seconds S waits longer)")


@pytest.mark.parametrize("page", ["", "a" * 65, "page 1", "päge"])
def test_a_page_name_the_page_never_sends_is_refused(server, page):
    status, _, body = request(server, "/api/odds?goal=10", {serve.PAGE_HEADER: page})
    assert status == 400
    assert json.loads(body) == {"error": f"{serve.PAGE_HEADER} must be 1 to 64 letters, digits "
                                         "or '_.-'", "field": None}


# ---- the command ----

def start(*args, env=None):
    """The serve command in a process of its own, and its first line."""
    proc = subprocess.Popen([*CLI, "serve", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True,
                            env={**os.environ, **(env or {})})
    return proc, proc.stdout.readline()


def stopped(proc):
    """Ctrl-C: its status, the rest of its stdout and its stderr."""
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=30)
    return proc.returncode, out, err


def test_the_command_prints_one_line_serves_and_ends_on_ctrl_c_with_130():
    proc, line = start("--no-browser")
    try:
        assert line.startswith("planner at http://127.0.0.1:") and line.endswith("/\n")
        port = int(line.rsplit(":", 1)[1].rstrip("/\n"))
        with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
            connection.sendall(f"GET / HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
            assert connection.recv(100).startswith(b"HTTP/1.0 200 OK\r\n")
    finally:
        status, out, err = stopped(proc)
    assert (status, out, err) == (130, "", "interrupted\n")


def test_ctrl_c_ends_the_command_while_a_long_plan_is_computed():
    proc, line = start("--no-browser", "--port", "0")
    port = int(line.rsplit(":", 1)[1].rstrip("/\n"))
    connection = socket.create_connection(("127.0.0.1", port), timeout=10)
    try:
        connection.sendall(f"GET /api/odds?{query_of({**SLOW, 'spread-seconds': '600'})} "
                           f"HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        time.sleep(0.5)
        started = time.perf_counter()
        status, out, err = stopped(proc)
        assert time.perf_counter() - started < 10
    finally:
        connection.close()
    assert (status, out, err) == (130, "", "interrupted\n")


def test_the_browser_opens_the_page_unless_told_not_to(tmp_path):
    opened = tmp_path / "opened"
    browser = tmp_path / "browser"
    browser.write_text(f"#!/bin/sh\nprintf '%s' \"$1\" > {opened}\n")
    browser.chmod(0o755)
    proc, line = start(env={"BROWSER": str(browser)})
    try:
        for _ in range(500):
            if opened.exists() and opened.read_text():
                break
            time.sleep(0.01)
        assert opened.read_text() == line.removeprefix("planner at ").rstrip("\n")
    finally:
        assert stopped(proc)[0] == 130
    opened.unlink()
    proc, line = start("--no-browser", env={"BROWSER": str(browser)})
    time.sleep(0.5)
    assert stopped(proc)[0] == 130 and not opened.exists()


def test_another_host_is_served_with_a_warning_and_answers_its_addresses_only():
    proc, line = start("--no-browser", "--host", "0.0.0.0")
    try:
        port = int(line.rsplit(":", 1)[1].rstrip("/\n"))
        assert line == f"planner at http://0.0.0.0:{port}/\n"
        assert proc.stderr.readline() == ("warning: serving on 0.0.0.0: every machine that "
                                          "reaches this address can use the planner\n")
        for host, expected in [(f"127.0.0.1:{port}", 200), (f"192.0.2.7:{port}", 200),
                               (f"evil.example:{port}", 403), (f"127.0.0.1:{port + 1}", 403)]:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
                connection.sendall(f"GET / HTTP/1.0\r\nHost: {host}\r\n\r\n".encode())
                assert connection.recv(100).startswith(f"HTTP/1.0 {expected} ".encode()), host
    finally:
        assert stopped(proc)[0] == 130


def test_the_loopback_given_by_name_is_served_without_a_warning():
    proc, line = start("--no-browser", "--host", "localhost")
    try:
        assert line.startswith(("planner at http://127.0.0.1:", "planner at http://[::1]:"))
    finally:
        status, out, err = stopped(proc)
    assert (status, err) == (130, "interrupted\n")


def test_bad_options_and_a_port_taken_are_refused_with_one_line_and_status_2():
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    port = taken.getsockname()[1]
    try:
        for args, line in [
            (["--port", "70000"], "argument --port: must be 0 to 65535, got 70000"),
            (["--port", "x"], "argument --port: 'x' is not a whole number"),
            (["--port", str(port)], f"argument --port: cannot serve on port {port}: Address "
                                    "already in use"),
            (["--host", "no-such-host.invalid"], "argument --host: 'no-such-host.invalid' is "
                                                 "not an address of this machine: "),
            (["--host", "192.0.2.7"], "argument --host: cannot serve on 192.0.2.7: Cannot "
                                      "assign requested address"),
            (["--candidates", "1,,2"], "argument --candidates: '1,,2' has an empty item"),
            (["--candidates", "1,x"], "argument --candidates: 'x' is not a number"),
            (["--candidates", "0.5,-1"], "argument --candidates: must be more than 0, got -1"),
        ]:
            done = subprocess.run([*CLI, "serve", "--no-browser", *args], capture_output=True,
                                  text=True, timeout=60)
            assert done.returncode == 2 and done.stdout == "", args
            assert done.stderr.splitlines()[0].startswith("usage: python -m amber_ladder_odds "
                                                          "serve ")
            assert done.stderr.splitlines()[-1].startswith(SERVE_ERROR + line), done.stderr
    finally:
        taken.close()
