# Shared by the planner's tests: its server on a free port of the loopback, in this process, and
# requests to it with the headers a test chooses.
import contextlib
import http.client
import json
import socket
import threading

from amber_ladder_odds import serve


@contextlib.contextmanager
def running_server():
    """The planner's server on 127.0.0.1 and a free port, serving on a thread of its own."""
    server = serve.Server("127.0.0.1", 0, socket.AF_INET)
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
