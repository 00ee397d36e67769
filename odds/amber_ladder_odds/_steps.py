"""The long steps of the commands: each under the time bound, with a line of progress on a
terminal while it runs."""

from __future__ import annotations

import contextlib
import os
import sys
import threading
import time
from collections.abc import Callable, Iterator
from typing import Any, TextIO

from . import _plan

#: The seconds a step runs before its line of progress shows: a shorter step passes unseen.
PROGRESS_AFTER = 1.0
#: The seconds between two drawings of the line (its count of seconds moves once a second).
REDRAW = 0.5
#: What clears the line: back to its start, and erased to the end.
CLEAR = "\r\x1b[K"


class Progress:
    """The line of progress of the step that runs, on ``stream`` when it is a terminal (and
    nothing otherwise): drawn once the step has run PROGRESS_AFTER seconds, rewritten in place
    while it runs, and cleared when it ends, before the command prints anything more.

    A thread draws it: the engine lets go of the interpreter while it walks, and the host's
    calls let other threads in between their steps. The engine's calls of the step report to
    it how far they are (a Reporting block); the line shows that estimate while the step is
    one call, and only its seconds once a second call has begun (each call's estimate starts
    again from 0, which would say nothing of the step's).
    """

    def __init__(self, stream: TextIO | None = None) -> None:
        self.stream = sys.stderr if stream is None else stream
        try:
            self.on = self.stream.isatty()
        except (AttributeError, ValueError):  # no stream, or a closed one
            self.on = False

    def _width(self) -> int:
        try:
            return os.get_terminal_size(self.stream.fileno()).columns
        except (AttributeError, ValueError, OSError):
            return 80

    def line(self, what: str, seconds: float, bound: float | None,
             share: float | None = None) -> str:
        """The line shown ``seconds`` into the step ``what`` (``share`` of it done, by the
        engine's estimate, when known), one column short of the terminal's width so that it
        never wraps (a wrapped line is not rewritten in place)."""
        text = f"{what}: {seconds:.0f} s"
        if share is not None:
            text += f", about {share * 100:.0f} % done"
        if bound is not None:
            text += f", left out after {bound:g} s"
        text += " (Ctrl-C stops)"
        return text[:max(self._width() - 1, 1)]

    @contextlib.contextmanager
    def showing(self, what: str, bound: float | None = None) -> Iterator[None]:
        """The line of the step ``what`` (left out after ``bound`` seconds, when given) while
        the block runs."""
        if not self.on:
            yield
            return
        # Imported here, as _plan imports it: the main job reads these files before the
        # engine is built.
        from . import _engine

        done = threading.Event()
        lock = threading.Lock()
        drawn = False
        started = time.monotonic()
        heard: float | None = None  # the share the step's calls reported last

        def hear(share: float) -> None:
            nonlocal heard
            heard = share

        block = _engine.Reporting(hear)

        def draw() -> None:
            nonlocal drawn
            if done.wait(PROGRESS_AFTER):
                return
            while True:
                with lock:
                    if done.is_set():
                        return
                    try:
                        share = heard if block.calls == 1 else None
                        self.stream.write(CLEAR + self.line(what, time.monotonic() - started,
                                                            bound, share))
                        self.stream.flush()
                    except (OSError, ValueError):  # the terminal went away: draw no more
                        return
                    drawn = True
                if done.wait(REDRAW):
                    return

        thread = threading.Thread(target=draw, name="progress", daemon=True)
        thread.start()
        try:
            with block:
                yield
        finally:
            done.set()
            # Once the lock is held here the thread draws nothing more.
            with lock:
                if drawn:
                    with contextlib.suppress(OSError, ValueError):
                        self.stream.write(CLEAR)
                        self.stream.flush()
            # It returns at once now; joined, it holds the block no longer, not even at exit.
            thread.join()


class Steps:
    """A command's long steps: each under the time bound of ``seconds`` (within()), with its
    line of progress on ``stream`` (stderr) when that is a terminal."""

    #: Whether steps may run at once, each lane of them on a thread of its own (the command
    #: line's compute()). The command line runs one after another on the main thread: there
    #: the alarm of within() bounds a step's Python too (a series' sums, which the engine's
    #: deadline does not reach), Ctrl-C stops the step at once, and one line of progress says
    #: which step runs.
    at_once = False

    def __init__(self, seconds: float, stream: TextIO | None = None) -> None:
        self.seconds = seconds
        self.progress = Progress(stream)

    def bounded(self, what: str, call: Callable[[], Any]) -> Any:
        """call()'s result, or None when it takes longer than the bound."""
        with self.progress.showing(what, self.seconds):
            return _plan.within(self.seconds, call)

    def unbounded(self, what: str, call: Callable[[], Any]) -> Any:
        """call()'s result, however long it takes (a step the command cannot leave out)."""
        with self.progress.showing(what):
            return call()
