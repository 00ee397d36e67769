# Helpers for the installer's tests: copies of the built module in temporary folders, what a
# child that imported it from there printed, and ways to make a file or folder refuse writing.
import contextlib
import importlib.util
import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from support import run_python

HOST_UI = Path(__file__).resolve().parents[1] / "host" / "ui"
MODULE = "Add_strategy_Amber_Ladder"
PAGE_ANCHOR = '<option value="Crimson Harbor">Crimson Harbor</option> '
OPTION_LINE = " " * 48 + '<option value="Amber Ladder">Amber Ladder</option>'
SCRIPT_ANCHOR = "toggleBrambleOptions();"
TOGGLE_LINE = "toggleAmberLadderOptions();"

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


class Page:
    """A page in a work folder beside a copy of the built installer, and fresh interpreters
    that import that copy and edit the page."""

    def __init__(self, tmp_path, name="page.txt"):
        self.module_dir = tmp_path / "module"
        place_module(self.module_dir)
        self.work = tmp_path / "work"
        self.work.mkdir()
        self.file = self.work / name

    def run(self, code, spec, *, check=True):
        """Runs `code` in a fresh interpreter in the work folder, with `spec` as its one
        argument (JSON)."""
        return run_python(code, module_dir=self.module_dir, cwd=self.work,
                          argv=[json.dumps(spec)], check=check)

    def others(self):
        """Files in the work folder other than the page."""
        return sorted(set(os.listdir(self.work)) - {self.file.name})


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
