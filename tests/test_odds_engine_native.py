# The odds engine built and checked on its own, as plain C++ with no interpreter in it.
import shutil
import subprocess
from pathlib import Path

import pytest

ENGINE = Path(__file__).resolve().parents[1] / "odds" / "engine"


@pytest.mark.parametrize("name", ["g++", "clang++"])
def test_engine_checks_pass_without_the_interpreter(tmp_path, name):
    compiler = shutil.which(name)
    if compiler is None:
        assert name != "g++", "g++ builds the engine on its own"
        pytest.skip(f"{name} is not installed (the test command installs it)")
    program = tmp_path / "engine_test"
    sources = sorted(ENGINE.rglob("*.cpp"))
    subprocess.run([compiler, "-std=c++17", "-O1", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                    "-ffp-contract=off", "-pthread", *map(str, sources), "-o", str(program)], check=True)
    done = subprocess.run([str(program)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "engine: all checks passed"
