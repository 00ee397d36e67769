"""scripts/mutants.py: its table applies to the sources, and a mutated file is always restored."""

import os
import signal
import subprocess
import sys
from pathlib import Path

import pytest

from support import script_module

ROOT = Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "scripts" / "mutants.py"


@pytest.fixture(scope="module")
def mutants():
    with script_module("mutants.py", "mutants_script") as module:
        yield module


def test_every_row_applies_once(mutants):
    rows = mutants.MUTANTS
    assert len({m.name for m in rows}) == len(rows)
    assert [(m.name, mutants.text_status(m)) for m in rows if mutants.text_status(m)] == []
    assert [m.name for m in rows if m.old == m.new] == []


@pytest.fixture
def tree(tmp_path):
    """A one-file source tree and a mutant of it."""
    (tmp_path / "rules.h").write_bytes(b"bool a(int x) { return x < 1; }\r\n// tail\n")
    os.chmod(tmp_path / "rules.h", 0o640)
    return tmp_path


def interrupt_by_sigterm():
    os.kill(os.getpid(), signal.SIGTERM)


def raise_error():
    raise RuntimeError("the build broke")


@pytest.mark.parametrize("leave, raised", [
    (lambda: None, None),
    (raise_error, RuntimeError),
    (interrupt_by_sigterm, KeyboardInterrupt),
])
def test_the_mutated_file_is_restored(mutants, tree, leave, raised):
    m = mutants.Mutant("m", "rules.h", "x < 1", "x <= 1", "")
    before = (tree / "rules.h").read_bytes()
    try:
        with mutants.applied(m, root=tree):
            assert (tree / "rules.h").read_bytes() == before.replace(b"x < 1", b"x <= 1")
            leave()
    except BaseException as e:  # noqa: BLE001  the raised type is what is checked
        assert type(e) is raised
    else:
        assert raised is None
    assert (tree / "rules.h").read_bytes() == before
    assert (tree / "rules.h").stat().st_mode & 0o777 == 0o640
    assert sorted(p.name for p in tree.iterdir()) == ["rules.h"]
    assert signal.getsignal(signal.SIGTERM) is signal.SIG_DFL


def test_a_text_not_found_once_is_refused_untouched(mutants, tree):
    before = (tree / "rules.h").read_bytes()
    for old in ("x > 1", "t"):  # missing; more than once
        with pytest.raises(ValueError), mutants.applied(mutants.Mutant("m", "rules.h", old, "y", ""),
                                                        root=tree):
            pass
    assert (tree / "rules.h").read_bytes() == before


def test_a_killed_run_is_written_back_by_the_next(mutants, tree):
    before = (tree / "rules.h").read_bytes()
    keep = tree / "keep.json"
    code = (f"import importlib.util, sys, time\n"
            f"spec = importlib.util.spec_from_file_location('m', {str(SCRIPT)!r})\n"
            f"m = importlib.util.module_from_spec(spec); sys.modules['m'] = m\n"
            f"spec.loader.exec_module(m)\n"
            f"with m.applied(m.Mutant('m', 'rules.h', 'x < 1', 'x <= 1', ''),\n"
            f"               root=m.Path({str(tree)!r}), keep=m.Path({str(keep)!r})):\n"
            f"    print('in', flush=True); time.sleep(60)\n")
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "in\n"
    child.kill()
    child.wait()
    assert (tree / "rules.h").read_bytes() != before
    assert mutants.recover(keep, root=tree) == "rules.h"
    assert (tree / "rules.h").read_bytes() == before and not keep.exists()
    assert mutants.recover(keep, root=tree) is None


def test_dirty_files_are_named(mutants, tmp_path):
    def git(*args):
        subprocess.run(["git", *args], cwd=tmp_path, check=True, capture_output=True)

    git("init", "-q")
    for name in ("a.h", "b.h"):
        (tmp_path / name).write_text("int x;\n")
    git("add", ".")
    git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "files")
    assert mutants.dirty_files(["a.h", "b.h"], root=tmp_path) == []
    (tmp_path / "b.h").write_text("int y;\n")
    assert mutants.dirty_files(["a.h", "b.h"], root=tmp_path) == ["b.h"]


def test_an_unknown_mutant_is_one_error_line():
    out = subprocess.run([sys.executable, str(SCRIPT), "--only", "no-such"], capture_output=True,
                         text=True)
    assert out.returncode == 2
    assert out.stderr.splitlines()[-1].endswith("error: --only: no mutant named 'no-such' (see --list)")
