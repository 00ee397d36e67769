"""python -m amber_ladder_odds: the exact odds of one Amber Ladder plan, as a table or as JSON."""

from __future__ import annotations

import argparse
import json
import math
import os
import sys
import textwrap
from typing import Any

from . import (
    LiveRunOdds,
    SimulatedRunOdds,
    _plan,
    estimate_band,
    live_distribution,
    live_run,
    simulated_distribution,
    simulated_run,
)

PROG = "python -m amber_ladder_odds"
DESCRIPTION = """\
The exact odds of an Amber Ladder plan on a European wheel (37 pockets, zero loses): the
chance that one simulated run (Amber_Ladder_Simulator) reaches the goal, how long it runs and
what it ends with; the band that the estimate of Amber_Ladder_Percentage falls in; the chance
of each outcome of one live session (Amber_Ladder_Strategy, every betting window open) and
its expected result; the best of a list of base units, and a chart of them. All figures are
sums over every sequence of spins, not simulations. The plan's options, their defaults and
their checks are those of the main job (bash scripts/demo.sh). The same figures on a page that
updates as you type: python -m amber_ladder_odds serve (serve --help for its options)."""
CHART_SUFFIXES = (".png", ".pdf", ".svg")
MAX_CANDIDATES = 500
#: The most goals --goals tabulates: each ranks every candidate again.
MAX_GOALS = 100


def maximum(text: str) -> int | float:
    """A table maximum: an amount, or inf for a table without one."""
    if text.strip().lower() in ("inf", "+inf", "infinity", "+infinity"):
        return math.inf
    return _plan.amount(text)


def amount_list(text: str) -> list[int | float]:
    """A comma-separated list of amounts, none of them empty."""
    parts = [part.strip() for part in text.split(",")]
    if not any(parts):
        raise argparse.ArgumentTypeError(f"{text!r} holds no base unit")
    if not all(parts):
        raise argparse.ArgumentTypeError(f"{text!r} has an empty item")
    if len(parts) > MAX_CANDIDATES:
        raise argparse.ArgumentTypeError(f"{len(parts)} base units is more than "
                                         f"{MAX_CANDIDATES}")
    return [_plan.amount(part) for part in parts]


def amount_range(text: str, *, limit: int = MAX_CANDIDATES, what: str = "base units",
                 form: str = "START:STOP:STEP") -> list[int | float]:
    """START:STOP:STEP, both ends included, each value put to two decimals; at most ``limit``
    of them (``what`` names them in the error, ``form`` the option's form)."""
    try:
        start, stop, step = (float(part) for part in text.split(":"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not {form}") from None
    if not (step > 0 and stop >= start and math.isfinite(start + stop + step)):
        raise argparse.ArgumentTypeError(f"{text!r} is not an increasing range")
    count = math.floor((stop - start) / step + 1e-9) + 1
    if count > limit:
        raise argparse.ArgumentTypeError(f"{text!r} gives {count} {what}, more than {limit}")
    units = [round(start + i * step, 2) for i in range(count)]
    return [int(u) if u.is_integer() and abs(u) < 2**53 else u for u in units]


def goal_range(text: str) -> list[int | float]:
    """A:B:STEP for --goals: the goals from A to B, both included, put to two decimals."""
    return amount_range(text, limit=MAX_GOALS, what="goals", form="A:B:STEP")


seconds = _plan.seconds
duration = _plan.duration


def parser() -> argparse.ArgumentParser:
    epilog = "The outcome words of a live session:\n" + "\n".join(
        textwrap.fill(f"{word}: {meaning}", 78, initial_indent="  ", subsequent_indent="    ")
        for word, meaning in _plan.OUTCOMES.items()) + "\n\n" + textwrap.fill(
        "Exit status: 0 done; 2 a bad value (one error line each, nothing computed or "
        "written); 130 Ctrl-C; 141 stdout closed before the output was written.", 78)
    p = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION, epilog=epilog,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    plan = p.add_argument_group("the plan (amounts in the currency's units)")
    _plan.add_plan_arguments(plan, {
        "--base-unit": "the bottom stake (default: %(default)s)",
        "--balance": "the starting balance; --initial-balance is the same "
                     "(default: %(default)s)",
        "--goal": "the profit at which a run stops (default: %(default)s)",
        "--max-loss": "the loss limit: no stake may take the balance below the starting "
                      "balance minus this (default: %(default)s)"})
    table = p.add_argument_group("the live table")
    table.add_argument("--table-maximum", type=maximum, default=math.inf, metavar="AMOUNT",
                       help="the table's largest stake on an even chance; given, the base "
                            "units are ranked by the live session (default: %(default)s)")
    table.add_argument("--la-partage", action="store_true",
                       help="the table gives half a stake back on zero; given, the base units "
                            "are ranked by the live session")
    band = p.add_argument_group("the band of the estimate")
    band.add_argument("--runs", type=int, default=10000,
                      help=f"runs behind the estimate, 1 to 2**40 = {_plan.RUNS_LIMIT} "
                           "(default: %(default)s)")
    band.add_argument("--level", type=float, default=0.95,
                      help="the share of estimates the band holds, strictly between 0 and 1 "
                           "(default: %(default)s)")
    units = p.add_argument_group("base units to rank and chart", textwrap.fill(
        "Ranked by the simulated run's chance of \"yes\", or by the live session's chance of "
        "\"Won\" when --table-maximum or --la-partage is given. A candidate fits when it is at "
        "most the goal, the balance and the loss limit; one that does not scores 0.", 78))
    group = units.add_mutually_exclusive_group()
    group.add_argument("--candidates", type=amount_list, metavar="A,B,...",
                       help=f"the base units, at most {MAX_CANDIDATES}")
    group.add_argument("--range", type=amount_range, metavar="START:STOP:STEP",
                       help="the base units from START to STOP, both included, put to two "
                            "decimals")
    units.add_argument("--chart", metavar="FILE",
                       help="draw the chance and the expected result by base unit into FILE "
                            "(.png, .pdf or .svg; needs matplotlib, the 'chart' extra); without "
                            "--candidates or --range, 20 base units around --base-unit; it "
                            "never replaces a file it did not draw")
    units.add_argument("--goals", type=goal_range, metavar="A:B:STEP",
                       help="for each goal from A to B, both included, put to two decimals "
                            f"(at most {MAX_GOALS}): the best base unit's chance and expected "
                            "result, ranked as above (without --candidates or --range, 20 base "
                            "units around --base-unit); charted with --chart")
    p.add_argument("--seconds-per-spin", type=seconds, metavar="S",
                   help="the seconds one spin takes at the table: the spin figures also as "
                        "time at the table")
    _plan.add_spread_seconds(p)
    p.add_argument("--json", action="store_true",
                   help="print the figures as one JSON object instead of the table")
    return p


def live_ranked(args: argparse.Namespace) -> bool:
    """Whether the base units are ranked by the live session: a live option is given."""
    return bool(args.la_partage) or args.table_maximum != math.inf


def base_units(args: argparse.Namespace) -> list[int | float] | None:
    """The base units to rank (given) or to chart (given, or around --base-unit)."""
    units = args.candidates or args.range
    if units is None and (args.chart or args.goals):
        around = (round(args.base_unit * k / 10, 2) for k in range(1, 21))
        units = [unit for unit in dict.fromkeys(around) if unit != 0]
    return units


def errors_of(args: argparse.Namespace) -> list[str]:
    """One line for each value the command cannot run with."""
    errors = _plan.plan_errors(args)
    if args.table_maximum != math.inf:
        errors += _plan.amount_errors("--table-maximum", args.table_maximum)
    if args.runs < 1:
        errors.append(f"argument --runs: must be more than 0, got {args.runs}")
    elif args.runs > _plan.RUNS_LIMIT:
        errors.append(f"argument --runs: {args.runs} is more than 2**40 = {_plan.RUNS_LIMIT}, "
                      "the most runs a band is computed for")
    if not 0 < args.level < 1:
        errors.append(f"argument --level: must lie strictly between 0 and 1, got {args.level}")
    option = "--candidates" if args.candidates else "--range"
    for unit in dict.fromkeys(args.candidates or args.range or ()):
        errors += _plan.stake_errors(option, unit)
    if args.goals:  # ascending: the first goal is the smallest
        errors += _plan.amount_errors("--goals", args.goals[0])
    if args.chart:
        from . import chart

        problem = chart.check_target(args.chart)
        if problem:
            errors.append(f"argument --chart: {problem}")
    return errors


def rank(args: argparse.Namespace, units: list[int | float],
         goal: int | float | None = None) -> dict[str, Any]:
    """The candidates' scores, chosen as Amber_Ladder_Optimal_Base_Unit chooses (the first
    best; one that does not fit scores 0), by the simulated run or by the live session, for
    ``goal`` (--goal when None)."""
    plan = (args.balance, args.goal if goal is None else goal, args.max_loss)
    live = live_ranked(args)
    rows: list[tuple[int | float, SimulatedRunOdds | LiveRunOdds | None]] = []
    for unit in units:
        if not _plan.fits(unit, *plan):
            rows.append((unit, None))
        elif live:
            rows.append((unit, live_run(unit, *plan, table_maximum=args.table_maximum,
                                        la_partage=args.la_partage)))
        else:
            rows.append((unit, simulated_run(unit, *plan)))
    scores = [0.0 if odds is None else odds.won if live else odds.success  # type: ignore
              for _, odds in rows]
    best = scores.index(max(scores))
    return {"ranked_by": "live session, chance of Won" if live
            else "simulated run, chance of yes",
            "fitting": sum(odds is not None for _, odds in rows), "rows": rows,
            "scores": scores, "best": rows[best][0], "best_score": scores[best],
            "best_odds": rows[best][1]}


def frontier(args: argparse.Namespace, units: list[int | float]) -> list[dict[str, Any]]:
    """For each goal of --goals, the best candidate, its score and its expected result (None
    when no candidate fits that goal): the chance a user trades against the result."""
    start = round(args.balance, 2) if live_ranked(args) else args.balance
    rows = []
    for goal in args.goals:
        ranking = rank(args, units, goal)
        odds = ranking["best_odds"]
        rows.append({"goal": goal, "best": ranking["best"], "score": ranking["best_score"],
                     "fitting": ranking["fitting"],
                     "expected_result": None if odds is None
                     else odds.expected_final_balance - start})
    return rows


def signed(value: float) -> str:
    """A result with its sign spelled out."""
    if value > 0:
        return f"{value:+10.4f}   a gain"
    if value < 0:
        return f"{value:+10.4f}   a loss"
    return f"{0:10.4f}   even"


def percent(share: float, runs: int) -> str:
    """A band's end in percent, with the decimals a count of `runs` needs (two for 10000)."""
    return f"{share:.{max(2, len(str(runs)) - 3)}f} %"


def table_name(args: argparse.Namespace) -> str:
    """The live table in words."""
    top = ("no table maximum" if args.table_maximum == math.inf
           else f"table maximum {args.table_maximum}")
    return f"{top}, {'la partage' if args.la_partage else 'no la partage'}"


def compute(args: argparse.Namespace) -> dict[str, Any]:
    """Every figure the command shows."""
    plan = (args.base_unit, args.balance, args.goal, args.max_loss)
    sim = simulated_run(*plan)
    low, high = estimate_band(sim.success, args.runs, args.level)
    live = live_run(*plan, table_maximum=args.table_maximum, la_partage=args.la_partage)
    units = base_units(args)
    ranking = rank(args, units) if units else None
    notes = _plan.plan_notes(
        args, estimate="the chance of \"yes\"", runs=None,
        goal_reached=("the ranking fits no candidate to it and shows its first one at 0.0%, "
                      "and " if ranking else "and ") + "the live session ends 'Won' without a bet",
        nothing_fits=None if ranking is None or ranking["fitting"] else (
            "none of the candidates fits the goal, the balance and the loss limit: the "
            "ranking shows its first one at 0.0%, and there is no chart"))
    goals = frontier(args, units) if args.goals else None
    start = round(args.balance, 2)
    spreads = {
        "sim": spread_figures(args, lambda: simulated_distribution(*plan), args.balance,
                              args.balance + args.goal),
        "live": spread_figures(args, lambda: live_distribution(
            *plan, table_maximum=args.table_maximum, la_partage=args.la_partage),
            start, start + round(args.goal, 2)),
    }
    return {"sim": sim, "band": (low, high), "live": live, "ranking": ranking, "notes": notes,
            "goals": goals, "spreads": spreads}


def spread_figures(args: argparse.Namespace, spread_of, start, target) -> dict[str, Any] | None:
    """A run's distributions and their figures, or None when they take longer than
    --spread-seconds."""
    spread = _plan.within(args.spread_seconds, spread_of)
    if spread is None:
        return None
    return {"spread": spread, "start": start,
            "money": _plan.money(spread.final_balance, start, target),
            "spins": _plan.spin_figures(spread.spins)}


def table_lines(args: argparse.Namespace, found: dict[str, Any]) -> list[str]:
    """The plain table."""
    sim, live, (low, high) = found["sim"], found["live"], found["band"]
    lines = [f"note: {note}" for note in found["notes"]]
    lines += [
        f"Plan: base unit {args.base_unit}, balance {args.balance}, goal {args.goal}, "
        f"loss limit {args.max_loss}",
        "",
        "Simulated run (Amber_Ladder_Simulator)",
        f"  chance of \"yes\"                {sim.success * 100:10.4f} %",
        f"  expected spins                 {sim.expected_spins:10.2f}",
        *time_lines(args, sim.expected_spins),
        f"  expected final balance         {sim.expected_final_balance:10.4f}",
        f"  expected result per run        {signed(sim.expected_final_balance - args.balance)}",
        f"  an estimate of {args.runs} runs falls in {percent(low, args.runs)} to {percent(high, args.runs)} "
        f"(with probability >= {args.level:g})",
        *spread_lines(args, found["spreads"]["sim"], "spins"),
        "",
        f"Live session (Amber_Ladder_Strategy), {table_name(args)}",
    ]
    for word, share in (("Won", live.won), ("Lost", live.lost), ("Tied", live.tied),
                        ("Table Limit", live.table_limit)):
        lines.append(f"  {word:<31}{share * 100:10.4f} %")
    lines += [
        f"  expected decided spins         {live.expected_spins:10.2f}",
        *time_lines(args, live.expected_spins),
        f"  expected final balance         {live.expected_final_balance:10.4f}",
        f"  expected result per session    "
        f"{signed(live.expected_final_balance - round(args.balance, 2))}",
        *spread_lines(args, found["spreads"]["live"], "decided spins"),
        "  the host's words for the same sessions: " + ", ".join(
            f"{word} {share * 100:.2f} %" for word, share in (
                ("Won", live.won), ("Lost", live.lost), ("Tied", live.tied),
                ("Table Limit", live.table_limit))) + " (what each means, below)",
        "",
        "What the outcome words mean:",
        *(f"  {word}: {meaning}" for word, meaning in _plan.OUTCOMES.items()),
    ]
    ranking = found["ranking"]
    if ranking and (args.candidates or args.range):
        word, by = ranked_by(args)
        lines += ["", f"Best base unit among {len(ranking['rows'])} ({ranking['fitting']} fit), "
                      f"by {by}: {ranking['best']} ({word} {ranking['best_score'] * 100:.4f} %)"]
    if found["goals"]:
        lines += ["", *goal_lines(args, found["goals"], len(ranking["rows"]))]
    return lines


def spread_lines(args: argparse.Namespace, spread: dict[str, Any], what: str) -> list[str]:
    """What a run ends with and how long it lasts, from its distributions."""
    if spread is None:
        return [f"  {_plan.left_out_line(args.spread_seconds)}"]
    return [*(f"  {line}" for line in _plan.money_lines(spread["money"], spread["start"])),
            *(f"  {line}" for line in _plan.spin_lines(spread["spins"], args.seconds_per_spin,
                                                        what))]


def spread_json(args: argparse.Namespace, spread: dict[str, Any]) -> dict[str, Any]:
    """The distributions of a run for --json: the figures, then every value with its chance
    (None when they took longer than --spread-seconds)."""
    if spread is None:
        return None
    final, spins = spread["spread"].final_balance, spread["spread"].spins
    figures = dict(spread["spins"])
    if args.seconds_per_spin is not None:
        figures["seconds"] = {key: None if value is None else value * args.seconds_per_spin
                              for key, value in spread["spins"].items()}
    return {"final_balance": {**spread["money"], "mean": final.mean, "tail": final.tail,
                              "values": list(final.values),
                              "probabilities": list(final.probabilities)},
            "spins": {**figures, "tail": spins.tail, "values": list(spins.values),
                      "probabilities": list(spins.probabilities)}}


def time_lines(args: argparse.Namespace, spins: float) -> list[str]:
    """The expected time at the table, with --seconds-per-spin."""
    if args.seconds_per_spin is None:
        return []
    return [f"  expected time at the table     {duration(spins, args.seconds_per_spin):>10}"
            f"   (at {args.seconds_per_spin:g} s a spin)"]


def ranked_by(args: argparse.Namespace) -> tuple[str, str]:
    """The ranking's word and, in words, the run it ranks by."""
    word = "\"Won\"" if live_ranked(args) else "\"yes\""
    by = (f"the live session's chance of {word} ({table_name(args)})" if live_ranked(args)
          else f"the simulated run's chance of {word}")
    return word, by


def goal_lines(args: argparse.Namespace, goals: list[dict[str, Any]], count: int) -> list[str]:
    """The --goals table: per goal, the best of the candidates, its chance and its result."""
    word, by = ranked_by(args)
    per = "per session" if live_ranked(args) else "per run"
    lines = [f"Best base unit by goal, among {count}, by {by}:",
             f"  {'goal':>12}  {'base unit':>12}  {'chance of ' + word:>17}  "
             f"expected result {per}"]
    for row in goals:
        result = ("no candidate fits" if row["expected_result"] is None
                  else signed(row["expected_result"]).strip())
        lines.append(f"  {row['goal']:>12}  {row['best']:>12}  {row['score'] * 100:15.4f} %  "
                     f"{result}")
    return lines


def seconds_of(args: argparse.Namespace, spins: float) -> dict[str, float]:
    """The expected seconds at the table for --json, with --seconds-per-spin."""
    if args.seconds_per_spin is None:
        return {}
    return {"expected_seconds": spins * args.seconds_per_spin}


def as_json(args: argparse.Namespace, found: dict[str, Any], chart: str | None) -> str:
    """The same figures as one JSON object."""
    sim, live, (low, high) = found["sim"], found["live"], found["band"]
    ranking = found["ranking"]
    data = {
        "plan": {"base_unit": args.base_unit, "balance": args.balance, "goal": args.goal,
                 "max_loss": args.max_loss,
                 "table_maximum": None if args.table_maximum == math.inf
                 else args.table_maximum, "la_partage": args.la_partage},
        "simulated_run": {**sim._asdict(),
                          "expected_result": sim.expected_final_balance - args.balance,
                          **seconds_of(args, sim.expected_spins)},
        "simulated_distribution": spread_json(args, found["spreads"]["sim"]),
        "live_distribution": spread_json(args, found["spreads"]["live"]),
        "estimate_band": {"runs": args.runs, "level": args.level, "low": low, "high": high},
        "live_run": {**live._asdict(),
                     "expected_result": live.expected_final_balance - round(args.balance, 2),
                     **seconds_of(args, live.expected_spins)},
        "ranking": None if ranking is None else {
            "ranked_by": ranking["ranked_by"], "best": ranking["best"],
            "best_score": ranking["best_score"], "fitting": ranking["fitting"],
            "base_units": [unit for unit, _ in ranking["rows"]], "scores": ranking["scores"]},
        "seconds_per_spin": args.seconds_per_spin,
        "goals": None if found["goals"] is None else {
            "ranked_by": ranking["ranked_by"], "base_units": [unit for unit, _ in ranking["rows"]],
            "rows": found["goals"]},
        "chart": chart,
        "notes": found["notes"] + [
            _plan.left_out_line(args.spread_seconds, name)
            for name, key in (("simulated_distribution", "sim"), ("live_distribution", "live"))
            if found["spreads"][key] is None],
    }
    return json.dumps(data)


def main(argv: list[str] | None = None) -> int:
    p = parser()
    options = (*_plan.AMOUNT_OPTIONS, "--table-maximum", "--seconds-per-spin")
    args = p.parse_args(_plan.negative_amounts_joined(
        sys.argv[1:] if argv is None else argv, options))
    errors = errors_of(args)
    if errors:
        _plan.refuse(p, errors)
    try:
        found = compute(args)
    except (ValueError, OverflowError) as error:
        _plan.refuse(p, [f"the exact odds cannot take this plan: {error}"])
    ranking = found["ranking"]
    drawn = None
    if args.chart and ranking and ranking["fitting"]:
        from . import chart

        rows = [(unit, odds) for unit, odds in ranking["rows"]
                if odds is not None and round(unit, 2) != 0]
        try:
            goals = found["goals"] and [(row["goal"], row["best"], row["score"],
                                         row["expected_result"]) for row in found["goals"]]
            chart.draw_rows(args.chart, rows, args.balance, args.goal, args.max_loss,
                            table=table_name(args) if live_ranked(args) else None,
                            goals=goals or None,
                            spread=(found["spreads"]["live" if live_ranked(args) else "sim"]
                                    or {}).get("spread"))
        except FileExistsError as error:  # a file appeared there since the check
            _plan.refuse(p, [f"argument --chart: {error}"])
        drawn = args.chart
    if args.json:
        print(as_json(args, found, drawn))
    else:
        lines = table_lines(args, found)
        if drawn:
            lines += ["", f"Chart of {len(rows)} base units: {drawn}"]
        elif args.chart:
            lines += ["", "No chart: no base unit fits the plan"]
        print("\n".join(lines))
    sys.stdout.flush()
    return 0


def run(argv: list[str] | None = None) -> int:
    """main, or the planner's server for ``serve ...``, with a closed pipe ending quietly and
    Ctrl-C ending with "interrupted", 130."""
    args = sys.argv[1:] if argv is None else argv
    try:
        if args[:1] == ["serve"]:
            from . import serve

            return serve.main(args[1:])
        return main(args)
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # Whatever is still buffered would fail again when the interpreter closes stdout.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 141


if __name__ == "__main__":
    sys.exit(run())
