# Helpers for the installer's tests: copies of the built module in temporary folders, fresh
# interpreters that import it from there, and ways to make a file or folder refuse writing.
import contextlib
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

HOST_UI = Path(__file__).resolve().parents[1] / "host" / "ui"
MODULE = "Add_strategy_Amber_Ladder"
PAGE_ANCHOR = '<option value="Crimson Harbor">Crimson Harbor</option> '
OPTION_LINE = " " * 48 + '<option value="Amber Ladder">Amber Ladder</option>'
SCRIPT_ANCHOR = "toggleBrambleOptions();"
TOGGLE_LINE = "toggleAmberLadderOptions();"

# Child-process code: the traceback entries of an exception as [function name, file name].
ENTRIES = """
def entries(exc):
    tb, out = exc.__traceback__, []
    while tb is not None:
        out.append([tb.tb_frame.f_code.co_name, tb.tb_frame.f_code.co_filename])
        tb = tb.tb_next
    return out
"""


def built_module():
    """The module file the build installed; finding it imports nothing."""
    spec = importlib.util.find_spec(MODULE)
    assert spec is not None and spec.origin, f"{MODULE} is not built into this environment"
    return Path(spec.origin)


def place_module(folder):
    """Copies the built module into `folder` (made if missing); returns the copy."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    source = built_module()
    copy = folder / source.name
    shutil.copyfile(source, copy)
    return copy


def run_child(code, *, module_dir, cwd=None, check=True, options=(), argv=()):
    """Runs `code` in a fresh interpreter whose first import path is `module_dir`, so that
    `import Add_strategy_Amber_Ladder` loads the copy there; `options` go to the interpreter,
    `argv` to the code. The default text encoding is UTF-8, whatever the machine's locale."""
    env = dict(os.environ)
    env["PYTHONUTF8"] = "1"
    env.pop("PYTHONWARNINGS", None)
    prelude = f"import sys\nsys.path.insert(0, {str(module_dir)!r})\n"
    proc = subprocess.run(
        [sys.executable, *options, "-c", prelude + textwrap.dedent(code), *argv],
        capture_output=True, text=True, env=env, cwd=cwd or module_dir, timeout=120,
    )
    if check and proc.returncode != 0:
        raise AssertionError(f"exit {proc.returncode}\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}")
    return proc


def result_of(proc):
    """The JSON value a child printed on its last line after "RESULT "."""
    last = proc.stdout.splitlines()[-1]
    assert last.startswith("RESULT "), proc.stdout
    return json.loads(last[len("RESULT "):])


def console_of(proc):
    """What a child printed, without its "RESULT " line."""
    return [line for line in proc.stdout.splitlines() if not line.startswith("RESULT ")]


def snapshot(path):
    """The bytes, inode and modification time of a file: equal snapshots mean it was not
    rewritten at all."""
    st = os.stat(path)
    return Path(path).read_bytes(), st.st_ino, st.st_mtime_ns


@contextlib.contextmanager
def refusing_writes(path):
    """Makes a file or folder refuse being written: by its permission bits for a normal user,
    by the immutable attribute for root (whom permission bits do not stop)."""
    path = Path(path)
    if os.geteuid() != 0:
        mode = path.stat().st_mode
        path.chmod(0o555 if path.is_dir() else 0o444)
        try:
            yield
        finally:
            path.chmod(mode)
        return
    chattr = shutil.which("chattr")
    if chattr is None or subprocess.run([chattr, "+i", str(path)], capture_output=True).returncode:
        pytest.skip("root cannot make a file read-only here (chattr +i is refused)")
    try:
        yield
    finally:
        subprocess.run([chattr, "-i", str(path)], check=True)
