"""Smoke test of an installed wheel, for release builds made elsewhere (cibuildwheel's
test-command): python scripts/smoke_wheel.py PROJECT_DIR

Imports both modules against the stand-in host of PROJECT_DIR/host, plays two simulated runs
whose answers need no spin and one that spins, and lets the installer register the strategy in
a copy of the stand-in page, found the way a frozen host is (sys._MEIPASS). Exits non-zero on
the first failure.
"""

import importlib.metadata
import shutil
import sys
import tempfile
from pathlib import Path


def main(project):
    sys.path.insert(0, str(project / "host"))
    import Amber_Ladder

    assert Amber_Ladder.Amber_Ladder_Simulator(1, 100, 0, 50) == "yes"
    assert Amber_Ladder.Amber_Ladder_Simulator(5, 100, 10, 4) == "no"
    assert Amber_Ladder.Amber_Ladder_Simulator(1, 100, 10, 50) in ("yes", "no")
    with tempfile.TemporaryDirectory() as bundle:
        for page in ("index.html", "scripts.js"):
            shutil.copy(project / "host" / "ui" / page, bundle)
        sys._MEIPASS = bundle
        import Add_strategy_Amber_Ladder

        assert Add_strategy_Amber_Ladder.base_path == bundle
        page = Path(bundle, "index.html").read_text().splitlines()
        script = Path(bundle, "scripts.js").read_text().splitlines()
        assert page.count(" " * 48 + '<option value="Amber Ladder">Amber Ladder</option>') == 1
        assert script.count("toggleAmberLadderOptions();") == 1
    print("amber-ladder", importlib.metadata.version("amber-ladder"), "works on", sys.platform)


if __name__ == "__main__":
    main(Path(sys.argv[1]).resolve())
