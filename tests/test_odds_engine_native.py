# The odds engine built and checked on its own, as plain C++ with no interpreter in it.
import shutil
import subprocess
from pathlib import Path

ENGINE = Path(__file__).resolve().parents[1] / "odds" / "engine"


def test_engine_checks_pass_without_the_interpreter(tmp_path):
    compiler = shutil.which("c++") or shutil.which("g++")
    assert compiler, "a C++ compiler is needed to build the engine on its own"
    program = tmp_path / "engine_test"
    sources = [ENGINE / name for name in ("engine_test.cpp", "simulated.cpp", "live.cpp",
                                          "band.cpp")]
    subprocess.run([compiler, "-std=c++17", "-O1", "-Wall", "-Wextra", "-Werror",
                    "-ffp-contract=off", *map(str, sources), "-o", str(program)], check=True)
    done = subprocess.run([str(program)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "engine: all checks passed"
