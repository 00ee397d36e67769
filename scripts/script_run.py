"""What the engine's long scripts (mutants.py, rule_change.py) share: a refusal as one `error:`
line, a results file written whole or not at all, and the end of a run on Ctrl-C, SIGTERM or
SIGHUP with "interrupted" (130) once every `finally` has run."""

from __future__ import annotations

import contextlib
import os
import shutil
import signal
import sys
import tempfile
from pathlib import Path
from typing import Callable


class Refused(Exception):
    """A reason the run cannot start: one `error:` line."""


def write_atomically(path: Path, data: bytes) -> None:
    """Writes `data` to `path` through a file beside it, so the path always holds a whole file."""
    fd, tmp = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".tmp")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        if path.exists():
            shutil.copymode(path, tmp)
        os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(tmp)
        raise


@contextlib.contextmanager
def terminate_as_interrupt():
    """SIGTERM and SIGHUP raise KeyboardInterrupt while inside, so every `finally` runs."""

    def raise_interrupt(signum, frame):
        raise KeyboardInterrupt

    old = {s: signal.signal(s, raise_interrupt) for s in (signal.SIGTERM, signal.SIGHUP)}
    try:
        yield
    finally:
        for s, h in old.items():
            signal.signal(s, h)


def run_to_status(run: Callable[[], int]) -> int:
    """`run()`'s status; a refusal its `error:` line and 2, an interruption "interrupted" and 130."""
    try:
        with terminate_as_interrupt():
            return run()
    except Refused as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
