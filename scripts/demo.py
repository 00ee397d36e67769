# The main job: Amber Ladder against the stand-in host, from the estimate to a whole live session
# on the simulated table and the registration of the strategy in a copy of the host's page.
# Its command line, checks and output folder are demo_options.py's.
"""The main job; ``python scripts/demo.py --help`` (or bash scripts/demo.sh --help) says what
it does."""
import difflib
import math
import shutil
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from demo_options import (  # noqa: E402
    AMOUNT_OPTIONS,  # noqa: F401  (the command line's, named here for the tests)
    CASINO,
    ODDS_CHART,
    OUTCOMES,
    OUTPUTS,
    PAGE_FILES,
    PLANS_CHART,
    ROOT,
    RUNS,
    SERIES_CHART,
    TABLES,  # noqa: F401
    OutputFolder,
    Refused,
    _plan,
    amount,  # noqa: F401
    build_parser,  # noqa: F401
    check,
    negative_amounts_joined,  # noqa: F401
    plan_errors,  # noqa: F401
    plan_notes,
)

import Live_Graph  # noqa: E402,F401  (the strategy imports it too)
import Percentages  # noqa: E402
import Wheel_Pilot  # noqa: E402

import Amber_Ladder  # noqa: E402
import amber_ladder_odds as odds  # noqa: E402
from amber_ladder_odds import _engine, _steps  # noqa: E402
from amber_ladder_odds import chart as odds_chart  # noqa: E402

RECIPIENT = "player@example.org"


# ---------------------------------------------------------------------------
# The sections of the demonstration
# ---------------------------------------------------------------------------

# Each section prints its part; one that leaves files writes them into the staging folder it is
# given and returns them as (what, name in the output folder), and its fixed file names go
# into OUTPUTS (demo_options.py), so that a file of the user's at one of them is refused before
# anything runs. A step of the exact odds runs under --spread-seconds (steps.bounded) and is
# left out with a line when it takes longer; the host's own steps run to their end
# (steps.unbounded); both show their progress on a terminal.


def exact_odds(args, steps):
    """The exact odds every section shows, each a step under --spread-seconds (None when it
    takes longer), computed before anything runs so that a plan the engine cannot take is
    refused up front: the plan's simulated run, the best candidate, the search's pick odds,
    and a live session with each candidate the search may choose."""
    candidates = Wheel_Pilot.get_base_units(CASINO, args.table, args.currency)
    maximum = Wheel_Pilot.max_bets(CASINO, args.table)[6]
    la_partage = args.table in Wheel_Pilot.la_partage_tables()
    plan = (args.balance, args.goal, args.max_loss)

    def live():
        sessions = {}
        for unit in candidates:
            if round(unit, 2) != 0 and unit not in sessions:
                sessions[unit] = odds.live_run(unit, *plan, table_maximum=maximum,
                                               la_partage=la_partage)
        return sessions

    return {"plan": steps.bounded("the simulated run's odds",
                                  lambda: odds.simulated_run(args.base_unit, *plan)),
            "best": steps.bounded("the exact best candidate",
                                  lambda: odds.best_base_unit(candidates, *plan)),
            "picks": steps.bounded("the search's pick odds", lambda: odds.search_pick_odds(
                candidates, *plan, runs=RUNS)),
            "live": steps.bounded("the live sessions' odds", live)}


def left_out(args, what, why="the exact odds of this plan take"):
    """The line of a step of the exact odds left out after --spread-seconds."""
    return _plan.left_out_line(args.spread_seconds, what, why)


def estimate_section(args, exact, steps):
    """Prints the success estimate of the plan given on the command line."""
    cash = _plan.cash
    print(f"== Success estimate: base unit {cash(args.base_unit)}, balance {cash(args.balance)}, "
          f"goal {cash(args.goal)}, loss limit {cash(args.max_loss)}")
    Percentages.seed(args.seed)
    percent = steps.unbounded(f"the estimate of {RUNS} simulated runs", lambda: (
        Amber_Ladder.Amber_Ladder_Percentage(args.base_unit, args.balance, args.goal,
                                             args.max_loss)))
    print(f"   {percent}% of {RUNS} simulated runs reach the goal")
    exact = exact["plan"]
    if exact is None:
        print(f"   {left_out(args, 'the exact chance')}")
        return
    low, high = odds.estimate_band(exact.success, RUNS, 0.95)
    inside = "inside" if low <= percent <= high else "outside"
    print(f"   exact chance {exact.success * 100:.4f}%: an estimate of {RUNS} runs falls in "
          f"{low:.2f}% to {high:.2f}% in 95% of calls (this one is {inside})")
    result = exact.expected_final_balance - args.balance
    print(f"   exact expected result per run {result:+.4f} "
          f"({'a gain' if result > 0 else 'a loss' if result < 0 else 'even'}), "
          f"{exact.expected_spins:.1f} spins on average")


def search_section(args, exact, steps):
    """Prints the best base unit among the stand-in host's candidates for the table."""
    candidates = Wheel_Pilot.get_base_units(CASINO, args.table, args.currency)
    print(f"== Best base unit at {args.table!r} among {list(candidates)} "
          f"(those larger than the goal, the balance or the loss limit score 0.0%)")
    Percentages.seed(args.seed)
    unit, percent = steps.unbounded("the host's search", lambda: (
        Amber_Ladder.Amber_Ladder_Optimal_Base_Unit(CASINO, args.table, args.currency,
                                                    args.balance, args.goal, args.max_loss)))
    print(f"   base unit {unit}: {percent}% of its simulated runs reach the goal")
    if exact["best"] is None:
        print(f"   {left_out(args, 'the exact best', 'the exact odds of the candidates take')}")
        return unit
    best, found = exact["best"]
    print(f"   exact: base unit {best} has the best chance, {found.success * 100:.4f}%")
    if exact["picks"] is None:
        print(f"   {left_out(args, 'how often the search returns it', 'its pick odds take')}")
        return unit
    for line in pick_lines(candidates, unit, best, exact["picks"]):
        print(f"   {line}")
    return unit


def share(p):
    """A chance in percent at one decimal; one that rounds to 0.0 but is not 0, in words."""
    return f"{p * 100:.1f} %" if p >= 0.0005 else "under 0.1 %"


def pick_lines(candidates, unit, best, picks):
    """How often the search returns the exact best, and what it returned this time when that
    is another candidate; picks are the search's exact pick odds, one per candidate."""
    # The search returns the first of the highest scores: the best's chance is that of its
    # first place in the list (a later equal candidate is never returned).
    chance = picks[candidates.index(best)]
    lines = [f"the search returns the exact best, {best}, with {share(chance)} "
             f"(its {RUNS}-run estimates vary from call to call)"]
    others = [f"{c} {share(p)}" for c, p in zip(candidates, picks) if p > 0 and c != best]
    if others:
        lines.append(f"otherwise it returns {', '.join(others)}")
    if unit != best:
        lines.append(f"this search returned {unit}, not the exact best {best}: its estimates "
                     f"picked a candidate of lower exact chance (it does so with "
                     f"{share(picks[candidates.index(unit)])})")
    return lines


def odds_chart_section(args, stage, steps):
    """Draws the exact chance and expected result of every candidate that fits the plan;
    returns the files it left, as (what, name in the output folder)."""
    candidates = Wheel_Pilot.get_base_units(CASINO, args.table, args.currency)
    fitting = [u for u in candidates
               if u <= args.goal and u <= args.balance and u <= args.max_loss
               and round(u, 2) != 0]
    if not fitting:
        print("== Exact odds chart: no candidate of the table fits the plan, no chart")
        return []
    plan = (args.balance, args.goal, args.max_loss)
    rows = steps.bounded("the exact odds of the candidates", lambda: [
        (unit, odds.simulated_run(unit, *plan)) for unit in fitting])
    if rows is None:
        print(f"== Exact odds chart: "
              f"{left_out(args, 'no chart', 'the exact odds of the candidates take')}")
        return []
    steps.unbounded("the exact odds chart", lambda: odds_chart.draw_rows(
        stage / ODDS_CHART, rows, *plan, currency=args.currency))
    unit, best = max(rows, key=lambda row: row[1].success)
    print(f"== Exact odds of {len(rows)} candidate base units charted: best chance "
          f"{best.success * 100:.4f}% at base unit {unit}, expected result per run "
          f"{best.expected_final_balance - args.balance:+.4f}")
    return [("exact odds chart", ODDS_CHART)]


def live_session_section(args, stage, base_unit, exact, steps):
    """Plays one whole live session on the simulated table; returns its outcome word, the
    files it left, as (what, name in the output folder), and the exact odds and distributions
    of such a session (each None when left out)."""
    print(f"== Live session at {args.table!r}, betting {args.option!r} with base unit "
          f"{base_unit}, from balance {_plan.cash(args.balance)}")
    maximum = Wheel_Pilot.max_bets(CASINO, args.table)[6]
    la_partage = args.table in Wheel_Pilot.la_partage_tables()
    plan = (base_unit, args.balance, args.goal, args.max_loss)
    exact = (exact["live"] or {}).get(base_unit) or steps.bounded(
        "the live session's odds",
        lambda: odds.live_run(*plan, table_maximum=maximum, la_partage=la_partage))
    if exact is None:
        print(f"   {left_out(args, 'the exact odds of such a session')}")
    else:
        print(f"   exact odds of such a session: Won {exact.won * 100:.2f}%, Lost "
              f"{exact.lost * 100:.2f}%, Tied {exact.tied * 100:.2f}%, Table Limit "
              f"{exact.table_limit * 100:.2f}%; {exact.expected_spins:.1f} spins and a final "
              f"balance of {exact.expected_final_balance:.2f} on average")
        stopped = _plan.stopped_line(exact.table_limit, maximum)
        if stopped:
            print(f"   {stopped}")
    for word, meaning in OUTCOMES.items():
        print(f"   {word}: {meaning}")
    spread = steps.bounded("the live session's distributions", lambda: odds.live_distribution(
        *plan, table_maximum=maximum, la_partage=la_partage))
    if spread is None:
        print(f"   {_plan.left_out_line(args.spread_seconds)}")
    else:
        start = round(args.balance, 2)
        target = _engine.live_bounds(args.balance, args.goal, args.max_loss)[1]
        money = _plan.money(spread.final_balance, start, target)
        print("   in money and time, before it is played:")
        for line in [*_plan.money_lines(money, start),
                     *_plan.spin_lines(_plan.spin_figures(spread.spins), args.seconds_per_spin,
                                       f"decided spins at {args.seconds_per_spin:g} s each")]:
            print(f"     {line}")
    Wheel_Pilot.reset()
    # The table holds the balance the session plays with: two decimals.
    Wheel_Pilot.open_session(CASINO, args.table, round(args.balance, 2), seed=args.seed,
                             out_dir=stage)
    steps.unbounded("the live session at the simulated table", lambda: (
        Amber_Ladder.Amber_Ladder_Strategy(
            CASINO, args.table, args.currency, base_unit, args.balance, args.goal,
            args.max_loss, RECIPIENT, "demo", True, args.option)))
    record = Wheel_Pilot.read_records(stage)[-1]
    spins, balances = Wheel_Pilot.read_balance_history(stage)
    numbers = [spin.number for spin in Wheel_Pilot.table_state(CASINO, args.table).history]
    chances = won_chances(args, base_unit, numbers, balances, record["outcome"], steps)
    mails = sorted((stage / Wheel_Pilot.OUTBOX).glob("*.eml"))
    plural = "" if spins[-1] == 1 else "s"
    moved = float(record["final_balance"]) - round(args.balance, 2)
    result = (f"a gain of {moved:.2f}" if moved > 0 else f"a loss of {-moved:.2f}" if moved < 0
              else "neither gain nor loss")
    print(f"   outcome: {record['outcome']} after {spins[-1]} spin{plural}, final balance "
          f"{_plan.cents(float(record['final_balance']))}, {result} (the table holds "
          f"{_plan.cents(Wheel_Pilot.account(CASINO, args.table))}), duration "
          f"{record['duration']}")
    if chances is None:
        print("   the replay of the session's spins strays from its balance history: the "
              "balance chart shows no chance of \"Won\"")
    elif chances is TOO_LONG:
        print(f"   the chance of \"Won\" after each spin: left out, it takes more than "
              f"{args.spread_seconds:g} s for this plan (--spread-seconds S waits longer): the "
              "balance chart shows none")
        chances = None
    else:
        # The host drew its chart into the staging folder: redrawn there with the chance.
        steps.unbounded("the balance chart",
                        lambda: SessionChart(args, spins, balances, chances, stage).run())
    if chances is not None and len(chances) > 1:
        print(f"   the chance of \"Won\" went from {chances[0] * 100:.2f}% at the start to "
              f"{min(chances[:-1]) * 100:.2f}% at its lowest and "
              f"{max(chances[:-1]) * 100:.2f}% at its highest before the end")
    files = [("balance chart", Live_Graph.CHART_FILE),
             (f"balance history ({len(balances)} point{'' if len(balances) == 1 else 's'})",
              Wheel_Pilot.BALANCE_FILE),
             ("run record", Wheel_Pilot.RECORDS_FILE)]
    files += [("report mail", mail.relative_to(stage).as_posix()) for mail in mails]
    return record["outcome"], files, (exact, spread)


#: The player's questions the job answers for the plan it played: the evenings in a row, the
#: bankroll behind them in loss limits, the chance of "Won" a loss limit is sought for.
EVENINGS = 30
BANKROLL_LOSS_LIMITS = 10
TARGET_CHANCE = 0.9
#: The grid of the best plans for the balance, beside the table's candidates: this many goals
#: in steps of a quarter of --goal (from a quarter of it to five times it) and this many loss
#: limits in steps of a twentieth of the balance (up to the whole balance).
GRID_GOALS = 20
GRID_LOSS_LIMITS = 20


def result_words(value):
    """A result of money in a player's words, at two decimals."""
    if value > 0:
        return f"a gain of {_plan.cents(value)}"
    if value < 0:
        return f"a loss of {_plan.cents(-value)}"
    return "neither gain nor loss"


def total_words(value):
    """A total of money in a player's words: a loss, a gain, or even."""
    return "even" if value == 0 else result_words(value)


def at_or_worse(value):
    """How a share of the totals ends, at ``value`` or below, in a player's words."""
    if value < 0:
        return f"with a loss of {_plan.cents(-value)} or more"
    if value > 0:
        return f"with a gain of {_plan.cents(value)} or less"
    return "even or behind"


def grid_of(args, candidates):
    """The grid of the best plans: the table's candidates (those the table stakes), the goals
    and the loss limits at two decimals, each at most once and above 0."""
    def steps(top, part, count):
        values = dict.fromkeys(round(top * k / part, 2) for k in range(1, count + 1))
        return [int(v) if v.is_integer() else v for v in values if v > 0]

    units = [unit for unit in dict.fromkeys(candidates) if round(unit, 2) != 0]
    return (units, steps(args.goal, 4, GRID_GOALS),
            steps(args.balance, GRID_LOSS_LIMITS, GRID_LOSS_LIMITS))


def alike(plans):
    """The frontier's plans in runs of those of one base unit equal on both counts (their
    goals or loss limits differ: a goal one win reaches, a loss limit the ladder never
    climbs to): each run as a list, in the frontier's order."""
    runs = []
    for plan in plans:
        last = runs[-1][-1] if runs else None
        if last is not None and (last.base_unit, last.won, last.expected_result) == (
                plan.base_unit, plan.won, plan.expected_result):
            runs[-1].append(plan)
        else:
            runs.append([plan])
    return runs


def alike_words(run):
    """What the other plans of a run of alike() hold, in words ("" for a run of one)."""
    if len(run) == 1:
        return ""
    ranges = [f"{what} up to {_plan.cents(top)}" for what, first, top in (
        ("goals", run[0].goal, max(plan.goal for plan in run)),
        ("loss limits", run[0].max_loss, max(plan.max_loss for plan in run))) if top != first]
    return f" (and {len(run) - 1} more of the same odds, with {' and '.join(ranges)})"


def planner_section(args, stage, base_unit, played, steps):
    """What the plan of the played session does beyond one session, exactly, and the best
    plans for the balance; returns the files it left, as (what, name in the output folder).
    ``played`` holds the exact odds and distributions of such a session (None where they
    were left out)."""
    cash, cents = _plan.cash, _plan.cents
    maximum = Wheel_Pilot.max_bets(CASINO, args.table)[6]
    la_partage = args.table in Wheel_Pilot.la_partage_tables()
    table = {"table_maximum": maximum, "la_partage": la_partage}
    words = (f"{args.table}: table maximum {cents(maximum)}, "
             f"{'la partage' if la_partage else 'no la partage'}")
    plan = (base_unit, args.balance, args.goal, args.max_loss)
    start = round(args.balance, 2)
    per_spin = args.seconds_per_spin
    exact, spread = played
    won = '"Won"'
    print(f"== Beyond one session: base unit {cash(base_unit)} at {args.table!r}, balance "
          f"{cash(args.balance)}, goal {cash(args.goal)}, loss limit {cash(args.max_loss)}")
    head = f"the chance of {won} within an hour"
    if spread is None:
        print(f"   {left_out(args, head, 'the exact distributions of this plan take')}")
    else:
        spins, within = _plan.won_within_hours(spread, 1, per_spin)
        print(f"   {head}: {within * 100:.2f} % (the {spins} decided spins of an hour at "
              f"{per_spin:g} s each), of the {spread.won * 100:.2f} % of sessions won at all")
    if exact is None:
        print(f"   {left_out(args, 'the money an hour')}")
    elif not exact.expected_spins > 0:
        print("   a session stakes nothing: it ends before its first spin")
    else:
        hours = exact.expected_spins * per_spin / 3600
        print(f"   a session stakes {cents(exact.expected_staked)} in all on average; at "
              f"{per_spin:g} s a spin, one session after another, that is "
              f"{cents(exact.expected_staked / hours)} staked and "
              f"{result_words((exact.expected_final_balance - start) / hours)} an hour")
    flat = steps.bounded("the flat baseline", lambda: flat_or_why(plan, la_partage, maximum))
    if flat is None:
        print(f"   {left_out(args, 'the flat baseline', 'its exact odds take')}")
    elif isinstance(flat, str):
        print(f"   betting the base unit on every spin instead: {flat}")
    else:
        print(f"   betting the base unit {cents(round(base_unit, 2))} on every spin instead, to "
              f"the same goal and loss limit: {won} {flat.won * 100:.2f} %, "
              f"{result_words(flat.expected_final_balance - start)} a session on average, "
              f"{cents(flat.expected_staked)} staked")
    files = series_part(args, stage, plan, table, words, steps)
    # Wrapped, so that "none reaches it" (None) is not taken for "left out" (None).
    needed = steps.bounded(f"the loss limit for {TARGET_CHANCE * 100:g} %", lambda: [
        odds.needed_max_loss(base_unit, args.balance, args.goal, TARGET_CHANCE, **table),
        odds.live_run(base_unit, args.balance, args.goal, args.balance, **table).won])
    head = f"the loss limit for a {TARGET_CHANCE * 100:g} % chance of {won}"
    if needed is None:
        print(f"   {left_out(args, head, 'its search takes')}")
    elif needed[0] is None:
        print(f"   {head}: none up to the whole balance {cents(start)}, which gives "
              f"{needed[1] * 100:.2f} %")
    else:
        print(f"   {head}: {cents(needed[0])}")
    return files + frontier_part(args, stage, table, words, steps)


def flat_or_why(plan, la_partage, maximum):
    """The flat baseline of the plan, or the words why it has none."""
    if plan[0] > maximum:
        return (f"the table maximum {_plan.cents(maximum)} is below the base unit, so the "
                "table takes no flat stake either")
    try:
        return odds.flat_run(*plan, la_partage=la_partage)
    except (ValueError, OverflowError) as e:
        return f"not computed: {e}"


def series_part(args, stage, plan, table, words, steps):
    """EVENINGS sessions of the plan in a row, without and with a bankroll of
    BANKROLL_LOSS_LIMITS loss limits behind them, and their chart; returns the files it
    left."""
    cents = _plan.cents
    limit = round(args.max_loss, 2)
    bankroll = BANKROLL_LOSS_LIMITS * limit

    def both():
        try:
            return (odds.series_distribution(*plan, EVENINGS, **table),
                    odds.series_distribution(*plan, EVENINGS, bankroll=bankroll, **table))
        except ValueError as e:  # totals too widely spread to sum
            return f"not computed: {e}"

    head = f"{EVENINGS} sessions in a row"
    found = steps.bounded(head, both)
    if found is None:
        print(f"   {left_out(args, head, 'their exact spread takes')}")
        return []
    if isinstance(found, str):
        print(f"   {head}: {found}")
        return []
    series, behind = found
    total = series.total
    ahead = math.fsum(p for v, p in zip(total.exact_values(), total.probabilities.tolist())
                      if v > 0)
    median, worst = total.quantile(0.5), total.quantile(0.1)
    print(f"   {head}, each from {cents(round(args.balance, 2))} (winnings put aside and losses "
          f"topped up between them): ahead after them {ahead * 100:.2f} %, the median total "
          f"is {total_words(median)}, one in ten end {at_or_worse(worst)}")
    print(f"   with {cents(bankroll)} behind them ({BANKROLL_LOSS_LIMITS} loss limits; a session "
          "is played only while that, with the results so far, still holds the loss limit "
          f"{cents(limit)}), the money runs out before the {EVENINGS}th session "
          f"{behind.ruined * 100:.2f} % of the time")
    steps.unbounded("the chart of the sessions", lambda: odds_chart.draw_series(
        stage / SERIES_CHART, series, EVENINGS, args.balance, args.goal, args.max_loss,
        base_unit=plan[0], table=words, currency=args.currency))
    return [(f"chart of {EVENINGS} sessions", SERIES_CHART)]


def frontier_part(args, stage, table, words, steps):
    """The best plans for the balance among the table's candidates and a grid of goals and
    loss limits, each beside its flat baseline, and their chart; returns the files it left."""
    cash, cents = _plan.cash, _plan.cents
    units, goals, losses = grid_of(args, Wheel_Pilot.get_base_units(CASINO, args.table,
                                                                      args.currency))
    head = f"the best plans for a balance of {cash(args.balance)}"
    if not (units and goals):
        print(f"   {head}: none, as " + ("no goal above 0 is there to reach" if units
                                          else "the table has no candidate it stakes"))
        return []

    def frontier():
        try:
            plans, never = _plan.reaching(odds.best_plans(args.balance, units, goals, losses,
                                                          **table))
        except (ValueError, OverflowError) as e:
            return f"not computed: {e}"
        return plans, [flat_or_why((plan.base_unit, args.balance, plan.goal, plan.max_loss),
                                   table["la_partage"], table["table_maximum"])
                       for plan in plans], never

    found = steps.bounded("the best plans", frontier)
    if found is None:
        print(f"   {left_out(args, head, 'the exact odds of their grid take')}")
        return []
    if isinstance(found, str):
        print(f"   {head}: {found}")
        return []
    plans, flats, never = found
    start = round(args.balance, 2)
    print(f"   {head} among the table's {len(units)} base units, {len(goals)} goals from "
          f"{cents(goals[0])} to {cents(goals[-1])} and {len(losses)} loss limits from "
          f"{cents(losses[0])} to {cents(losses[-1])}: the {len(plans)} of the "
          f"{len(units) * len(goals) * len(losses)} that no other beats on both the chance of "
          "\"Won\" and the expected result, each beside betting its base unit flat"
          + (f" ({never} more that never reach the goal, as no stake is placed, left out)"
             if never else ""))
    flat_of = dict(zip(map(id, plans), flats))
    for run in alike(plans):
        plan, flat = run[0], flat_of[id(run[0])]
        same = alike_words(run)
        beside = (f"flat: {flat}" if isinstance(flat, str) else
                  f"flat: \"Won\" {flat.won * 100:.2f} %, "
                  f"{result_words(flat.expected_final_balance - start)}")
        print(f"     base unit {cash(plan.base_unit)}, goal {cash(plan.goal)}, loss limit "
              f"{cash(plan.max_loss)}{same}: \"Won\" {plan.won * 100:.2f} %, "
              f"{result_words(plan.expected_result)} a session on average; {beside}")
    steps.unbounded("the chart of the best plans", lambda: odds_chart.draw_plans(
        stage / PLANS_CHART, plans, args.balance,
        flats=[None if isinstance(flat, str) else flat for flat in flats], table=words,
        currency=args.currency))
    return [("chart of the best plans", PLANS_CHART)]


# The pockets each option of --option bets on, by the table's name for its spot.
SPOTS = {"red": "red", "black": "black", "even": "even", "odd": "odd", "low": "first_half",
         "high": "second_half"}


def replay_states(args, base_unit, numbers):
    """The session's state at the loop test before each decided spin and after the last one,
    replayed from the numbers the table decided.

    The session's own record holds only its balance after each spin; its rung, whether it sits
    out and its last stake follow from the numbers by the session's rules, so they are replayed
    here in its arithmetic: at a loop test a session that is not sitting out stakes the bottom
    stake round(base_unit, 2) on rung 0 or 2 ** rung * base_unit above it, taking it off the
    balance at two decimals; its chance coming up pays twice the stake back (at two decimals)
    and brings it to rung 0, or, while it sits out, lifts it a rung and ends the wait; any
    other number (a zero at a la partage table gives half the stake back, at two decimals)
    leaves it sitting out on its rung. The caller holds the replayed balances against the
    recorded ones, so a replay that strays from the session is never drawn."""
    pockets = Wheel_Pilot.SPOTS[SPOTS[args.option]]
    la_partage = args.table in Wheel_Pilot.la_partage_tables()
    state = odds.LiveState(round(args.balance, 2), 0, False, None)
    states = [state]
    for number in numbers:
        balance, counter, waiting, stake = state
        if not waiting:
            stake = round(base_unit, 2) if counter == 0 else 2 ** counter * base_unit
            balance = round(balance - stake, 2)
        if number in pockets:
            state = (odds.LiveState(round(balance + 2 * stake, 2), 0, False, stake) if not waiting
                     else odds.LiveState(balance, counter + 1, False, stake))
        else:
            if la_partage and number == 0 and not waiting:
                balance = balance + round(0.5 * stake, 2)
            state = odds.LiveState(balance, counter, True, stake)
        states.append(state)
    return states


#: What won_chances() returns when the chances take longer than --spread-seconds.
TOO_LONG = object()


def won_chances(args, base_unit, numbers, balances, outcome, steps=None):
    """The exact chance of "Won" as it stood at the start and after each decided spin of the
    played session, None when the replay of its spins strays from its balance history, or
    TOO_LONG when they take longer than --spread-seconds."""
    steps = steps or _steps.Steps(args.spread_seconds)
    maximum = Wheel_Pilot.max_bets(CASINO, args.table)[6]
    la_partage = args.table in Wheel_Pilot.la_partage_tables()
    states = replay_states(args, base_unit, numbers)
    if [state.balance for state in states] != list(balances):
        return None
    chances = steps.bounded('the chance of "Won" after each spin', lambda: [
        odds.live_run(base_unit, args.balance, args.goal, args.max_loss, table_maximum=maximum,
                      la_partage=la_partage, state=state).won
        for state in states[:-1]])
    if chances is None:
        return TOO_LONG
    # After the last spin the session has ended (a stop test after a lost stake can end it
    # before the next loop test): its chance is its outcome.
    return [*chances, 1.0 if outcome == "Won" else 0.0]


class SessionChart(Live_Graph.LiveGraph):
    """The host's balance chart with the goal and the loss floor on it, and under it a second
    panel: the exact chance of "Won" as it stood after each decided spin."""

    def __init__(self, args, spins, balances, chances, out_dir):
        # The title, name and icon the strategy gives the host's chart.
        super().__init__("Live Stats", "Amber Ladder", "assets/Wheel_Pilot_logo.ico",
                         round(args.balance, 2), out_dir)
        self.spins, self.balances, self.chances = list(spins), list(balances), chances
        self.currency = args.currency
        self.floor, self.target = _engine.live_bounds(args.balance, args.goal, args.max_loss)

    def _draw(self, fig):
        fig.set_size_inches(9, 7)
        balance_axis, chance_axis = fig.subplots(2, 1, sharex=True,
                                                 gridspec_kw={"height_ratios": [3, 2]})
        balance_axis.plot(self.spins, self.balances, color="#c8831c", linewidth=1.4,
                          label="balance")
        balance_axis.axhline(self.initial_balance, color="#555555", linestyle="--", linewidth=1,
                             label=f"initial balance {_plan.cents(self.initial_balance)}")
        balance_axis.axhline(self.target, color="tab:green", linestyle=":", linewidth=1.2,
                             label=f"goal {_plan.cents(self.target)}")
        balance_axis.axhline(self.floor, color="tab:red", linestyle=":", linewidth=1.2,
                             label=f"loss floor {_plan.cents(self.floor)}")
        balance_axis.set_title(self.heading())
        balance_axis.set_ylabel(f"balance ({self.currency})")
        chance_axis.step(self.spins, [c * 100 for c in self.chances], where="post",
                         color="tab:blue", linewidth=1.2, label='exact chance of "Won" from here')
        chance_axis.set_ylim(0, 100)
        chance_axis.set_ylabel('chance of "Won" (%)')
        chance_axis.set_xlabel("spin")
        from matplotlib.ticker import MaxNLocator
        chance_axis.xaxis.set_major_locator(MaxNLocator(integer=True))
        for axis in (balance_axis, chance_axis):
            axis.grid(True, alpha=0.3)
            axis.legend(loc="best", fontsize="small")
        fig.tight_layout()


def page_section(stage):
    """Copies the stand-in page, imports the installer on it in a new process, shows the edit;
    returns the files it left, as (what, name in the output folder)."""
    ui = stage / "ui"
    shutil.copytree(ROOT / "host" / "ui", ui)
    print("== Registering the strategy in a copy of the host's page")
    code = "import sys; sys._MEIPASS = sys.argv[1]; import Add_strategy_Amber_Ladder"
    done = subprocess.run([sys.executable, "-c", code, str(ui)], capture_output=True, text=True)
    if done.returncode != 0:
        raise Refused(f"the installer failed:\n{done.stderr}")
    for line in done.stdout.splitlines():
        print(f"   installer: {line}")
    for name in PAGE_FILES:
        before = (ROOT / "host" / "ui" / name).read_text().splitlines()
        after = (ui / name).read_text().splitlines()
        for line in difflib.ndiff(before, after):
            if line.startswith("+ "):
                print(f"   {name}: + {line[2:].strip()}")
    return [(f"page copy: {name}", f"ui/{name}") for name in PAGE_FILES]


def main(argv=None):
    parser, args = check(argv)
    steps = _steps.Steps(args.spread_seconds)
    try:
        exact = exact_odds(args, steps)
    except (ValueError, OverflowError) as e:
        _plan.refuse(parser, [_plan.endless_line(e)])
    folder = OutputFolder(args.out, OUTPUTS)
    try:
        stage = folder.claim()
    except Refused as e:
        _plan.refuse(parser, [str(e)])
    try:
        for line in plan_notes(args):
            print(f"note: {line}")
        estimate_section(args, exact, steps)
        unit = search_section(args, exact, steps)
        files = odds_chart_section(args, stage, steps)
        outcome, session_files, played = live_session_section(args, stage, unit, exact, steps)
        files += session_files
        files += planner_section(args, stage, unit, played, steps)
        files += page_section(stage)
        placed = folder.publish()
    finally:
        folder.discard_stage()
    print(f"== Files in {folder.path}")
    width = max(len(what) for what, _ in files)
    for what, name in files:
        print(f"   {what + ':':<{width + 1}} {placed[name]}")
    print(f"== Done: the live session ended {outcome!r}")
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Refused as e:
        sys.exit(f"error: {e}")
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        sys.exit(130)
    except BrokenPipeError:
        # A reader that closed the pipe (| head): end quietly, as a command ended by SIGPIPE;
        # what is still buffered would fail again when the interpreter closes stdout.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(141)
