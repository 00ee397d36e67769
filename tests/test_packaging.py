# The shipped wheel, checked as a host developer meets it: built by scripts/wheel.sh and repaired
# to a manylinux tag, installed into a fresh environment, its stubs read by mypy, its PyInstaller
# hook used by a real onedir freeze of a tiny host, and its build setting for the report's sender
# address carried into the mail. Slow (a wheel build, an install, a freeze): the test command runs
# it once in the plain pass, not against the sanitizer build.
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import textwrap
import tomllib
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
HOST = ROOT / "host"
PROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
VENDOR_SENDER = "reports@vendor-build.example"
PAGE_LINE = ' ' * 48 + '<option value="Amber Ladder">Amber Ladder</option>'


def run(cmd, *, env=None, cwd=None, timeout=900):
    """Runs a command with the host's modules off the path unless `env` puts them there."""
    full = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    full.update(env or {})
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, env=full,
                          cwd=cwd, timeout=timeout)


def checked(proc):
    assert proc.returncode == 0, f"exit {proc.returncode}\n{proc.stdout}\n{proc.stderr}"
    return proc


@pytest.fixture(scope="module")
def built_wheel(tmp_path_factory):
    """The repaired wheel: $AMBER_WHEEL when given, else one built now by scripts/wheel.sh
    with a vendor's sender address."""
    given = os.environ.get("AMBER_WHEEL")
    if given:
        return Path(given)
    dist = tmp_path_factory.mktemp("dist")
    foreign = {"notes.txt": b"kept", "other-1.0-py3-none-any.whl": b"not ours"}
    for name, content in foreign.items():
        (dist / name).write_bytes(content)
    checked(run(["bash", ROOT / "scripts/wheel.sh"],
                env={"AMBER_VENV": sys.prefix, "AMBER_DIST": str(dist),
                     "AMBER_SENDER_ADDRESS": VENDOR_SENDER}))
    ours = [p for p in dist.iterdir() if p.name not in foreign]
    assert len(ours) == 1 and ours[0].suffix == ".whl", ours
    assert {name: (dist / name).read_bytes() for name in foreign} == foreign
    return ours[0]


def test_wheel_placement_replaces_only_the_wheels_it_left(tmp_path):
    """The dist folder step of scripts/wheel.sh, with stand-in wheel files."""
    dist, elsewhere, made = tmp_path / "dist", tmp_path / "elsewhere", tmp_path / "made"
    built = tmp_path / "built"
    built.mkdir()
    dist.mkdir()
    (dist / "mine-by-hand.whl").write_text("a wheel this step never left")

    def place(version, folder):
        wheel = built / f"amber_ladder-{version}-cp312-cp312-manylinux_2_17_x86_64.whl"
        wheel.write_text(version)
        checked(run(["bash", "-c", f'source "{ROOT}/scripts/packaging.sh"; place_wheel "$@"',
                     "place", wheel, folder, made]))

    place("0.1.0", dist)
    place("0.1.0", elsewhere)
    place("0.2.0", dist)
    assert sorted(p.name for p in dist.iterdir()) == [
        "amber_ladder-0.2.0-cp312-cp312-manylinux_2_17_x86_64.whl", "mine-by-hand.whl"]
    assert [p.name for p in elsewhere.iterdir()] == [
        "amber_ladder-0.1.0-cp312-cp312-manylinux_2_17_x86_64.whl"]
    (elsewhere / "amber_ladder-0.1.0-cp312-cp312-manylinux_2_17_x86_64.whl").unlink()
    place("0.3.0", dist)
    assert made.read_text().splitlines() == [
        str(dist / "amber_ladder-0.3.0-cp312-cp312-manylinux_2_17_x86_64.whl")]


@pytest.fixture(scope="module")
def venv(built_wheel, tmp_path_factory):
    """A fresh environment holding only the wheel and PyInstaller."""
    where = tmp_path_factory.mktemp("venv") / "env"
    checked(run([sys.executable, "-m", "venv", where]))
    python = where / "bin" / "python"
    pyinstaller = next(line for line in (ROOT / "requirements/packaging.txt").read_text().split("\n")
                       if line.startswith("pyinstaller"))
    checked(run([python, "-m", "pip", "install", "--quiet", "--disable-pip-version-check",
                 built_wheel, pyinstaller]))
    return python


def test_wheel_is_manylinux_and_carries_licence_stubs_and_hook(built_wheel):
    assert re.search(r"-cp312-cp312-.*manylinux.*\.whl$", built_wheel.name), built_wheel.name
    with zipfile.ZipFile(built_wheel) as z:
        names = z.namelist()
        info = f"amber_ladder-{PROJECT['version']}.dist-info"
        metadata = z.read(f"{info}/METADATA").decode()
        licence = z.read(f"{info}/licenses/LICENSE")
        entry_points = z.read(f"{info}/entry_points.txt").decode()
    for module in ("Amber_Ladder", "Add_strategy_Amber_Ladder"):
        assert any(re.fullmatch(rf"{module}\.cpython-312-[^/]*\.so", n) for n in names), module
        assert f"{module}-stubs/__init__.pyi" in names
        assert f"amber_ladder_pyinstaller/hook-{module}.py" in names
    assert f"Version: {PROJECT['version']}\n" in metadata
    assert "License-Expression: MIT\n" in metadata and "Proprietary" not in metadata
    assert licence == (ROOT / "LICENSE").read_bytes() and b"MIT License" in licence
    assert re.search(r"\[pyinstaller40\]\s+hook-dirs = amber_ladder_pyinstaller:get_hook_dirs",
                     entry_points)


def test_version_is_the_projects_and_the_changelogs(venv):
    proc = checked(run([venv, "-c", "import importlib.metadata as m; "
                        "print(m.version('amber-ladder'))"]))
    assert proc.stdout.strip() == PROJECT["version"]
    # The latest release's entry comes first, below the changes not released yet, if any.
    first = re.search(r"^## (?!Unreleased$)(\S+)", (ROOT / "CHANGELOG.md").read_text(), re.M)
    assert first and first.group(1) == PROJECT["version"], "CHANGELOG.md has no entry for it"


def test_the_installed_wheel_serves_the_planners_page_files(built_wheel, venv):
    page = ROOT / "odds/amber_ladder_odds/page"
    with zipfile.ZipFile(built_wheel) as z:
        for source in page.iterdir():
            assert z.read(f"amber_ladder_odds/page/{source.name}") == source.read_bytes()
    serve = subprocess.Popen([str(venv), "-m", "amber_ladder_odds", "serve", "--no-browser"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             cwd=venv.parent)
    try:
        line = serve.stdout.readline()
        port = int(re.fullmatch(r"planner at http://127\.0\.0\.1:(\d+)/\n", line).group(1))

        def get(path):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            try:
                connection.request("GET", path)
                response = connection.getresponse()
                assert response.status == 200, path
                return response.read()
            finally:
                connection.close()

        for path, source in [("/", "index.html"), ("/planner.js", "planner.js"),
                             ("/planner.css", "planner.css")]:
            body = get(path)
            if source == "index.html":  # its markers filled with the command line's words
                assert b"{{" not in body and b"reached the goal" in body
            else:
                assert body == (page / source).read_bytes()
        assert json.loads(get("/api/odds?goal=10"))["plan"]["goal"] == 10
    finally:
        serve.send_signal(signal.SIGINT)
        out, err = serve.communicate(timeout=30)
    assert (serve.returncode, out, err) == (130, "", "interrupted\n")


def test_report_mail_comes_from_the_address_set_at_build_time(venv, tmp_path):
    if os.environ.get("AMBER_WHEEL"):
        pytest.skip("a given wheel was not built with the vendor address of this test")
    play = textwrap.dedent(f"""
        import Amber_Ladder, Wheel_Pilot as W
        W.open_session("Harbor Lights Casino", "European Roulette", 100, seed=5,
                       out_dir={str(tmp_path)!r})
        Amber_Ladder.Amber_Ladder_Strategy("Harbor Lights Casino", "European Roulette", "EUR",
                                           1, 100, 2, 20, "player@example.org", 3, False, "red")
        (mail,) = W.events("send_email")
        print(mail.args[-1])
    """)
    proc = checked(run([venv, "-c", play], env={"PYTHONPATH": str(HOST)}))
    assert proc.stdout.strip() == VENDOR_SENDER
    (message,) = (tmp_path / "outbox").glob("*.eml")
    assert f"From: {VENDOR_SENDER}" in message.read_text()


# Two host scripts for mypy --strict: every callable called as a host would, with the result
# types the stubs promise; then a call missing an argument and one passing text as an amount.
GOOD_HOST = """
    from typing import Literal, assert_type

    import Add_strategy_Amber_Ladder
    import Amber_Ladder


    def plan(goal: int | float) -> tuple[int | float, float]:
        answer = Amber_Ladder.Amber_Ladder_Simulator(1, 100, goal, 50.5)
        assert_type(answer, Literal["yes", "no"])
        chance = Amber_Ladder.Amber_Ladder_Percentage(base_unit=0.5, initial_balance=100,
                                                      goal=goal, max_loss=50)
        assert_type(chance, float)
        return Amber_Ladder.Amber_Ladder_Optimal_Base_Unit("Harbor", "European Roulette", "EUR",
                                                           100, goal, max_loss=50)


    def play() -> None:
        assert_type(Amber_Ladder.Amber_Ladder_Strategy(
            "Harbor", "European Roulette", "EUR", 0.5, 100, 10, 50, "me@example.org", 3,
            liveStats=False, option="red"), None)
        Add_strategy_Amber_Ladder.add_code_after_line("index.html", "\\nX\\n", "anchor")
        print(Add_strategy_Amber_Ladder.base_path)
"""
BAD_HOST = """
    import Amber_Ladder

    Amber_Ladder.Amber_Ladder_Simulator(1, 100, 10)
    Amber_Ladder.Amber_Ladder_Percentage("1", 100, 10, 50)
"""


@pytest.mark.parametrize("script, errors", [
    (GOOD_HOST, []),
    (BAD_HOST, ['bad_host.py:4: error: Missing positional argument "max_loss" in call to '
                '"Amber_Ladder_Simulator"  [call-arg]',
                'bad_host.py:5: error: Argument 1 to "Amber_Ladder_Percentage" has incompatible '
                'type "str"; expected "int | float"  [arg-type]']),
], ids=["correct calls", "missing argument"])
def test_mypy_strict_reads_the_installed_stubs(venv, tmp_path, script, errors):
    name = "bad_host.py" if errors else "good_host.py"
    (tmp_path / name).write_text(textwrap.dedent(script))
    proc = run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                "--python-executable", venv, name], cwd=tmp_path)
    found = [line for line in proc.stdout.splitlines() if ": error:" in line]
    assert found == errors, proc.stdout + proc.stderr
    assert proc.returncode == (1 if errors else 0), proc.stdout + proc.stderr


def test_stubs_name_what_the_modules_hold(tmp_path):
    """mypy's stubtest against this environment's build: every callable and value the two
    modules define is in the stubs, and the stubs name nothing the modules lack (stubtest
    leaves the imported modules out). add_code_after_line is a function object of the module's
    own type, which stubtest does not take for a function; the mypy check above covers it."""
    allow = tmp_path / "allowlist.txt"
    allow.write_text("Add_strategy_Amber_Ladder.add_code_after_line\n")
    # The installer edits the pages where a frozen host keeps them: here, an empty folder.
    code = (f"import sys; sys._MEIPASS = {str(tmp_path)!r}; from mypy.stubtest import main; "
            f"sys.argv = ['stubtest', 'Amber_Ladder', 'Add_strategy_Amber_Ladder', "
            f"'--allowlist', {str(allow)!r}]; sys.exit(main())")
    proc = run([sys.executable, "-c", code], env={"PYTHONPATH": str(HOST)}, cwd=tmp_path)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "Success: no issues found in 2 modules" in proc.stdout


# The tiny host: it imports only the two modules, so everything else that the frozen program
# needs (tkinter, tkinter.messagebox and the host's own three modules) comes from the hook.
TINY_HOST = """
    import json
    import sys

    import Amber_Ladder
    import Add_strategy_Amber_Ladder

    print(json.dumps({
        "meipass": sys._MEIPASS,
        "base_path": Add_strategy_Amber_Ladder.base_path,
        "no_spin": Amber_Ladder.Amber_Ladder_Simulator(1, 100, 0, 50),
        "cannot_bet": Amber_Ladder.Amber_Ladder_Simulator(5, 100, 10, 4),
        "played": Amber_Ladder.Amber_Ladder_Simulator(1, 100, 10, 50),
        "spin_source": Amber_Ladder.Percentages.__file__,
        "tk": Amber_Ladder.tk.__name__,
        "messagebox": Amber_Ladder.messagebox.__name__,
        "window": Amber_Ladder.Live_Graph.LiveGraph.__name__,
    }))
"""


def test_frozen_host_finds_the_hidden_imports_and_registers_its_bundled_page(venv, tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    (src / "tiny_host.py").write_text(textwrap.dedent(TINY_HOST))
    for module in ("Wheel_Pilot.py", "Percentages.py", "Live_Graph.py"):
        shutil.copy(HOST / module, src)
    for page in ("index.html", "scripts.js"):
        shutil.copy(HOST / "ui" / page, src)
    build = checked(run(
        [venv, "-m", "PyInstaller", "--onedir", "--noconfirm", "--clean", "--log-level", "INFO",
         "--distpath", tmp_path / "dist", "--workpath", tmp_path / "work",
         "--specpath", tmp_path, "--add-data", f"{src / 'index.html'}{os.pathsep}.",
         "--add-data", f"{src / 'scripts.js'}{os.pathsep}.", src / "tiny_host.py"],
        cwd=src))
    assert re.search(r"hook-Amber_Ladder\.py.*amber_ladder_pyinstaller", build.stdout + build.stderr)
    bundle = tmp_path / "dist" / "tiny_host"
    internal = bundle / "_internal"
    original = {page: (src / page).read_text() for page in ("index.html", "scripts.js")}

    for _ in range(2):  # a second start of the program registers nothing more
        proc = checked(run([bundle / "tiny_host"], cwd=tmp_path))
        answers = json.loads(proc.stdout.splitlines()[-1])
        assert Path(answers["meipass"]) == internal
        assert Path(answers["base_path"]) == internal
        assert answers["no_spin"] == "yes" and answers["cannot_bet"] == "no"
        assert answers["played"] in ("yes", "no")
        assert Path(answers["spin_source"]).parent == internal
        assert (answers["tk"], answers["messagebox"]) == ("tkinter", "tkinter.messagebox")
        assert answers["window"] == "LiveGraph"
        page = (internal / "index.html").read_text().splitlines()
        script = (internal / "scripts.js").read_text().splitlines()
        anchor = next(i for i, line in enumerate(page) if "Crimson Harbor</option> " in line)
        assert page[anchor + 1] == PAGE_LINE and page.count(PAGE_LINE) == 1
        call = next(i for i, line in enumerate(script) if "toggleBrambleOptions();" in line)
        assert script[call + 1] == "toggleAmberLadderOptions();"
        assert script.count("toggleAmberLadderOptions();") == 1
    # The sources beside the host's script are not the ones edited.
    assert {p: (src / p).read_text() for p in original} == original
