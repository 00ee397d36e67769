# The main job: Amber Ladder against the stand-in host, from the estimate to a whole live session
# on the simulated table and the registration of the strategy in a copy of the host's page.
import argparse
import contextlib
import difflib
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "host"))

import Live_Graph  # noqa: E402,F401  (the strategy imports it too)
import Percentages  # noqa: E402
import Wheel_Pilot  # noqa: E402

import Amber_Ladder  # noqa: E402

CASINO = "Harbor Lights Casino"


def plan_estimate(args):
    """Prints the success estimate for the plan given on the command line."""
    print(f"== Success estimate: base unit {args.base_unit}, balance {args.balance}, "
          f"goal {args.goal}, loss limit {args.max_loss}")
    Percentages.seed(args.seed)
    percent = Amber_Ladder.Amber_Ladder_Percentage(args.base_unit, args.balance, args.goal,
                                                   args.max_loss)
    print(f"   {percent}% of 10000 simulated runs reach the goal")


def best_base_unit(args):
    """Prints the best base unit among the stand-in host's candidates for the table."""
    candidates = Wheel_Pilot.get_base_units(CASINO, args.table, args.currency)
    print(f"== Best base unit at {args.table!r} among {list(candidates)}")
    Percentages.seed(args.seed)
    unit, percent = Amber_Ladder.Amber_Ladder_Optimal_Base_Unit(
        CASINO, args.table, args.currency, args.balance, args.goal, args.max_loss)
    print(f"   base unit {unit}: {percent}% of its simulated runs reach the goal")
    return unit


def live_session(args, out, base_unit):
    """Plays one whole live session on the simulated table and shows what it left behind."""
    print(f"== Live session at {args.table!r}, betting {args.option!r} with base unit {base_unit}")
    Wheel_Pilot.reset()
    Wheel_Pilot.open_session(CASINO, args.table, args.balance, seed=args.seed, out_dir=out)
    Amber_Ladder.Amber_Ladder_Strategy(
        CASINO, args.table, args.currency, base_unit, args.balance, args.goal, args.max_loss,
        "player@example.org", "demo", True, args.option)
    record = Wheel_Pilot.read_records(out)[-1]
    spins, balances = Wheel_Pilot.read_balance_history(out)
    mails = sorted((out / Wheel_Pilot.OUTBOX).glob("*.eml"))
    print(f"   outcome: {record['outcome']} after {len(spins) - 1} spins, "
          f"final balance {record['final_balance']} (the table holds "
          f"{Wheel_Pilot.account(CASINO, args.table)}), duration {record['duration']}")
    print(f"   balance chart:   {out / 'balance_chart.png'}")
    print(f"   balance history: {out / Wheel_Pilot.BALANCE_FILE} ({len(balances)} points)")
    print(f"   run record:      {out / Wheel_Pilot.RECORDS_FILE}")
    print(f"   report mail:     {mails[-1] if mails else '(none)'}")
    return record["outcome"]


def register_in_page(out):
    """Copies the stand-in page, imports the installer on it in a new process, shows the edit."""
    ui = out / "ui"
    shutil.rmtree(ui, ignore_errors=True)
    shutil.copytree(ROOT / "host" / "ui", ui)
    print(f"== Registering the strategy in a copy of the host's page: {ui}")
    code = ("import sys; sys._MEIPASS = sys.argv[1]; import Add_strategy_Amber_Ladder")
    done = subprocess.run([sys.executable, "-c", code, str(ui)], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"the installer failed:\n{done.stderr}")
    for line in done.stdout.splitlines():
        print(f"   installer: {line}")
    for name in ("index.html", "scripts.js"):
        before = (ROOT / "host" / "ui" / name).read_text().splitlines()
        after = (ui / name).read_text().splitlines()
        for line in difflib.ndiff(before, after):
            if line.startswith("+ "):
                print(f"   {name}: + {line[2:].strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", type=Path, default=ROOT / "amber_output",
                        help="folder for the session's chart, records and mail")
    parser.add_argument("--table", default="European Roulette")
    parser.add_argument("--currency", default="EUR")
    parser.add_argument("--option", default="red",
                        choices=["red", "black", "even", "odd", "low", "high"])
    parser.add_argument("--base-unit", type=float, default=1)
    parser.add_argument("--balance", type=float, default=200)
    parser.add_argument("--goal", type=float, default=20)
    parser.add_argument("--max-loss", type=float, default=100)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    for name in ("base_unit", "balance", "goal", "max_loss"):
        value = getattr(args, name)
        if value == int(value):
            setattr(args, name, int(value))
    out = args.out.resolve()
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)

    plan_estimate(args)
    unit = best_base_unit(args)
    outcome = live_session(args, out, unit)
    register_in_page(out)
    print(f"== Done: the live session ended {outcome!r}; everything it left is in {out}")


if __name__ == "__main__":
    with contextlib.suppress(KeyboardInterrupt):
        main()
