# The commands' build step: skipped while the environment's stamp matches what the build reads
# and the installed files are intact, run again on any change. Played on a small project tree
# with a stand-in interpreter that only notes each build.
import base64
import hashlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]

FAKE_PYTHON = """#!/bin/sh
# Notes a build (pip install) and fails it when asked; any other call is the intact check.
if [ "$1" = "-m" ]; then
    echo build >> "$BUILD_LOG"
    exit "${FAKE_BUILD_STATUS:-0}"
fi
cat > /dev/null
exit "${FAKE_INTACT_STATUS:-0}"
"""


@pytest.fixture
def project(tmp_path):
    """A project tree with the real common.sh; build(venv, **env) runs its build step and
    returns how many builds that made."""
    tree = tmp_path / "project"
    files = {
        "scripts/common.sh": (ROOT / "scripts" / "common.sh").read_text(),
        "CMakeLists.txt": "project(x)\n",
        "pyproject.toml": '[project]\nname = "x"\n[tool.scikit-build.cmake.define]\n'
                          'AMBER_SANITIZE = { env = "AMBER_SANITIZE", default = "OFF" }\n',
        "README.md": "x\n",
        "requirements/build.txt": "cmake\n",
        "frame/frame.cpp": "1\n",
        "strategy/module.cpp": "1\n",
        "installer/module.cpp": "1\n",
        "host/Wheel_Pilot.py": "1\n",
        "tests/test_x.py": "1\n",
        "scripts/demo.py": "1\n",
    }
    for name, text in files.items():
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_text(text)
    log = tmp_path / "builds.log"
    log.write_text("")

    def build(venv="venv", **env):
        python = tmp_path / venv / "bin" / "python"
        if not python.exists():
            python.parent.mkdir(parents=True)
            python.write_text(FAKE_PYTHON)
            python.chmod(0o755)
        before = log.read_text().count("build")
        full_env = {k: v for k, v in os.environ.items() if k != "AMBER_SANITIZE"}
        full_env.update(AMBER_VENV=str(tmp_path / venv), BUILD_LOG=str(log), **env)
        done = subprocess.run(
            ["bash", "-c", f'source "{tree}/scripts/common.sh" && build_modules'],
            env=full_env, capture_output=True, text=True)
        build.said = (done.stdout, done.stderr)
        return done.returncode, log.read_text().count("build") - before

    build.tree = tree
    build.stamp = tmp_path / "venv" / ".build.sha"
    return build


def edit(name, text="2\n"):
    def change(tree):
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_text(text)
    return change


@pytest.mark.parametrize("change, env, rebuilds", [
    (None, {}, False),
    (edit("frame/frame.cpp"), {}, True),
    (edit("strategy/new_part.h"), {}, True),
    (edit("installer/deep/er/file.cpp"), {}, True),
    (lambda tree: (tree / "strategy" / "module.cpp").rename(tree / "strategy" / "renamed.cpp"),
     {}, True),
    (edit("odds/__init__.py"), {}, True),  # a native package folder added later
    (edit("odds/engine.cpp"), {}, True),
    (edit("python/stubs/module.pyi"), {}, True),
    (edit("CMakeLists.txt"), {}, True),
    (edit("pyproject.toml", '[project]\nname = "y"\n'), {}, True),
    (edit("README.md"), {}, True),  # the package's description
    (edit("LICENSE"), {}, True),
    (edit("requirements/build.txt"), {}, True),
    (None, {"AMBER_SANITIZE": "ON"}, True),
    (None, {"CXXFLAGS": "-O0"}, True),
    (None, {"FAKE_INTACT_STATUS": "1"}, True),  # installed files missing or changed
    (None, {"AMBER_REBUILD": "1"}, True),
    (edit("host/Wheel_Pilot.py"), {}, False),
    (edit("tests/test_x.py"), {}, False),
    (edit("scripts/demo.py"), {}, False),
    (edit("docs/guide.md"), {}, False),
    (edit("strategy/__pycache__/x.cpython-312.pyc"), {}, False),
])
def test_build_runs_only_when_what_it_reads_changed(project, change, env, rebuilds):
    assert project() == (0, 1), "no stamp yet: the first call builds"
    if change:
        change(project.tree)
    assert project(**env) == (0, int(rebuilds))


def test_a_failed_build_leaves_no_stamp(project):
    assert project() == (0, 1)
    edit("frame/frame.cpp")(project.tree)
    status, builds = project(FAKE_BUILD_STATUS="1")
    assert status != 0 and builds == 1 and not project.stamp.exists()
    # Back to the sources of the good build: it is built again all the same.
    edit("frame/frame.cpp", "1\n")(project.tree)
    assert project() == (0, 1)
    assert project() == (0, 0)


def test_what_the_build_step_says_goes_to_stderr(project):
    # stdout is the command's own: its results, and a help or a usage error with nothing else.
    assert project() == (0, 1)
    assert project.said == ("", "== building the extension modules\n")
    assert project() == (0, 0)
    assert project.said == ("", "== the extension modules are up to date\n")


def test_plain_and_sanitizer_environments_keep_their_own_stamps(project):
    assert project("venv") == (0, 1)
    assert project("venv-sanitize", AMBER_SANITIZE="ON") == (0, 1)
    assert project("venv") == (0, 0)
    assert project("venv-sanitize", AMBER_SANITIZE="ON") == (0, 0)


def record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=") \
        .decode()


@pytest.mark.parametrize("damage, intact", [
    (None, True),
    (lambda site: (site / "mod.so").write_bytes(b"other build"), False),
    (lambda site: (site / "mod.so").unlink(), False),
    (lambda site: shutil.rmtree(site / "x-1.0.dist-info"), False),
])
def test_the_intact_check_compares_installed_files_with_their_record(tmp_path, damage, intact):
    site = tmp_path / "site"
    dist = site / "x-1.0.dist-info"
    dist.mkdir(parents=True)
    (site / "mod.so").write_bytes(b"module")
    (dist / "METADATA").write_text("Metadata-Version: 2.1\nName: x\nVersion: 1.0\n")
    (dist / "RECORD").write_text(f"mod.so,{record_hash(b'module')},6\n"
                                 "x-1.0.dist-info/METADATA,,\nx-1.0.dist-info/RECORD,,\n")
    (tmp_path / "pyproject.toml").write_text('[project]\nname = "x"\n')
    (tmp_path / "venv" / "bin").mkdir(parents=True)
    (tmp_path / "venv" / "bin" / "python").symlink_to(sys.executable)
    if damage:
        damage(site)
    script = (f'source "{ROOT}/scripts/common.sh" && ROOT="{tmp_path}" && VENV="{tmp_path}/venv"'
              " && installed_modules_intact")
    done = subprocess.run(["bash", "-c", script], env=dict(os.environ, PYTHONPATH=str(site)))
    assert (done.returncode == 0) == intact
