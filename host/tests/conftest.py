# Test setup for the host stand-ins: import path, and a clean table state and output folder per test.
import sys
from pathlib import Path

import pytest

HOST = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(HOST))

import Wheel_Pilot  # noqa: E402


@pytest.fixture(autouse=True)
def clean_host(tmp_path, monkeypatch):
    """Every test starts with no tables, an empty event log and its own output folder."""
    monkeypatch.delenv("AMBER_HOST_OUT", raising=False)
    Wheel_Pilot.reset()
    Wheel_Pilot.set_output_dir(tmp_path / "out")
    yield tmp_path / "out"
    Wheel_Pilot.reset()
