# add_code_after_line under faults that the other installer tests leave out: a page whose
# bytes stop decoding past the first read, a folder with no room for a new file beside the
# page (the page is then written in place), a write whose close fails after the whole text
# went out, a page name that leaves no room for a longer name beside it, and an interruption
# (not an Exception) in the middle of reading or writing.
# Whatever fails, the page keeps its bytes, no temporary file stays behind and every file the
# function opened is closed by it.
import os

import pytest

from installer_support import console_of, result_of
from support import CHILD_ENTRIES

ENTRY = ["Add_strategy_Amber_Ladder.add_code_after_line", "Add_strategy_Amber_Ladder"]

# Imports the installer (after `#BEFORE_IMPORT`), then calls it once on the page (after
# `#BEFORE_CALL`), counting the open file descriptors and recording the warnings around the
# call. With "python" set, also reports what Python itself says when reading the page.
CALL = """
import contextlib, gc, io, json, os, warnings
#BEFORE_IMPORT
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Amber_Ladder as m
spec = json.loads(sys.argv[1])
""" + CHILD_ENTRIES + """
def python_reading(path):
    try:
        with open(path) as file:
            file.readlines()
    except Exception as e:
        return str(e)

expected = python_reading(spec["path"]) if spec.get("python") else None
#BEFORE_CALL
fds = len(os.listdir("/proc/self/fd"))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    try:
        result = repr(m.add_code_after_line(spec["path"], spec["code"], spec["target"]))
    except BaseException as e:
        result = [type(e).__name__, str(e), entries(e)]
    gc.collect()
print("RESULT", json.dumps({
    "result": result, "expected": expected,
    "warnings": [w.category.__name__ for w in caught],
    "open_files": len(os.listdir("/proc/self/fd")) - fds,
    "exits": globals().get("exits"),
}))
"""

LINES = b"".join(b"line %05d\n" % i for i in range(3000))
ANCHOR = "line 00010"

# Replaces the builtin `open` before the import, so that the installer's own `open` meets the
# fault named by FAULT whenever it opens a file for writing: "no-room", no new file can be
# created (the page itself can still be opened); "close-fails", closing a written file reports
# an input/output error after every byte went out.
FAULTY_OPEN = """
import builtins
real_open = builtins.open

class FailingClose:
    def __init__(self, file):
        self.file = file
    def __enter__(self):
        return self.file.__enter__()
    def __exit__(self, *exc):
        self.file.__exit__(*exc)
        raise OSError(5, "Input/output error")

def faulty_open(file, mode="r", *args, **kwargs):
    writing = "w" in mode or "x" in mode
    if writing and FAULT == "no-room" and not os.path.exists(file):
        raise OSError(28, "No space left on device")
    opened = real_open(file, mode, *args, **kwargs)
    return FailingClose(opened) if writing and FAULT == "close-fails" else opened

builtins.open = faulty_open
"""


def call(page, content, *, before_import="", before_call="", python=False, name=None):
    """Writes `content` to the page (renamed to `name` if given) and edits it once in a fresh
    interpreter; the child's report, after checking that the call left no file open and
    issued no warning."""
    if name is not None:
        page.file = page.work / name
    page.file.write_bytes(content)
    spec = {"path": str(page.file), "code": "\nNEW\n", "target": ANCHOR, "python": python}
    code = CALL.replace("#BEFORE_IMPORT", before_import).replace("#BEFORE_CALL", before_call)
    proc = page.run(code, spec)
    out = result_of(proc)
    # Every file the call opened was closed by it, not left to the collector.
    assert out["warnings"] == [] and out["open_files"] == 0, out
    return proc, out


@pytest.mark.parametrize("content", [
    pytest.param(LINES + b"\xc3\x28\n", id="invalid-past-the-first-read"),
    pytest.param(LINES + b"\xe2\x82", id="truncated-at-the-end"),
    pytest.param(LINES[:50] + b"\xed\xa0\x80\n" + LINES[50:], id="encoded-surrogate"),
])
def test_undecodable_page(page, content):
    proc, out = call(page, content, python=True)
    assert out["expected"], "Python itself reads this page"
    assert console_of(proc) == ["An error occurred: " + out["expected"]]
    assert out["result"] == "None"
    assert page.file.read_bytes() == content
    assert page.others() == []


@pytest.mark.parametrize("fault, console, edited", [
    # No new file beside the page: the page itself is written in place, as a plain write does.
    pytest.param("no-room", [], True, id="no-room-for-a-new-file"),
    pytest.param("close-fails", ["An error occurred: [Errno 5] Input/output error"], False,
                 id="close-after-writing-fails"),
])
def test_write_faults(page, fault, console, edited):
    proc, out = call(page, LINES, before_import=f"FAULT = {fault!r}\n" + FAULTY_OPEN,
                          before_call="builtins.open = real_open")
    assert console_of(proc) == console
    assert out["result"] == "None"
    nl = os.linesep.encode()
    expected = LINES.replace(b"\n", nl).replace(ANCHOR.encode() + nl,
                                                  ANCHOR.encode() + nl + b"NEW" + nl)
    assert page.file.read_bytes() == (expected if edited else LINES)
    assert page.others() == []


def test_page_whose_name_leaves_no_room_for_a_temporary_name_is_edited(page):
    name = "p" * (255 - len(".txt")) + ".txt"
    proc, out = call(page, b"A\nline 00010\nB\n", name=name)
    assert console_of(proc) == []
    assert page.file.read_bytes() == b"A\nline 00010" + os.linesep.encode() + b"NEW" + \
        os.linesep.encode() + b"B" + os.linesep.encode()
    assert page.others() == []


# Replaces the builtin `open` before the import, so that the installer's own `open` gives, for
# the mode of the phase, a file whose reading or writing is interrupted half-way.
INTERRUPTED = """
import builtins
real_open, exits = builtins.open, []

class Interrupted:
    def __init__(self, file):
        self.file = file
    def __enter__(self):
        self.file.__enter__()
        return self
    def __exit__(self, *exc):
        out = self.file.__exit__(*exc)
        exits.append([exc[0] and exc[0].__name__, self.file.closed])
        return out
    def readlines(self):
        self.file.readline()
        raise KeyboardInterrupt("read half-way")
    def writelines(self, pieces):
        pieces = list(pieces)
        self.file.writelines(pieces[:len(pieces) // 2])
        self.file.flush()
        raise KeyboardInterrupt("written half-way")
    def __getattr__(self, name):
        return getattr(self.file, name)

def interrupting_open(file, mode="r", *args, **kwargs):
    opened = real_open(file, mode, *args, **kwargs)
    return Interrupted(opened) if PHASE(mode) else opened

builtins.open = interrupting_open
"""


@pytest.mark.parametrize("phase, method, text", [
    ('lambda mode: mode == "r"', "readlines", "read half-way"),
    ('lambda mode: "w" in mode or "x" in mode', "writelines", "written half-way"),
])
def test_interruption_leaves_with_the_functions_entry(page, phase, method, text):
    proc, out = call(page, LINES, before_import=f"PHASE = {phase}\n" + INTERRUPTED,
                          before_call="builtins.open = real_open")
    assert out["result"] == ["KeyboardInterrupt", text,
                             [["<module>", "<string>"], ENTRY, [method, "<string>"]]]
    # The interrupted file was left through its exit with the interruption, and closed.
    assert out["exits"] == [["KeyboardInterrupt", True]]
    assert console_of(proc) == []
    assert page.file.read_bytes() == LINES
    assert page.others() == []
