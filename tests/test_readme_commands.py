# The README's command lines, run as they stand there: each `console` block in one shell, in
# the project's folder, every `$ ` line a command and the lines under it what it prints.
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
README = ROOT / "README.md"
BLOCK = re.compile(r"^```console\n(.*?)^```$", re.M | re.S)
PROMPT = re.compile(r"^(?:\(\.venv\) )?\$ (.*)$")
MARK = "--- the next command ---"


def blocks():
    """Each console block as its (command, lines it prints) pairs."""
    found = []
    for text in BLOCK.findall(README.read_text(encoding="utf-8")):
        steps = []
        for line in text.splitlines():
            prompt = PROMPT.match(line)
            if prompt:
                steps.append((prompt.group(1), []))
            else:
                steps[-1][1].append(line)
        found.append(steps)
    return found


def test_the_readme_shows_its_commands():
    assert [command for steps in blocks() for command, _ in steps][:2] == [
        "bash scripts/demo.sh --help | head -2",
        ".venv/bin/python -m amber_ladder_odds --base-unit 1 --balance 100 --goal 10 "
        "--max-loss 50 | head -4"]


@pytest.mark.parametrize("steps", blocks())
def test_every_command_prints_what_the_readme_says(steps):
    # The environment the commands made is this interpreter's: .venv, or the one the tests run
    # in (AMBER_VENV, the sanitizer pass's), for which .venv/ stands.
    venv = Path(sys.prefix)
    def here(command):
        return command if venv == ROOT / ".venv" else command.replace(".venv/", f"{venv}/")

    script = "set -e\n" + "".join(f"echo '{MARK}'\n{here(command)}\n" for command, _ in steps)
    # The help is laid out for a terminal of 80 columns, as argparse does without one.
    env = {key: value for key, value in os.environ.items() if key != "VIRTUAL_ENV"}
    env["COLUMNS"] = "80"
    done = subprocess.run(["bash", "-c", script], cwd=ROOT, env=env, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    printed = done.stdout.split(f"{MARK}\n")[1:]
    assert len(printed) == len(steps)
    for (command, expected), got in zip(steps, printed):
        assert got.splitlines() == expected, command
