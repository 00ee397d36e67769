# Shared fixtures: the imported strategy module, a scripted wheel bound into it, the recording
# host of the live run, and a page beside a copy of the installer.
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


@pytest.fixture
def page(tmp_path):
    """A page in a work folder beside a copy of the built installer."""
    return Page(tmp_path)
