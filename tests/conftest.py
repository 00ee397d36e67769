# Shared fixtures: the imported strategy module, a scripted wheel bound into it, the recording
# host of the live run, a page beside a copy of the installer, the browser of the page tests,
# and the main job's script as a module.
import importlib.util
import os
import shutil
from pathlib import Path

import pytest

from installer_support import Page
from live_host import live  # noqa: F401 (the live-run fixture, for every test module)
from support import ScriptedWheel

import Amber_Ladder


@pytest.fixture
def AL():
    """The strategy module; every name rebound by a test is restored afterwards."""
    saved = dict(vars(Amber_Ladder))
    yield Amber_Ladder
    namespace = vars(Amber_Ladder)
    for name in set(namespace) - set(saved):
        del namespace[name]
    namespace.update(saved)


@pytest.fixture
def wheel(AL, monkeypatch):
    """Binds a scripted wheel as the module's `Percentages`: call it with the results."""

    def install(results):
        fake = ScriptedWheel(results)
        monkeypatch.setattr(AL, "Percentages", fake)
        return fake

    return install


@pytest.fixture(scope="module")
def demo():
    """The main job's script, scripts/demo.py, imported as a module of its own."""
    script = Path(__file__).resolve().parents[1] / "scripts" / "demo.py"
    spec = importlib.util.spec_from_file_location("demo_under_test", script)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture
def page(tmp_path):
    """A page in a work folder beside a copy of the built installer."""
    return Page(tmp_path)


def unavailable(reason):
    """Outside CI a missing browser skips the check; in CI it fails it."""
    if os.environ.get("CI"):
        pytest.fail(f"{reason}; CI must run the browser check (scripts/browser.sh installs it)")
    pytest.skip(reason)


@pytest.fixture(scope="module")
def browser():
    """Debian's headless Chromium, driven by Playwright for Python."""
    chromium = os.environ.get("AMBER_CHROMIUM") or shutil.which("chromium")
    if not chromium:
        unavailable("Debian's chromium is not installed")
    try:
        from playwright.sync_api import sync_playwright
    except ImportError:
        unavailable("Playwright for Python is not installed")
    with sync_playwright() as playwright:
        # Root runs the browser without its sandbox.
        launched = playwright.chromium.launch(executable_path=chromium, args=["--no-sandbox"])
        yield launched
        launched.close()
