"""python -m amber_ladder_odds serve: the planner, a page that shows a plan's exact odds as the
player types, and its API, on a server of this machine's own.

The server is the standard library's threaded ``http.server``: one user's page on the loopback
interface needs no more, and nothing beyond the package has to be installed. Each request is
computed on its own thread; the engine releases the interpreter lock while it walks, so a long
plan never holds up the page's other requests. ``GET /api/odds?...`` answers exactly what
``python -m amber_ladder_odds ... --json`` prints for the same plan (:func:`odds_json`, the one
function that speaks to the command line); the page's own files come from a fixed table, read
once at start.
"""

from __future__ import annotations

import argparse
import contextlib
import errno
import functools
import html
import io
import ipaddress
import json
import os
import re
import select
import socket
import socketserver
import sys
import threading
import time
import traceback
import webbrowser
from collections.abc import Callable, Iterator
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from importlib import resources
from typing import Any
from urllib.parse import parse_qsl, urlsplit

from . import __main__ as cli
from . import _engine, _plan, _steps

PROG = f"{cli.PROG} serve"

#: The form's fields: the command line's options without their dashes, each taking a value.
VALUE_FIELDS = ("base-unit", "balance", "goal", "max-loss", "table-maximum", "seconds-per-spin",
                "hours", "sessions", "bankroll", "chance", "candidates", "range", "goals",
                "max-losses", "runs", "level", "spread-seconds")
#: The form's switches, each "true" or "false": given when true.
FLAG_FIELDS = ("la-partage", "plans", "no-distributions")
FIELDS = VALUE_FIELDS + FLAG_FIELDS

#: The longest query /api/odds takes, in bytes: 500 candidates of a few digits each fit.
MAX_QUERY = 8192
#: The header that names the page a request comes from: a newer request from the same page
#: cancels the older one's computation.
PAGE_HEADER = "X-Planner-Page"
_PAGE_ID = re.compile(r"[A-Za-z0-9_.-]{1,64}")

#: The page's own files, by path: (file in the package's page folder, content type). Nothing
#: else is served; no part of a request names a file.
PAGE_FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/planner.js": ("planner.js", "text/javascript; charset=utf-8"),
    "/planner.css": ("planner.css", "text/css; charset=utf-8"),
}

#: Every response's headers: the page runs only its own script and style and connects only to
#: this server; no other site may frame it, embed its files or learn where a link came from.
SAFE_HEADERS = {
    "Content-Security-Policy": "default-src 'none'; script-src 'self'; style-src 'self'; "
                               "img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
                               "form-action 'none'; frame-ancestors 'none'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "Cross-Origin-Resource-Policy": "same-origin",
    "X-Frame-Options": "DENY",
}


class Refused(Exception):
    """Bad values of a request: the command line's error lines, one per value."""

    def __init__(self, lines: list[str]):
        super().__init__(lines[0])
        self.lines = lines


def field_of(line: str) -> str | None:
    """The form's field an error line names ("argument --goal: ..." names goal), if any."""
    found = re.search(r"\bargument (--[a-z-]+)", line)
    name = found and found.group(1)[2:]
    return name if name in FIELDS else None


def error_body(lines: list[str]) -> dict[str, Any]:
    """The 400 answer: the first line and its field, then every line with its field."""
    errors = [{"error": line, "field": field_of(line)} for line in lines]
    return {**errors[0], "errors": errors}


def arguments(query: list[tuple[str, str]]) -> list[str]:
    """The command line's arguments for the form's fields in ``query``: each value as
    ``--name=value`` (a value can never be read as an option of its own), a switch as
    ``--name`` when true. Refused for a name the form does not have, a name given twice or a
    switch that is neither true nor false."""
    problems, seen, argv = [], set(), []
    for name, value in query:
        if name not in FIELDS:
            problems.append(f"{name!r} is not a field of the planner; the fields are "
                            f"{', '.join(FIELDS)}")
        elif name in seen:
            problems.append(f"argument --{name}: given more than once")
        elif name in FLAG_FIELDS:
            if value not in ("true", "false"):
                problems.append(f"argument --{name}: must be true or false, got {value!r}")
            elif value == "true":
                argv.append(f"--{name}")
        else:
            argv.append(f"--{name}={value}")
        seen.add(name)
    if problems:
        raise Refused([f"{PROG}: error: {line}" for line in problems])
    return argv


class Report:
    """How far a request's steps are, for the page's line of progress (GET /api/progress):
    each running step's words, its seconds, and the engine's estimate of the share done while
    the step is one engine call (None once a second call has begun: each call's estimate starts
    again from 0, which would say nothing of the step's; the command line's line says the
    same)."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._running: list[tuple[str, float, _engine.Reporting, list[float | None]]] = []

    @contextlib.contextmanager
    def step(self, what: str) -> Iterator[None]:
        """The step ``what`` running while the block runs, its engine calls reporting to it
        (the block's thread's calls: the step's own)."""
        heard: list[float | None] = [None]

        def hear(share: float) -> None:
            heard[0] = share

        block = _engine.Reporting(hear)
        entry = (what, time.monotonic(), block, heard)
        with self._lock:
            self._running.append(entry)
        try:
            with block:
                yield
        finally:
            with self._lock:
                self._running.remove(entry)

    def steps(self) -> list[dict[str, Any]]:
        """The running steps, in the order they began: their words, seconds and share done."""
        now = time.monotonic()
        with self._lock:
            return [{"step": what, "seconds": round(now - started, 1),
                     "done": heard[0] if block.calls == 1 else None}
                    for what, started, block, heard in self._running]


class Stoppable(_steps.Steps):
    """The command line's steps, each begun only while ``token`` is not cancelled: a figure
    computed outside the engine (a series' sums) cannot be stopped midway, but the figures
    after it are not begun. They run at once in lanes, each on a thread of its own that
    watches ``token``: a request takes the time of its longest lane (the live session's
    distributions, then its series), not of all its figures. Each step says how far it is to
    ``report``, when given."""

    #: The lanes of the command line's figures at once.
    at_once = True

    def __init__(self, seconds: float, token: _engine.StopToken | None,
                 report: Report | None = None) -> None:
        # The progress lines are the command line's on a terminal: here the page shows them.
        super().__init__(seconds, stream=io.StringIO())
        self.token = token
        self.report = report

    def bounded(self, what: str, call):
        if self.token is not None and self.token.cancelled:
            raise _engine.Cancelled(f"{what}: cancelled")
        # The step's own thread watches the request's token (and within() adds the step's
        # deadline to it).
        reporting = (self.report.step(what) if self.report is not None
                     else contextlib.nullcontext())
        with _engine.Watch(self.token), reporting:
            return super().bounded(what, call)


def odds_json(argv: list[str], token: _engine.StopToken | None = None,
              report: Report | None = None) -> str:
    """What ``python -m amber_ladder_odds ARGV --json`` prints, through the command line's own
    parser, checks, computation and JSON builder; Refused with the lines it would print on
    stderr for bad values (without its usage), or for a plan the engine cannot take;
    _engine.Cancelled once ``token`` is cancelled (the engine's own calls watch it too, under
    _engine.Watch); ``report``, when given, hears how far each step is.

    The one adapter between the server and the command line: a change of the command line's
    steps (cli.main) is followed here."""
    parser = cli.parser()

    def refuse(message: str) -> None:
        raise Refused([f"{cli.PROG}: error: {message}"])

    parser.error = refuse  # type: ignore[method-assign]  # a line, not an exit
    args = cli.take_chance(parser.parse_args([*argv, "--json"]))
    errors = cli.errors_of(args)
    if errors:
        raise Refused([f"{cli.PROG}: error: {line}" for line in errors])
    try:
        found = cli.compute(args, Stoppable(args.spread_seconds, token, report))
    except (ValueError, OverflowError) as error:
        refuse(_plan.endless_line(error))
    if token is not None and token.cancelled:
        raise _engine.Cancelled("the answer: cancelled")
    return cli.as_json(args, found, None)


class Pages:
    """The computation each page is waiting for: a newer request from a page cancels its
    older one's, and shutting down cancels all."""

    def __init__(self):
        self._lock = threading.Condition()
        self._running: dict[str | None, list[_engine.StopToken]] = {}
        self._reports: dict[int, Report] = {}  # by the id() of a running request's token

    def start(self, page: str | None) -> _engine.StopToken:
        """A token for a new request of ``page`` (None: a caller that names no page, whose
        requests overtake nothing), the page's older requests cancelled."""
        token = _engine.StopToken()
        with self._lock:
            running = self._running.setdefault(page, [])
            if page is not None:
                for older in running:
                    older.cancel()
            running.append(token)
            self._reports[id(token)] = Report()
        return token

    def report(self, token: _engine.StopToken) -> Report:
        """How far the running request of ``token`` is."""
        with self._lock:
            return self._reports[id(token)]

    def progress(self, page: str) -> list[dict[str, Any]]:
        """The running steps of the requests of ``page`` and of its lanes (the pages named
        ``page`` and a dot before more), in the order the requests began."""
        with self._lock:
            reports = [self._reports[id(token)]
                       for name, running in self._running.items()
                       if name is not None and (name == page or name.startswith(page + "."))
                       for token in running]
        return [step for report in reports for step in report.steps()]

    def cancel(self, page: str | None, key: int) -> None:
        """Cancels the running request of ``page`` whose token's id() is ``key``, if it still
        runs: a caller that holds no token of its own keeps none alive past its request."""
        with self._lock:
            for token in self._running.get(page, ()):
                if id(token) == key:
                    token.cancel()

    def end(self, page: str | None, token: _engine.StopToken) -> None:
        with self._lock:
            running = self._running[page]
            running.remove(token)
            del self._reports[id(token)]
            if not running:
                del self._running[page]
                self._lock.notify_all()

    def cancel_all(self, wait: float = 0.0) -> None:
        """Cancels every running request, and waits up to ``wait`` seconds for their threads
        to leave the engine: a thread still inside it when the interpreter ends would be cut
        off in the middle of its exception."""
        with self._lock:
            for running in self._running.values():
                for token in running:
                    token.cancel()
            self._lock.wait_for(lambda: not self._running, timeout=wait)


def page_files(candidates: str = "") -> dict[str, tuple[bytes, str]]:
    """The page's files as served, by path. The page's markers are filled from the command
    line's own definitions: {{meaning:Won}} with what the outcome word means,
    {{default:goal}} with the option's default; {{candidates}} with the base units the form
    starts with (``candidates``, serve's --candidates)."""
    defaults = cli.parser()
    fills = {f"{{{{meaning:{word}}}}}": meaning for word, meaning in _plan.OUTCOMES.items()}
    fills |= {f"{{{{default:{name}}}}}": str(defaults.get_default(name.replace("-", "_")))
              for name in VALUE_FIELDS}
    fills["{{candidates}}"] = candidates
    folder = resources.files(__package__).joinpath("page")
    files = {}
    for path, (name, kind) in PAGE_FILES.items():
        text = folder.joinpath(name).read_text(encoding="utf-8")
        if name == "index.html":
            text = re.sub(r"\{\{[^{}]*\}\}", lambda m: html.escape(fills[m.group(0)]), text)
        files[path] = (text.encode("utf-8"), kind)
    return files


def is_loopback(host: str) -> bool:
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return host == "localhost"


def url_host(host: str) -> str:
    """A host as it stands in a URL: an IPv6 address in brackets."""
    return f"[{host}]" if ":" in host else host


class Server(ThreadingHTTPServer):
    """The planner's server: its page, its API, the pages' running requests."""

    daemon_threads = True

    def __init__(self, host: str, port: int, family: int, name: str | None = None,
                 candidates: str = ""):
        self.address_family = family
        self.host = host
        self.name = name
        self.pages = Pages()
        self.files = page_files(candidates)
        super().__init__((host, port), Handler)
        self.port = self.server_address[1]
        self.allowed_hosts = self._allowed_hosts()

    def server_bind(self) -> None:
        # http.server looks the host's name up here, which can wait on a name server; the page
        # is reached by the address as given.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.host, self.server_address[1]

    def _allowed_hosts(self) -> set[str]:
        """The Host headers of a request for this server: its address, the name given for it,
        and localhost on the loopback. Bound to every address (0.0.0.0, ::), any address of the machine
        reaches it: any address literal. A page of another site reaches a server only through
        a name of its own (rebound to this machine), never listed here."""
        names = {self.host, url_host(self.host), *([self.name] if self.name else [])}
        if is_loopback(self.host):
            names |= {"localhost", "127.0.0.1", "[::1]"}
        return {f"{name}:{self.port}" for name in names}

    def is_own_host(self, header: str | None) -> bool:
        if header is None:
            return False
        if header in self.allowed_hosts:
            return True
        if self.host not in ("0.0.0.0", "::"):
            return False
        address, _, port = header.rpartition(":")
        try:
            ipaddress.ip_address(address.removeprefix("[").removesuffix("]"))
        except ValueError:
            return False
        return port == str(self.port)

    @property
    def url(self) -> str:
        return f"http://{url_host(self.host)}:{self.port}/"


class Handler(BaseHTTPRequestHandler):
    """One request: a page file, /api/odds, or a refusal; never a traceback."""

    server: Server
    server_version = "amber-ladder-planner"
    sys_version = ""

    def version_string(self) -> str:
        return self.server_version

    def log_message(self, format: str, *args: Any) -> None:
        """Requests are not logged: the server's one line is its address."""

    def do_GET(self) -> None:
        self.answer(send_body=True)

    def do_HEAD(self) -> None:
        self.answer(send_body=False)

    def send(self, status: int, body: bytes, kind: str, send_body: bool = True) -> None:
        try:
            self.send_response(status)
            for name, value in SAFE_HEADERS.items():
                self.send_header(name, value)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if send_body:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the page went on without this answer (an overtaken request)

    def send_json(self, status: int, data: dict[str, Any] | str, send_body: bool = True) -> None:
        text = data if isinstance(data, str) else json.dumps(data)
        self.send(status, text.encode("utf-8"), "application/json", send_body)

    def send_error(self, code: int, message: str | None = None, explain: str | None = None) -> None:
        """http.server's own refusals (a malformed request, an unknown method, a request line
        too long) as JSON, with the same headers as every answer."""
        self.close_connection = True
        self.send_json(code, {"error": message or HTTPStatus(code).phrase},
                       send_body=self.command != "HEAD" and code >= 200)

    def answer(self, send_body: bool) -> None:
        try:
            self.route(send_body)
        except Exception:
            # The details go to the server's console; the page gets one line.
            traceback.print_exc(file=sys.stderr)
            self.send_json(500, {"error": "the planner failed on this request; the server's "
                                          "console says why"}, send_body)

    def route(self, send_body: bool) -> None:
        if not self.server.is_own_host(self.headers.get("Host")):
            self.send_json(403, {"error": f"this server answers requests for "
                                          f"{url_host(self.server.host)}:{self.server.port} "
                                          "only"}, send_body)
            return
        parts = urlsplit(self.path)
        if parts.path in self.server.files and not parts.query:
            body, kind = self.server.files[parts.path]
            self.send(200, body, kind, send_body)
        elif parts.path == "/api/odds":
            self.odds(parts.query, send_body)
        elif parts.path == "/api/progress" and not parts.query:
            self.progress(send_body)
        else:
            self.send_json(404, {"error": f"no such page: {parts.path[:100]}"}, send_body)

    def page_id(self, send_body: bool) -> tuple[bool, str | None]:
        """(whether the request's PAGE_HEADER may be read, the page it names or None); a
        malformed one is refused here."""
        page = self.headers.get(PAGE_HEADER)
        if page is not None and not _PAGE_ID.fullmatch(page):
            self.send_json(400, {"error": f"{PAGE_HEADER} must be 1 to 64 letters, digits or "
                                          "'_.-'", "field": None}, send_body)
            return False, None
        return True, page

    def progress(self, send_body: bool) -> None:
        """How far the running requests of the page that asks are: {"steps": [{"step": its
        words, "seconds": since it began, "done": the engine's share done or null}]}."""
        read, page = self.page_id(send_body)
        if not read:
            return
        if page is None:
            self.send_json(400, {"error": f"{PAGE_HEADER} names the page whose progress is "
                                          "asked", "field": None}, send_body)
            return
        self.send_json(200, {"steps": self.server.pages.progress(page)}, send_body)

    def odds(self, query: str, send_body: bool) -> None:
        if len(query) > MAX_QUERY:
            self.send_json(414, {"error": f"the query holds {len(query)} bytes, more than "
                                          f"{MAX_QUERY}"}, send_body)
            return
        read, page = self.page_id(send_body)
        if not read:
            return
        try:
            fields = parse_qsl(query, keep_blank_values=True, strict_parsing=bool(query),
                               encoding="utf-8", errors="strict", max_num_fields=2 * len(FIELDS))
            argv = arguments(fields)
        except Refused as refused:
            self.send_json(400, error_body(refused.lines), send_body)
            return
        except ValueError as error:  # not name=value pairs, not UTF-8, too many fields
            self.send_json(400, {"error": f"the query cannot be read: {error}", "field": None},
                           send_body)
            return
        token = self.server.pages.start(page)
        answered = threading.Event()
        hangup = functools.partial(self.server.pages.cancel, page, id(token))
        threading.Thread(target=watch_hangup, args=(self.connection, hangup, answered),
                         name="hangup", daemon=True).start()
        try:
            with _engine.Watch(token):
                text = odds_json(argv, token, self.server.pages.report(token))
        except Refused as refused:
            self.send_json(400, error_body(refused.lines), send_body)
        except _engine.Cancelled:
            self.send_json(409, {"error": "cancelled: a newer request of the same page "
                                          "overtook this one"}, send_body)
        else:
            self.send_json(200, text, send_body)
        finally:
            answered.set()
            self.server.pages.end(page, token)


#: How often a request's connection is looked at while its answer is computed, in seconds.
HANGUP_POLL = 0.05


def watch_hangup(connection: socket.socket, cancel: Callable[[], None],
                 answered: threading.Event) -> None:
    """Calls ``cancel`` (Pages.cancel of the request) when the client closes ``connection``
    before its answer is sent: a page that has left a plan aborts its request, and so its
    computation stops (a request of another part of the page, or of a script, is never
    overtaken by a newer one of its own kind). Bytes the client sends meanwhile end the watch
    and cancel nothing. The thread holds no token: one that outlived its request would outlive
    the interpreter too, when Ctrl-C ends it meanwhile."""
    while not answered.is_set():
        try:
            readable, _, _ = select.select([connection], [], [], HANGUP_POLL)
            if not readable:
                continue
            closed = connection.recv(1, socket.MSG_PEEK) == b""
        except (OSError, ValueError):  # reset by the client, or closed here meanwhile
            closed = not answered.is_set()
        if closed and not answered.is_set():
            cancel()
        return


def port_number(text: str) -> int:
    try:
        port = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError(f"must be 0 to 65535, got {port}")
    return port


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog=PROG, description="The planner: a page that shows the exact odds of a plan as "
        "you type it (the figures of python -m amber_ladder_odds --json), served on this "
        "machine; it opens in the default browser. Ctrl-C stops it.",
        epilog="The page's API: GET /api/odds?base-unit=1&balance=200&goal=20&max-loss=100 "
               "answers the command line's --json object for that plan (its options as the "
               "names, without the dashes; la-partage=true or false), or status 400 and "
               "{\"error\": \"<the command line's error line>\"}.")
    p.add_argument("--port", type=port_number, default=0,
                   help="the port to serve on; 0, the default, picks a free one")
    p.add_argument("--host", default=None,
                   help="the address to serve on (default: 127.0.0.1, this machine only); "
                        "another address lets other machines use the planner, with a warning")
    p.add_argument("--no-browser", action="store_true",
                   help="do not open the page in the default browser")
    p.add_argument("--candidates", type=_plan.lenient(cli.amount_list, "--candidates"),
                   metavar="A,B,...",
                   help="the base units the page's form starts with, to rank and to draw the "
                        "best plans of (bash scripts/planner.sh gives the stand-in host's for "
                        "the main job's table); without it the form starts with none")
    return p


def candidates_errors(units: object) -> list[str]:
    """The lines of --candidates: a list the command line would refuse, a base unit that is
    not one."""
    if units is None:
        return []
    if _plan.bad(units):
        return [units.line()]
    return [line for unit in dict.fromkeys(units) for line in
            _plan.stake_errors("--candidates", unit)]


def open_browser(url: str) -> None:
    """Opens ``url`` in the default browser, on a thread of its own: a browser that runs in the
    terminal until it is closed would otherwise hold the server up. Without a display on a
    desktop-less system only a terminal browser could open, so none is tried (unless
    $BROWSER names one)."""
    if (os.name == "posix" and sys.platform != "darwin" and "BROWSER" not in os.environ
            and not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))):
        return
    threading.Thread(target=webbrowser.open, args=(url,), daemon=True).start()


def bind(p: argparse.ArgumentParser, host: str, port: int, candidates: str = "") -> Server:
    """The server on ``host`` and ``port``, or the error line for an address it cannot take;
    its form starts with ``candidates``."""
    try:
        family, *_, address = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)[0]
    except (socket.gaierror, UnicodeError) as error:
        _plan.refuse(p, [f"argument --host: {host!r} is not an address of this machine: "
                         f"{error}"])
    try:
        return Server(address[0], port, family, host, candidates)
    except OSError as error:
        if error.errno in (errno.EADDRINUSE, errno.EACCES):
            _plan.refuse(p, [f"argument --port: cannot serve on port {port}: "
                             f"{error.strerror}"])
        _plan.refuse(p, [f"argument --host: cannot serve on {host}: {error.strerror or error}"])


def main(argv: list[str]) -> int:
    """Serves until Ctrl-C, which ends with "interrupted" and status 130 (as the command line
    ends, in __main__.run)."""
    p = parser()
    args = p.parse_args(argv)
    errors = candidates_errors(args.candidates)
    if errors:
        _plan.refuse(p, errors)
    host = "127.0.0.1" if args.host is None else args.host
    listed = "" if args.candidates is None else ",".join(map(str, args.candidates))
    server = bind(p, host, args.port, listed)
    try:
        if not is_loopback(server.host):
            print(f"warning: serving on {server.host}: every machine that reaches this address "
                  "can use the planner", file=sys.stderr)
        print(f"planner at {server.url}", flush=True)
        if not args.no_browser:
            open_browser(server.url)
        server.serve_forever(poll_interval=0.25)
    finally:
        server.pages.cancel_all(wait=5.0)
        server.server_close()
    return 0
