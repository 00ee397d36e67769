# Importing the installer: the namespace it leaves, the host files it edits and where it finds
# them, an import that finds the strategy registered already, the version check, the failures
# that fail the import, and one module per process. Every import runs in a fresh interpreter.
import os

import pytest

from installer_support import (MODULE, OPTION_LINE, PAGE_ANCHOR, console_of, place_module,
                               result_of, snapshot)
from support import CHILD_ENTRIES as ENTRIES, run_python

INDENT = " " * 48
PAGE = (
    "<select id=\"strategy\">\n"
    f"{INDENT}<option value=\"Bramble\">Bramble</option>\n"
    f"{INDENT}<option value=\"Crimson Harbor\">Crimson Harbor</option> \n"
    f"{INDENT}<option value=\"Tidewater\">Tidewater</option>\n"
    "</select>\n"
)
PAGE_DONE = (
    "<select id=\"strategy\">\n"
    f"{INDENT}<option value=\"Bramble\">Bramble</option>\n"
    f"{INDENT}<option value=\"Crimson Harbor\">Crimson Harbor</option> \n"
    f"{INDENT}<option value=\"Amber Ladder\">Amber Ladder</option>\n"
    f"{INDENT}<option value=\"Tidewater\">Tidewater</option>\n"
    "</select>\n"
)
SCRIPT = "function startUp() {\n    toggleBrambleOptions();\n    toggleTidewaterOptions();\n}\n"
SCRIPT_DONE = ("function startUp() {\n    toggleBrambleOptions();\ntoggleAmberLadderOptions();\n"
               "    toggleTidewaterOptions();\n}\n")

INIT_ENTRY = ["init Add_strategy_Amber_Ladder", "Add_strategy_Amber_Ladder"]


class Host:
    """A host folder holding a copy of the module beside its page and script."""

    def __init__(self, folder, page=PAGE, script=SCRIPT):
        self.folder = folder
        place_module(folder)
        self.page = folder / "index.html"
        self.script = folder / "scripts.js"
        self.write(page, script)

    def write(self, page, script):
        """Writes the two files as given (None: no such file), with exactly these bytes."""
        for path, text in ((self.page, page), (self.script, script)):
            if text is not None:
                path.write_bytes(text.encode())

    def texts(self):
        return self.page.read_bytes().decode(), self.script.read_bytes().decode()

    def run(self, code="import Add_strategy_Amber_Ladder", *options, **kwargs):
        """Imports the copy of the installer here (or runs `code`) in a fresh interpreter."""
        return run_python(code, *options, module_dir=self.folder, **kwargs)


@pytest.fixture
def host(tmp_path):
    return Host(tmp_path / "host")


def test_namespace_after_import(host):
    out = result_of(host.run("""
        import builtins, json, os
        import Add_strategy_Amber_Ladder as m
        ns = vars(m)
        print("RESULT", json.dumps({
            "names": sorted(ns),
            "modules": [ns["os"] is os, ns["sys"] is sys, ns["__builtins__"] is builtins],
            "none": [ns["__doc__"] is None],
            "texts": [ns["code1"], ns["code2"]],
            "paths": [ns["base_path"], ns["file_path_html"], ns["file_path_js"], ns["__file__"]],
            "test": [type(ns["__test__"]).__name__, len(ns["__test__"])],
            "spec": [ns["__name__"], ns["__package__"], ns["__loader__"] is m.__spec__.loader,
                     ns["__spec__"].name],
            "function": ns["add_code_after_line"].__globals__ is ns,
        }))
    """))
    folder = str(host.folder)
    assert out == {
        "names": sorted(["__name__", "__doc__", "__package__", "__loader__", "__spec__",
                         "__file__", "__builtins__", "os", "sys", "add_code_after_line", "code1",
                         "code2", "base_path", "file_path_html", "file_path_js", "__test__"]),
        "modules": [True, True, True],
        "none": [True],
        "texts": ["\n" + OPTION_LINE + "\n", "\ntoggleAmberLadderOptions();\n"],
        "paths": [folder, os.path.join(folder, "index.html"), os.path.join(folder, "scripts.js"),
                  str(next(host.folder.glob(MODULE + "*")))],
        "test": ["dict", 0],
        "spec": [MODULE, "", True, MODULE],
        "function": True,
    }


@pytest.mark.parametrize("frozen", [False, True])
def test_files_come_from_meipass_or_the_module_folder(tmp_path, frozen):
    host = Host(tmp_path / "host")
    bundle = Host(tmp_path / "bundle")
    setup = f"sys._MEIPASS = {str(bundle.folder)!r}\n" if frozen else ""
    proc = host.run(setup + "import json, Add_strategy_Amber_Ladder as m\n"
                    "print('RESULT', json.dumps(m.base_path))")
    edited, kept = (bundle, host) if frozen else (host, bundle)
    assert result_of(proc) == str(edited.folder)
    assert console_of(proc) == []
    assert edited.texts() == (PAGE_DONE, SCRIPT_DONE)
    assert kept.texts() == (PAGE, SCRIPT)


def test_page_anchor_needs_its_trailing_blank(host):
    page = PAGE.replace("Crimson Harbor</option> \n", "Crimson Harbor</option>\n")
    host.write(page, SCRIPT)
    before = snapshot(host.page)
    proc = host.run()
    assert console_of(proc) == [f"Target line '{PAGE_ANCHOR}' not found in file. Code not added."]
    assert snapshot(host.page) == before
    assert host.texts()[1] == SCRIPT_DONE


@pytest.mark.parametrize("missing", ["index.html", "scripts.js"])
def test_missing_file_is_reported_and_the_other_edited(host, missing):
    (host.folder / missing).unlink()
    proc = host.run()
    path = host.folder / missing
    assert console_of(proc) == [f"An error occurred: [Errno 2] No such file or directory: '{path}'"]
    assert not path.exists()
    other = host.script if missing == "index.html" else host.page
    assert other.read_text() == (SCRIPT_DONE if missing == "index.html" else PAGE_DONE)


@pytest.mark.parametrize("line_end", ["\n", "\r\n"])
def test_second_process_finds_the_strategy_registered(host, line_end):
    host.write(PAGE.replace("\n", line_end), SCRIPT.replace("\n", line_end))
    first = host.run()
    assert console_of(first) == []
    assert host.texts() == (PAGE_DONE, SCRIPT_DONE)
    page, script = snapshot(host.page), snapshot(host.script)
    second = host.run()
    assert console_of(second) == []
    assert (snapshot(host.page), snapshot(host.script)) == (page, script)


# A file counts as registered only when the line right after its first anchor line is exactly
# the line the import would insert.
@pytest.mark.parametrize("page, script, page_kept, script_kept", [
    pytest.param(PAGE_DONE, SCRIPT_DONE, True, True, id="both-registered"),
    pytest.param(PAGE_DONE.replace(INDENT + "<option value=\"Amber", "    <option value=\"Amber"),
                 SCRIPT_DONE.replace("\ntoggleAmber", "\n    toggleAmber"), False, False,
                 id="other-indent"),
    pytest.param(PAGE_DONE.replace("</option> \n", "</option> \n\n"),
                 SCRIPT_DONE.replace("();\ntoggleAmber", "();\n\ntoggleAmber"), False, False,
                 id="blank-line-between"),
    pytest.param(PAGE + PAGE_DONE, SCRIPT + SCRIPT_DONE, False, False, id="after-a-later-anchor"),
    pytest.param(PAGE_DONE.rstrip("\n").rsplit("\n", 2)[0], SCRIPT_DONE.split("\n    toggleT")[0],
                 True, True, id="registered-line-last-without-break"),
    pytest.param(PAGE_DONE, SCRIPT, True, False, id="only-the-page"),
])
def test_registration_is_skipped_only_when_exactly_present(host, page, script, page_kept,
                                                           script_kept):
    host.write(page, script)
    before = snapshot(host.page), snapshot(host.script)
    proc = host.run()
    assert console_of(proc) == []
    after = snapshot(host.page), snapshot(host.script)
    assert [before[0] == after[0], before[1] == after[1]] == [page_kept, script_kept]
    page_now, script_now = host.texts()
    if not page_kept:
        assert page_now.count("Amber Ladder</option>") == page.count("Amber Ladder</option>") + 1
    if not script_kept:
        assert script_now.count("toggleAmberLadderOptions();") == (
            script.count("toggleAmberLadderOptions();") + 1)


def test_function_still_inserts_a_copy_on_every_call(host):
    host.run()
    host.run("""
        import Add_strategy_Amber_Ladder as m
        m.add_code_after_line(m.file_path_js, m.code2, "toggleBrambleOptions();")
    """)
    assert host.texts()[1].count("toggleAmberLadderOptions();") == 2


@pytest.mark.parametrize("version", [(3, 11), (3, 13)])
def test_other_version_warns_after_recording_then_imports(host, version):
    out = result_of(host.run(f"""
        import importlib.util, json, warnings
        sys.version_info = {version + (0, "final", 0)!r}
        spec = importlib.util.find_spec({MODULE!r})
        module = importlib.util.module_from_spec(spec)
        seen = []
        def show(message, category, *args, **kwargs):
            ns = vars(module)
            seen.append([str(message), category.__name__, "__builtins__" in ns,
                         {MODULE!r} in sys.modules, "os" in ns])
        warnings.showwarning = show
        warnings.simplefilter("always")
        spec.loader.exec_module(module)
        print("RESULT", json.dumps(seen))
    """))
    assert out == [[f"compile time Python version 3.12 of module '{MODULE}' does not match "
                    f"runtime version {version[0]}.{version[1]}", "RuntimeWarning", True, False,
                    False]]
    assert host.texts() == (PAGE_DONE, SCRIPT_DONE)


def test_version_warning_as_error_fails_the_import_and_a_retry_runs_the_body(host):
    proc = host.run(ENTRIES + f"""
import json, warnings
real = sys.version_info
sys.version_info = (3, 13, 0, "final", 0)
try:
    import Add_strategy_Amber_Ladder
except RuntimeWarning as e:
    failure = [str(e), entries(e)[-1], {MODULE!r} in sys.modules]
    untouched = open("index.html").read() == {PAGE!r}
sys.version_info = real
import Add_strategy_Amber_Ladder
print("RESULT", json.dumps([failure, untouched]))
""", "-W", "error::RuntimeWarning")
    assert result_of(proc) == [[f"compile time Python version 3.12 of module '{MODULE}' does not "
                                "match runtime version 3.13", INIT_ENTRY, False], True]
    assert host.texts() == (PAGE_DONE, SCRIPT_DONE)


@pytest.mark.parametrize("frozen", [False, True])
@pytest.mark.parametrize("file_value, error", [
    ("None", ["TypeError", "expected str, bytes or os.PathLike object, not NoneType"]),
    ("missing", ["NameError", "name '__file__' is not defined"]),
])
def test_module_file_that_gives_no_folder_fails_the_import(tmp_path, frozen, file_value, error):
    host = Host(tmp_path / "host")
    bundle = Host(tmp_path / "bundle")
    change = "del module.__file__" if file_value == "missing" else "module.__file__ = None"
    out = result_of(host.run(ENTRIES + f"""
import importlib.util, json
if {frozen}:
    sys._MEIPASS = {str(bundle.folder)!r}
spec = importlib.util.find_spec({MODULE!r})
module = importlib.util.module_from_spec(spec)
{change}
try:
    spec.loader.exec_module(module)
except Exception as e:
    print("RESULT", json.dumps([type(e).__name__, str(e), entries(e)]))
"""))
    assert out[:2] == error
    assert INIT_ENTRY in out[2]
    assert host.texts() == bundle.texts() == (PAGE, SCRIPT)


@pytest.mark.parametrize("name", ["open", "print"])
def test_missing_builtin_fails_the_import(host, name):
    proc = host.run(ENTRIES + f"""
import builtins, json
del builtins.{name}
try:
    import Add_strategy_Amber_Ladder
except NameError as e:
    sys.stdout.write("RESULT " + json.dumps([str(e), entries(e)[-1], {MODULE!r} in sys.modules]))
""")
    assert result_of(proc) == [f"name '{name}' is not defined", INIT_ENTRY, False]
    assert host.texts() == (PAGE, SCRIPT)


def test_open_and_print_are_the_ones_found_at_import(host):
    host.script.unlink()
    out = result_of(host.run("""
        import builtins, json
        real_print, shown = builtins.print, []
        builtins.print = lambda *args: shown.append(args)
        import Add_strategy_Amber_Ladder as m
        def broken(*args, **kwargs):
            raise AssertionError("looked up again")
        builtins.open = builtins.print = broken
        m.add_code_after_line("missing.txt", "NEW", "A")
        real_print("RESULT", json.dumps(shown))
    """))
    assert out == [[f"An error occurred: [Errno 2] No such file or directory: '{host.script}'"],
                   ["An error occurred: [Errno 2] No such file or directory: 'missing.txt'"]]
    assert host.page.read_text() == PAGE_DONE


def test_body_runs_once_per_process(host):
    out = result_of(host.run(f"""
        import importlib, json
        import Add_strategy_Amber_Ladder as first
        for path, text in ((first.file_path_html, {PAGE!r}), (first.file_path_js, {SCRIPT!r})):
            with open(path, "w") as f:
                f.write(text)
        del sys.modules[{MODULE!r}]
        again = importlib.import_module({MODULE!r})
        print("RESULT", json.dumps([again is first, importlib.reload(again) is first]))
    """))
    assert out == [True, True]
    assert host.texts() == (PAGE, SCRIPT)
