# Both commands as Unix commands: a bad value is one line on stderr and status 2 before
# anything runs or is written, in the same words where the same rule applies; a closed pipe
# ends quietly; Ctrl-C says "interrupted" and ends with 130.
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from amber_ladder_odds import __main__ as odds_cli

ROOT = Path(__file__).resolve().parents[1]
SCRIPT = ROOT / "scripts" / "demo.py"
HOST = ROOT / "host"


BOTH = ("odds", "demo")
# (commands, arguments, the error line after "error: ").
BAD_VALUES = [
    (BOTH, ["--base-unit", "-1"], "argument --base-unit: must be more than 0, got -1"),
    (BOTH, ["--base-unit", "0.004"],
     "argument --base-unit: 0.004 is a stake of 0 at two decimals; the smallest stake is 0.01"),
    (BOTH, ["--balance", "-5"], "argument --balance: must be more than 0, got -5"),
    (BOTH, ["--initial-balance", "-100"], "argument --balance: must be more than 0, got -100"),
    (BOTH, ["--max-loss", "-5"], "argument --max-loss: must be more than 0, got -5"),
    (BOTH, ["--max-loss", "300"], "argument --max-loss: 300 is more than the balance 200; "
     "the table cannot take stakes the balance does not hold"),
    (BOTH, ["--balance", "100000000000000000000", "--max-loss", "1000"],
     "argument --balance: 100000000000000000000 is beyond 2**62, the largest whole amount the "
     "exact odds take"),
    (BOTH, ["--goal", "-4611686018427387904"], "argument --goal: -4611686018427387904 is "
     "beyond 2**62"),
    (BOTH, ["--goal", "nan"], "argument --goal: 'nan' is not a finite number"),
    (BOTH, ["--goal", "abc"], "argument --goal: 'abc' is not a number"),
    (BOTH, ["--balance", "-inf"], "argument --balance: '-inf' is not a finite number"),
    (BOTH, ["--balance", "1e17", "--max-loss", "1e6"],  # 1e17 + 1 == 1e17: a run never ends
     "argument --base-unit: a stake of 1.00 does not change a balance of "
     "100000000000000000.00 (an amount this large keeps about 16 significant digits, and a "
     "stake below the last of them is lost in the sum): a won stake gains nothing, so a run "
     "could never end; give a smaller balance or a larger base unit"),
    (("odds",), ["--base-unit", "0.005", "--goal", "1"],  # the bottom stake 0.01 is the next
     "argument --base-unit: the base unit 0.005 is staked as 0.01 at two decimals, as much as "
     "the doubled stake above it (2 x 0.005 = 0.01): a loss and then a win only win back what "
     "was lost, so a session could never end; a base unit of 0.01 or more plays"),
    (("odds",), ["--base-unit", "0.007"],  # the fourth stake's win is settled away
     "argument --base-unit: a session that loses its first 3 stakes and then wins the stake of "
     "0.056 is back at 200.00, no higher than the 200.00 it started from, as the table settles "
     "every stake at two decimals, so a session could never end; a base unit of 0.01 or more "
     "plays"),
    (("odds",), ["--runs", "100000000000000000000"], "argument --runs: 100000000000000000000 "
     "is more than 2**40 = 1099511627776, the most runs a band is computed for"),
    (("odds",), ["--runs", "0"], "argument --runs: must be more than 0, got 0"),
    (("odds",), ["--level", "1"], "argument --level: must lie strictly between 0 and 1, got 1"),
    (("odds",), ["--candidates", ","], "argument --candidates: ',' holds no base unit"),
    (("odds",), ["--candidates", "1,,2"], "argument --candidates: '1,,2' has an empty item"),
    (("odds",), ["--candidates", "2,-1"], "argument --candidates: must be more than 0, got -1"),
    (("odds",), ["--range", "0:1:0.5"], "argument --range: must be more than 0, got 0"),
    (("odds",), ["--range", "0.001:0.01:0.001"],
     "argument --range: 0.001 is a stake of 0 at two decimals; the smallest stake is 0.01"),
    (("odds",), ["--goals", "0.004:1:0.5"],
     "argument --goals: 0.004 is a goal of 0 at two decimals; the smallest goal is 0.01"),
    (("odds",), ["--range", "3:1:1"], "argument --range: '3:1:1' is not an increasing range"),
    (("odds",), ["--table-maximum", "0"], "argument --table-maximum: must be more than 0, got 0"),
    (("odds",), ["--goals", "5:1:1"], "argument --goals: '5:1:1' is not an increasing range"),
    (("odds",), ["--goals", "1:5"], "argument --goals: '1:5' is not A:B:STEP"),
    (("odds",), ["--goals", "0:10:5"], "argument --goals: must be more than 0, got 0"),
    (("odds",), ["--goals", "1:1000:1"],
     "argument --goals: '1:1000:1' gives 1000 goals, more than 100"),
    (BOTH, ["--seconds-per-spin", "86401"],
     "argument --seconds-per-spin: must be at most 86400 (a day), got 86401"),
    (("odds",), ["--seconds-per-spin", "0"],
     "argument --seconds-per-spin: must be more than 0, got 0"),
    (("odds",), ["--seconds-per-spin", "-1e3"],
     "argument --seconds-per-spin: must be more than 0, got -1000"),
    (("odds",), ["--seconds-per-spin", "inf"],
     "argument --seconds-per-spin: 'inf' is not a finite number"),
    (("odds",), ["--chart", "{tmp}/missing_folder/x.png"],
     "argument --chart: {tmp}/missing_folder/x.png: the folder {tmp}/missing_folder does not "
     "exist"),
    (("odds",), ["--chart", "{tmp}/c.jpg"],
     "argument --chart: {tmp}/c.jpg: the chart is written as .png, .pdf or .svg, not .jpg"),
    (("odds",), ["--chart", "{tmp}"], "argument --chart: {tmp}: the chart is written as"),
    (("odds",), ["--chart", "/sys/x.png"],  # a folder that not even the superuser writes in
     "argument --chart: /sys/x.png: the folder /sys cannot be written (Permission denied)"),
    (("odds",), ["--runs", "many"], "argument --runs: invalid int value: 'many'"),
    (("odds",), ["--level", "high"], "argument --level: invalid float value: 'high'"),
    (("odds",), ["--table-maximum", "lots"], "argument --table-maximum: 'lots' is not a number"),
    (("demo",), ["--seed", "lucky"], "argument --seed: invalid int value: 'lucky'"),
    (("demo",), ["--option", "green"], "argument --option: invalid choice: 'green' (choose "
     "from 'red', 'black', 'even', 'odd', 'low', 'high')"),
    (("demo",), ["--out", "{tmp}/missing/out"],
     "--out {tmp}/missing/out: the folder {tmp}/missing does not exist"),
    (("demo",), ["--out", "/sys/out"],
     "--out /sys/out: the folder /sys cannot be written (Permission denied)"),
]


@pytest.mark.parametrize("command, args, error", [
    (command, args, error) for commands, args, error in BAD_VALUES for command in commands])
def test_a_bad_value_is_one_line_status_2_and_nothing_run_or_written(
        demo, tmp_path, capsys, command, args, error):
    args = [arg.replace("{tmp}", str(tmp_path)) for arg in args]
    error = error.replace("{tmp}", str(tmp_path))
    if command == "odds":
        call = odds_cli.main
        args = [*args, "--chart", str(tmp_path / "chart.png")] if "--chart" not in args else args
    else:
        call = demo.main
        args = [*args, "--out", str(tmp_path / "out")] if "--out" not in args else args
    with pytest.raises(SystemExit) as stop:
        call(args)
    assert stop.value.code == 2
    captured = capsys.readouterr()
    assert captured.out == ""
    messages = [line.split(": error: ", 1)[1] for line in captured.err.splitlines()
                if ": error: " in line]
    assert messages[0].startswith(error)
    assert list(tmp_path.iterdir()) == []


# Every bad value of one command line gets its own line, whether argparse could not read it or
# the plan's rules refuse it; the values it could read are still checked.
SEVERAL = [
    (BOTH, ["--base-unit", "0.004", "--balance", "x", "--goal", "nan", "--max-loss", "-1"],
     ["argument --balance: 'x' is not a number",
      "argument --goal: 'nan' is not a finite number",
      "argument --base-unit: 0.004 is a stake of 0 at two decimals; the smallest stake is 0.01",
      "argument --max-loss: must be more than 0, got -1"]),
    (BOTH, ["--initial-balance", "abc", "--max-loss", "50", "--spread-seconds", "0"],
     ["argument --initial-balance: 'abc' is not a number",
      "argument --spread-seconds: must be more than 0, got 0"]),
    (("odds",), ["--base-unit", "-1", "--candidates", ",", "--runs", "0", "--level", "2",
                 "--seconds-per-spin", "inf", "--chart", "{tmp}/c.jpg"],
     ["argument --candidates: ',' holds no base unit",
      "argument --seconds-per-spin: 'inf' is not a finite number",
      "argument --base-unit: must be more than 0, got -1",
      "argument --runs: must be more than 0, got 0",
      "argument --level: must lie strictly between 0 and 1, got 2.0",
      "argument --chart: {tmp}/c.jpg: the chart is written as .png, .pdf or .svg, not .jpg"]),
    (("odds",), ["--range", "1:x:1", "--goals", "1:2", "--table-maximum", "-3"],
     ["argument --range: '1:x:1' is not START:STOP:STEP",
      "argument --goals: '1:2' is not A:B:STEP",
      "argument --table-maximum: must be more than 0, got -3"]),
    (("demo",), ["--table", "Instant Roulette", "--option", "green", "--seed", "x",
                 "--seconds-per-spin", "-2", "--max-loss", "300", "--out", "{tmp}/no/out"],
     ["argument --table: invalid choice: 'Instant Roulette' (choose from 'European Roulette', "
      "'Quick Spin Roulette', 'French Roulette', 'Velvet Room Roulette')",
      "argument --option: invalid choice: 'green' (choose from 'red', 'black', 'even', 'odd', "
      "'low', 'high')",
      "argument --seconds-per-spin: must be more than 0, got -2",
      "argument --seed: invalid int value: 'x'",
      "argument --max-loss: 300 is more than the balance 200; the table cannot take stakes the "
      "balance does not hold",
      "--out {tmp}/no/out: the folder {tmp}/no does not exist"]),
]


@pytest.mark.parametrize("command, args, errors", [
    (command, args, errors) for commands, args, errors in SEVERAL for command in commands])
def test_every_bad_value_gets_its_own_line(demo, tmp_path, capsys, command, args, errors):
    args = [arg.replace("{tmp}", str(tmp_path)) for arg in args]
    errors = [error.replace("{tmp}", str(tmp_path)) for error in errors]
    call = odds_cli.main if command == "odds" else demo.main
    if command == "demo" and "--out" not in args:
        args += ["--out", str(tmp_path / "out")]
    with pytest.raises(SystemExit) as stop:
        call(args)
    captured = capsys.readouterr()
    assert stop.value.code == 2 and captured.out == ""
    lines = captured.err.splitlines()
    assert lines[0].startswith("usage: ")
    assert [line.split(": error: ", 1)[1] for line in lines if ": error: " in line] == errors
    assert list(tmp_path.iterdir()) == []


def start(command, *args):
    """The command in a new process, its output unbuffered."""
    line = ([sys.executable, "-m", "amber_ladder_odds"] if command == "odds"
            else [sys.executable, str(SCRIPT)])
    env = dict(os.environ, PYTHONUNBUFFERED="1", AMBER_DEMO_PROG="demo.sh")
    return subprocess.Popen([*line, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, preexec_fn=_sigint_as_from_a_terminal)


def _sigint_as_from_a_terminal():
    """A test run started in a shell's background ignores SIGINT, and a child inherits that:
    the command must get Ctrl-C as a user's terminal sends it."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def _cpu_seconds(pid):
    """The processor time a process has used so far (user and system), from /proc."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@pytest.mark.parametrize("command, args", [
    ("odds", ["--range", "0.5:20:0.5"]),
    ("demo", ["--base-unit", "0.1", "--balance", "10", "--goal", "0.2", "--max-loss", "5"]),
])
def test_a_closed_pipe_ends_quietly(tmp_path, command, args):
    if command == "demo":
        args = [*args, "--out", str(tmp_path / "out")]
    process = start(command, *args)
    process.stdout.close()  # the reader is gone before the first line is written
    err = process.stderr.read()
    assert process.wait(timeout=120) == 141 and err == b""


@pytest.mark.parametrize("command, args, started", [
    ("odds", ["--base-unit", "0.01", "--balance", "1000000", "--goal", "1000000",
              "--max-loss", "1000000"], None),
    ("demo", ["--base-unit", "0.01", "--goal", "100"], b"== Success estimate"),
])
def test_ctrl_c_says_interrupted_and_ends_with_130(tmp_path, command, args, started):
    if command == "demo":
        args = [*args, "--out", str(tmp_path / "out")]
    process = start(command, *args)
    try:
        if started:
            while started not in process.stdout.readline():
                assert process.poll() is None
        else:
            # Past the imports (well under a second of processor time, even in the sanitizer
            # build), into the computation of many minutes: counted in processor time, which a
            # loaded machine does not stretch as it stretches the clock.
            while _cpu_seconds(process.pid) < 3:
                assert process.poll() is None
                time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        assert process.wait(timeout=60) == 130
        assert process.stderr.read() == b"interrupted\n"
    finally:
        process.kill()
        process.wait()
    if command == "demo":  # the staging folder went, the marker stays
        assert [p.name for p in (tmp_path / "out").iterdir()] == [".amber-demo-output.json"]


# Plans with one step longer than a second. The odds command's live session of this float plan
# at a la partage table, a goal of 10,000 base units walked by cents spin by spin (some 4 s),
# takes far longer than --spread-seconds and is left out; the main job's estimate of 10000 runs of 500
# won stakes each takes a few seconds, the host's own step.
LONG_STEPS = {
    "odds": (["--base-unit", "0.01", "--balance", "1000", "--goal", "100", "--max-loss", "1000",
              "--la-partage", "--spread-seconds", "2"], "the live session's distributions"),
    "demo": (["--base-unit", "0.01", "--balance", "1000", "--goal", "5", "--max-loss", "1000",
              "--spread-seconds", "3"], "the estimate of 10000 simulated runs"),
}
CLEAR = "\r\x1b[K"


def run_with_stderr(command, args, stderr, tmp_path):
    """The command with its stderr on ``stderr`` (a terminal's end, or a pipe), its stdout in
    a file; returns the process and the file."""
    if command == "demo":
        args = [*args, "--out", str(tmp_path / "out")]
    line = ([sys.executable, "-m", "amber_ladder_odds"] if command == "odds"
            else [sys.executable, str(SCRIPT)])
    out = (tmp_path / "stdout").open("w+b")
    env = dict(os.environ, AMBER_DEMO_PROG="demo.sh")
    return subprocess.Popen([*line, *args], stdout=out, stderr=stderr, env=env), out


def read_terminal(master, process, seconds=600):
    """Everything the terminal got until the process ended."""
    import select

    got, deadline = b"", time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # the other end closed with the process
                break
            if not data:
                break
            got += data
        elif process.poll() is not None:
            break
    return got.decode()


@pytest.mark.parametrize("command", ["odds", "demo"])
def test_a_long_step_shows_its_progress_on_a_terminal_in_place(tmp_path, command):
    import fcntl
    import struct
    import termios

    args, step = LONG_STEPS[command]
    master, terminal = os.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    try:
        process, out = run_with_stderr(command, args, terminal, tmp_path)
        os.close(terminal)
        shown = read_terminal(master, process)
    finally:
        os.close(master)
    assert process.wait(timeout=60) == 0
    # Only lines rewritten in place, each cleared before the next: never a new line, and the
    # last write clears the line, so the results below start on a clean one.
    assert "\n" not in shown and shown.endswith(CLEAR)
    draws = [text for text in shown.split(CLEAR) if text]
    # Each names its step and the seconds it has run, cut to the terminal's width less one.
    assert draws and all(len(text) <= 79 and re.match(r"[^:]+: \d+ s", text) for text in draws)
    if command == "odds":
        # One engine call: how far it is by the engine's estimate, going up; bounded, it says
        # when it is left out.
        found = [re.match(rf"{re.escape(step)}: \d+ s, about (\d+) % done, left out after 2 s",
                          text) for text in draws if text.startswith(step)]
        assert len(found) > 1 and all(found)
        shares = [int(match[1]) for match in found]
        assert shares == sorted(shares) and 0 < shares[-1] < 100
    else:  # the host's own estimate, no engine call, runs to its end
        assert f"{step}: 1 s (Ctrl-C stops)" in draws
    out.seek(0)
    results = out.read().decode()
    assert CLEAR not in results and results.splitlines()[-1]


def test_the_line_gives_the_engines_estimate_only_while_its_step_is_one_call(monkeypatch):
    # A step of several calls (a ranking) shows its seconds alone: each call's estimate starts
    # again from 0 and says nothing of the step's. A function of many engine calls that tells
    # its own estimate (a search, a grid of plans) is one call.
    import io

    import amber_ladder_odds as odds
    from amber_ladder_odds import _steps

    class Terminal(io.StringIO):
        def isatty(self):
            return True

    monkeypatch.setattr(_steps, "PROGRESS_AFTER", 0.0)
    monkeypatch.setattr(_steps, "REDRAW", 0.01)
    screen = Terminal()

    def last_line():
        time.sleep(0.1)  # some redraws
        return screen.getvalue().split(CLEAR)[-1]

    session = (0.01, 1000, 5, 1000)  # by cents at a la partage table, a third of a second
    with _steps.Progress(screen).showing("the step"):
        odds.live_distribution(*session, la_partage=True)
        assert re.fullmatch(r"the step: \d+ s, about \d+ % done \(Ctrl-C stops\)", last_line())
        odds.live_run(*session)
        assert re.fullmatch(r"the step: \d+ s \(Ctrl-C stops\)", last_line())
    assert screen.getvalue().endswith(CLEAR)
    with _steps.Progress(screen).showing("the search"):
        odds.needed_max_loss(1, 200, 20, 0.75)
        assert last_line() == "the search: 0 s, about 100 % done (Ctrl-C stops)"


@pytest.mark.parametrize("command", ["odds", "demo"])
def test_no_progress_when_stderr_is_not_a_terminal(tmp_path, command):
    args, _ = LONG_STEPS[command]
    process, out = run_with_stderr(command, args, subprocess.PIPE, tmp_path)
    _, err = process.communicate(timeout=600)
    assert process.returncode == 0 and err == b""
