# The commands' set-up as a new machine meets it: CPython 3.12 and a C++17 compiler, each
# missing one stopping the command with a clear message before anything is made; the main
# job's options checked, and its help given, before any set-up.
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
COMMON = ROOT / "scripts" / "common.sh"
# What the set-up's shell functions call besides the compiler.
TOOLS = ("mktemp", "rm", "cat", "sha256sum", "cut", "dirname")


@pytest.fixture
def bare_path(tmp_path):
    """A PATH of the plain tools only: no compiler, no python3.12."""
    folder = tmp_path / "bin"
    folder.mkdir()
    for tool in TOOLS:
        (folder / tool).symlink_to(shutil.which(tool))
    return folder


def fake_compiler(folder, name="c++"):
    """A compiler of an older standard: it refuses -std=c++17."""
    path = folder / name
    path.write_text('#!/bin/sh\nfor a in "$@"; do [ "$a" = -std=c++17 ] && exit 1; done\n'
                    'exit 0\n')
    path.chmod(0o755)
    return path


def setup_step(step, path, **env):
    """One step of common.sh in a shell with the given PATH and environment."""
    full = {key: value for key, value in os.environ.items()
            if key not in ("CXX", "PYTHON", "AMBER_VENV")}
    full.update(PATH=str(path), **env)
    return subprocess.run(["/bin/bash", "-c", f'source "{COMMON}" && {step}'], env=full,
                          capture_output=True, text=True, timeout=120)


NO_COMPILER = ("error: no C++ compiler was found (c++, g++ or clang++ on PATH). The modules are\n"
               "       built from C++17: install one (Debian: apt-get install g++), or set\n"
               "       CXX=/path/to/c++.\n")


def not_cxx17(compiler):
    return (f"error: the C++ compiler '{compiler}' does not compile C++17, which the modules are\n"
            "       built from: install a newer one (g++ 8 or later, clang++ 7 or later), or set\n"
            "       CXX=/path/to/c++.\n")


@pytest.mark.parametrize("compiler, env, error", [
    (None, {}, NO_COMPILER),
    (None, {"CXX": "/nowhere/c++"}, not_cxx17("/nowhere/c++")),
    ("c++", {}, not_cxx17("c++")),  # the first on PATH is the one the build takes
    ("g++", {}, not_cxx17("g++")),
    ("real", {}, ""),
    ("real", {"CXX": "{real} -O0"}, ""),  # a compiler with flags, as the build reads $CXX
])
def test_the_compiler_check_stops_without_a_cxx17_compiler(bare_path, compiler, env, error):
    real = shutil.which("g++") or shutil.which("c++")
    path = bare_path
    if compiler == "real":  # the machine's own, with the assembler and linker it calls
        path = os.environ["PATH"]
    elif compiler:
        fake_compiler(bare_path, compiler)
    env = {key: value.replace("{real}", real) for key, value in env.items()}
    done = setup_step("require_compiler", path, **env)
    assert (done.returncode, done.stderr) == ((1, error) if error else (0, ""))
    assert done.stdout == ""


@pytest.mark.skipif(any(Path(p).exists() for p in ("/usr/local/bin/python3.12",
                                                   "/usr/bin/python3.12")),
                    reason="a python3.12 in a system folder is always found")
def test_the_python_check_stops_without_cpython_312(bare_path, tmp_path):
    done = setup_step("require_python", bare_path, PYENV_ROOT=str(tmp_path / "no-pyenv"),
                      HOME=str(tmp_path))
    assert done.returncode == 1 and done.stdout == ""
    assert done.stderr == (
        "error: python3.12 was not found. Install CPython 3.12 (as python3.12 on PATH,\n"
        "       or under pyenv), or set PYTHON=/path/to/python3.12.\n")


def test_a_new_environment_is_not_made_without_a_compiler(bare_path, tmp_path):
    venv = tmp_path / "venv"
    done = setup_step("ensure_venv", bare_path, PYTHON=sys.executable, AMBER_VENV=str(venv))
    assert (done.returncode, done.stderr, done.stdout) == (1, NO_COMPILER, "")
    assert not venv.exists()


def demo_sh(*args, venv):
    """bash scripts/demo.sh with an environment folder that does not exist yet."""
    env = dict(os.environ, AMBER_VENV=str(venv), COLUMNS="80")
    return subprocess.run(["bash", str(ROOT / "scripts" / "demo.sh"), *args], env=env,
                          capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("args, status, out, err", [
    (["--help"], 0, "usage: scripts/demo.sh [-h] [--base-unit AMOUNT] [--balance AMOUNT]", None),
    (["--base-unit", "-1", "--goal", "x"], 2, None,
     ["scripts/demo.sh: error: argument --goal: 'x' is not a number",
      "scripts/demo.sh: error: argument --base-unit: must be more than 0, got -1"]),
    (["--out", "/nowhere/deep/dir"], 2, None,
     ["scripts/demo.sh: error: --out /nowhere/deep/dir: the folder /nowhere/deep does not "
      "exist"]),
    (["--no-such-option"], 2, None,
     ["scripts/demo.sh: error: unrecognized arguments: --no-such-option"]),
])
def test_the_main_job_answers_help_and_bad_values_before_any_set_up(tmp_path, args, status,
                                                                    out, err):
    venv = tmp_path / "venv"
    done = demo_sh(*args, venv=venv)
    assert done.returncode == status
    if out:
        assert done.stdout.startswith(out) and done.stderr == ""
    else:
        assert done.stdout == "" and done.stderr.startswith("usage: scripts/demo.sh")
        assert [line for line in done.stderr.splitlines() if ": error: " in line] == err
    assert "==" not in done.stdout + done.stderr  # no set-up, not even its check
    assert not venv.exists()
