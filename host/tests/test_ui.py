# Tests of the host page: the lines the installer anchors on, and the page script before and after its edit.
import json
import re
import shutil
import subprocess
from pathlib import Path

import pytest

HOST = Path(__file__).resolve().parents[1]

UI = HOST / "ui"
HTML = (UI / "index.html").read_bytes().decode("utf-8")
JS = (UI / "scripts.js").read_bytes().decode("utf-8")
ANCHOR = " " * 48 + '<option value="Crimson Harbor">Crimson Harbor</option> '
PANELS = re.findall(r'<div id="(\w+Options)" class="options-panel" hidden>', HTML)


def test_page_lines_the_installer_relies_on():
    assert "\r" not in HTML and "\r" not in JS
    lines = HTML.split("\n")
    assert lines.count(ANCHOR) == 1
    options = [line for line in lines if "<option" in line]
    assert len(options) >= 4
    assert all(re.match(r" {48}<option", line) for line in options)
    assert "amberLadderOptions" in PANELS and '<script src="scripts.js"></script>' in HTML


def installed(js):
    """The page script as the installer leaves it."""
    lines = js.split("\n")
    at = next(i for i, line in enumerate(lines) if "toggleBrambleOptions();" in line)
    return "\n".join(lines[:at + 1] + ["toggleAmberLadderOptions();"] + lines[at + 1:])


def shown_panels(tmp_path, js, initial, *choices):
    script = tmp_path / "scripts.js"
    script.write_text(js)
    out = subprocess.run(["node", str(UI.parent / "tests" / "ui_harness.js"), str(script),
                          json.dumps(PANELS), initial, *choices],
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


@pytest.mark.skipif(shutil.which("node") is None, reason="node is not installed")
@pytest.mark.parametrize("edit, amber_at_start", [(lambda js: js, []), (installed, ["amberLadderOptions"])])
def test_strategy_choice_shows_only_its_panel(tmp_path, edit, amber_at_start):
    states = shown_panels(tmp_path, edit(JS), "Amber Ladder", "Bramble", "Amber Ladder", "")
    assert states == [amber_at_start, ["brambleOptions"], ["amberLadderOptions"], []]
