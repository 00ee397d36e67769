"""python -m amber_ladder_odds: the exact odds of one Amber Ladder plan, as a plain table."""

from __future__ import annotations

import argparse
import math
import sys

from . import best_base_unit, estimate_band, live_run, simulated_run

DESCRIPTION = """\
The exact odds of an Amber Ladder plan on a European wheel (37 pockets, zero loses): the
chance that one simulated run (Amber_Ladder_Simulator) reaches the goal, how long it runs and
what it ends with; the band that the 10000-run estimate of Amber_Ladder_Percentage falls in;
the chance of each outcome of one live session (Amber_Ladder_Strategy, every betting window
open) and its expected result. All figures are sums over every sequence of spins, not
simulations."""


def amount(text: str) -> int | float:
    """An amount as typed: an integer when it reads as one, else a float."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None


def amount_list(text: str) -> list[int | float]:
    """A comma-separated list of amounts."""
    return [amount(part) for part in text.split(",") if part.strip()]


def amount_range(text: str) -> list[int | float]:
    """START:STOP:STEP, both ends included, each value put to two decimals."""
    try:
        start, stop, step = (float(part) for part in text.split(":"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not START:STOP:STEP: {text!r}") from None
    if not (step > 0 and stop >= start and math.isfinite(start + stop + step)):
        raise argparse.ArgumentTypeError(f"not an increasing range: {text!r}")
    count = int(math.floor((stop - start) / step + 1e-9)) + 1
    if count > 500:
        raise argparse.ArgumentTypeError(f"{count} base units is more than 500: {text!r}")
    return [round(start + i * step, 2) for i in range(count)]


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="python -m amber_ladder_odds", description=DESCRIPTION,
                                formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    p.add_argument("--base-unit", type=amount, default=1, help="the bottom stake")
    p.add_argument("--initial-balance", type=amount, default=100, help="the starting balance")
    p.add_argument("--goal", type=amount, default=10, help="the profit at which a run stops")
    p.add_argument("--max-loss", type=amount, default=50,
                   help="the loss limit: no stake may take the balance below "
                        "initial balance minus this")
    p.add_argument("--table-maximum", type=amount, default=math.inf,
                   help="the live table's largest stake on an even chance")
    p.add_argument("--la-partage", action="store_true",
                   help="the live table gives half a stake back on zero")
    p.add_argument("--runs", type=int, default=10000, help="runs behind the estimate")
    p.add_argument("--level", type=float, default=0.95,
                   help="the share of estimates the band must hold")
    group = p.add_mutually_exclusive_group()
    group.add_argument("--candidates", type=amount_list, metavar="A,B,...",
                       help="base units to rank by exact success (and to chart)")
    group.add_argument("--range", type=amount_range, metavar="START:STOP:STEP",
                       help="base units to rank and chart, both ends included")
    p.add_argument("--chart", metavar="FILE.png",
                   help="draw success and expected result by base unit (needs matplotlib: "
                        "the 'chart' extra)")
    return p


def signed(value: float) -> str:
    """A result with its sign spelled out."""
    if value > 0:
        return f"{value:+10.4f}   a gain"
    if value < 0:
        return f"{value:+10.4f}   a loss"
    return f"{0:10.4f}   even"


def report(args: argparse.Namespace) -> list[str]:
    """The table's lines."""
    bu, ib, goal, loss = args.base_unit, args.initial_balance, args.goal, args.max_loss
    sim = simulated_run(bu, ib, goal, loss)
    low, high = estimate_band(sim.success, args.runs, args.level)
    live = live_run(bu, ib, goal, loss, table_maximum=args.table_maximum,
                    la_partage=args.la_partage)
    partage = "la partage" if args.la_partage else "no la partage"
    lines = [
        f"Plan: base unit {bu}, initial balance {ib}, goal {goal}, loss limit {loss}",
        "",
        "Simulated run (Amber_Ladder_Simulator)",
        f"  chance of \"yes\"                {sim.success * 100:10.4f} %",
        f"  expected spins                 {sim.expected_spins:10.2f}",
        f"  expected final balance         {sim.expected_final_balance:10.4f}",
        f"  expected result per run        {signed(sim.expected_final_balance - ib)}",
        f"  estimate of {args.runs} runs falls in  {low:.2f} % to {high:.2f} % "
        f"(with probability >= {args.level:g})",
        "",
        f"Live session (Amber_Ladder_Strategy), table maximum {args.table_maximum}, {partage}",
        f"  Won                            {live.won * 100:10.4f} %",
        f"  Lost                           {live.lost * 100:10.4f} %",
        f"  Tied                           {live.tied * 100:10.4f} %",
        f"  Table Limit                    {live.table_limit * 100:10.4f} %",
        f"  expected decided spins         {live.expected_spins:10.2f}",
        f"  expected final balance         {live.expected_final_balance:10.4f}",
        f"  expected result per session    {signed(live.expected_final_balance - round(ib, 2))}",
    ]
    units = args.candidates or args.range
    if units:
        best, found = best_base_unit(units, ib, goal, loss)
        lines += ["", f"Best base unit among {len(units)}: {best} "
                      f"(chance of \"yes\" {found.success * 100:.4f} %)"]
    return lines


def main(argv: list[str] | None = None) -> int:
    p = parser()
    args = p.parse_args(argv)
    try:
        lines = report(args)
    except (TypeError, ValueError, OverflowError) as error:
        p.error(str(error))
    print("\n".join(lines))
    if args.chart:
        from . import chart

        units = args.candidates or args.range or [
            round(args.base_unit * k / 10, 2) for k in range(1, 21)]
        units = [u for u in dict.fromkeys(units) if round(u, 2) != 0]
        try:
            chart.draw(args.chart, units, args.initial_balance, args.goal, args.max_loss)
        except ModuleNotFoundError as error:
            p.error(f"--chart needs matplotlib ({error}); install the 'chart' extra")
        except FileExistsError as error:
            p.error(str(error))
        print(f"\nChart of {len(units)} base units: {args.chart}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
