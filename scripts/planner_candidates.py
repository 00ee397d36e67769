# The base units the planner's page starts with: the stand-in host's candidates for the main
# job's table (its default --table and --currency), one line, separated by commas.
"""Prints the stand-in host's candidate base units for the main job's table, as serve's
--candidates takes them."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from demo_options import CASINO, Wheel_Pilot, build_parser  # noqa: E402


def candidates() -> list:
    """Wheel_Pilot.get_base_units for the table and currency the main job plays by default."""
    defaults = build_parser()
    return Wheel_Pilot.get_base_units(CASINO, defaults.get_default("table"),
                                      defaults.get_default("currency"))


if __name__ == "__main__":
    print(",".join(map(str, candidates())))
