# Shared by the planner's tests: its server on a free port of the loopback, in this process, and
# requests to it with the headers a test chooses; the base units scripts/planner.sh starts its
# form with.
import contextlib
import http.client
import json
import os
import socket
import subprocess
import sys
import threading
from pathlib import Path

from amber_ladder_odds import serve

ROOT = Path(__file__).resolve().parents[1]


def host_candidates():
    """What scripts/planner_candidates.py prints for scripts/planner.sh to give serve: the
    stand-in host's base units for the main job's table."""
    done = subprocess.run([sys.executable, str(ROOT / "scripts" / "planner_candidates.py")],
                          capture_output=True, text=True, timeout=60,
                          env={**os.environ, "PYTHONPATH": str(ROOT / "host")})
    assert done.returncode == 0 and done.stderr == "", done.stderr
    return done.stdout.removesuffix("\n")


@contextlib.contextmanager
def running_server(candidates=""):
    """The planner's server on 127.0.0.1 and a free port, serving on a thread of its own, its
    form starting with ``candidates``."""
    server = serve.Server("127.0.0.1", 0, socket.AF_INET, candidates=candidates)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                              daemon=True)
    thread.start()
    try:
        yield server
    finally:
        server.shutdown()
        server.pages.cancel_all()
        server.server_close()
        thread.join(timeout=10)


def request(server, target, headers=None, method="GET", timeout=120):
    """(status, headers, body as text) of one request; ``headers`` may replace the Host."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=timeout)
    try:
        given = {"Host": f"127.0.0.1:{server.port}", **(headers or {})}
        connection.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
        for name, value in given.items():
            if value is not None:
                connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read().decode("utf-8")
    finally:
        connection.close()


def api(server, query, headers=None):
    """(status, JSON body) of GET /api/odds?query."""
    status, _, body = request(server, f"/api/odds?{query}", headers)
    return status, json.loads(body)
