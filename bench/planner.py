# The planner in the browser: from a keystroke in the page to its updated figures on screen, in
# headless Chromium against `python -m amber_ladder_odds serve` in a process of its own (its
# form starting as `bash scripts/planner.sh` starts it: the page's default sessions, target
# chance and grid of best plans, the stand-in host's base units), for the main job's plan and
# the la partage session; beside it, what each request of the page and each figure costs.
# The keystroke retypes the goal's last digit, so that each round asks for the plan itself; the
# round before it (the digit removed, another plan) is shown before the keystroke is made.
import argparse
import http.client
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path
from urllib.parse import parse_qsl

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
# (name, the form's fields, the target in ms).
PLANS = [
    ("main job (1, 200, 20, 100)",
     {"base-unit": "1", "balance": "200", "goal": "20", "max-loss": "100"}, 100.0),
    ("la partage session (0.35, 250.75, 35, 100; maximum 500)",
     {"base-unit": "0.35", "balance": "250.75", "goal": "35", "max-loss": "100",
      "table-maximum": "500", "la-partage": "true"}, 300.0),
]
# The page's requests (planner.js's PARTS): the plan's whole answer, and the parts asked beside
# it where it takes long, each the query with these fields left out or set.
REQUESTS = [
    ("the whole answer", (), {}),
    ("the plan without the sessions and the best plans", ("sessions", "bankroll", "plans",
                                                          "goals", "max-losses"), {}),
    ("the figures without the distributions", (), {"no-distributions": "true"}),
]


def candidates():
    """The stand-in host's base units for the main job's table, as scripts/planner.sh gives
    them to the page."""
    done = subprocess.run([sys.executable, str(ROOT / "scripts" / "planner_candidates.py")],
                          capture_output=True, text=True, check=True,
                          env={**os.environ, "PYTHONPATH": str(ROOT / "host")})
    return done.stdout.strip()


def serve(units):
    """The planner's server in a process of its own, and its port."""
    proc = subprocess.Popen([sys.executable, "-m", "amber_ladder_odds", "serve", "--no-browser",
                             "--candidates", units],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    found = re.fullmatch(r"planner at http://127\.0\.0\.1:(\d+)/\n", line)
    if not found:
        proc.kill()
        sys.exit(f"error: the server did not start: {line!r}")
    return proc, int(found.group(1))


def api_ms(port, query, rounds):
    """The best time of GET /api/odds?query, from this process, in ms, and the answer's size
    in bytes."""
    best, size = float("inf"), 0
    for _ in range(rounds):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        started = time.perf_counter()
        connection.request("GET", f"/api/odds?{query}")
        response = connection.getresponse()
        size = len(response.read())
        best = min(best, (time.perf_counter() - started) * 1000)
        connection.close()
        assert response.status == 200, response.status
    return best, size


def part_query(query, drop, set_):
    fields = [(k, v) for k, v in parse_qsl(query, keep_blank_values=True) if k not in drop]
    fields = [(k, v) for k, v in fields if k not in set_] + list(set_.items())
    return "&".join(f"{k}={v}" for k, v in fields)


def figure_ms(query, rounds):
    """Each figure of the command line for the page's query: its best time in ms, in the order
    the command computes them, and the JSON's."""
    from amber_ladder_odds import __main__ as cli
    from amber_ladder_odds import serve as server

    argv = server.arguments(parse_qsl(query, keep_blank_values=True))
    args = cli.take_chance(cli.parser().parse_args([*argv, "--json"]))
    best: dict[str, float] = {}
    for _ in range(rounds):
        found = {"left_out": {}}
        for figure in cli.FIGURES:
            found[figure.key] = None
            if figure.asked(args):
                started = time.perf_counter()
                found[figure.key] = figure.compute(args, found)
                took = (time.perf_counter() - started) * 1000
                best[figure.key] = min(best.get(figure.key, took), took)
        found["notes"] = cli.notes_of(args)
        started = time.perf_counter()
        cli.as_json(args, found, None)
        took = (time.perf_counter() - started) * 1000
        best["the JSON"] = min(best.get("the JSON", took), took)
    return best


def shown(page, query_has):
    """Waits for the page to show, painted, the whole answer for a plan whose query holds
    ``query_has``."""
    page.wait_for_function(
        """(want) => planner.state === 'shown' && planner.paintedAt !== null
            && planner.query.includes(want)""", arg=query_has)


def keystrokes(page, fields, rounds):
    """For each keystroke, the ms from its input event to the frame painted after the first
    figures it brings, and to the frame painted after all of them."""
    for name, value in fields.items():
        box = page.locator(f'[name="{name}"]')
        if name == "la-partage":
            box.set_checked(value == "true")
        else:
            box.fill(value)
    goal = fields["goal"]
    shown(page, f"goal={goal}&")
    box = page.locator('[name="goal"]')
    box.focus()
    page.keyboard.press("End")
    first, whole = [], []
    for _ in range(rounds):
        page.keyboard.press("Backspace")
        shown(page, f"goal={goal[:-1]}&")
        page.keyboard.press(goal[-1])
        shown(page, f"goal={goal}&")
        page.wait_for_function("() => planner.firstPaintedAt !== null")
        first.append(page.evaluate("planner.firstPaintedAt - planner.inputAt"))
        whole.append(page.evaluate("planner.paintedAt - planner.inputAt"))
    return first, whole, page.evaluate("document.body.dataset.query")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--out", default=str(BENCH / "planner_results.md"))
    args = parser.parse_args()
    chromium = os.environ.get("AMBER_CHROMIUM") or shutil.which("chromium")
    if not chromium:
        sys.exit("error: the planner's benchmark needs Debian's chromium (apt-get install "
                 "chromium)")
    from playwright.sync_api import sync_playwright

    units = candidates()
    proc, port = serve(units)
    rows, requests, figures = [], [], []
    try:
        with sync_playwright() as playwright:
            browser = playwright.chromium.launch(executable_path=chromium,
                                                 args=["--no-sandbox"])
            page = browser.new_page(viewport={"width": 1280, "height": 900})
            page.goto(f"http://127.0.0.1:{port}/")
            page.wait_for_function("() => planner.state === 'shown'")
            for name, fields, target in PLANS:
                first, whole, query = keystrokes(page, fields, args.rounds)
                rows.append((name, statistics.median(first), max(first),
                             statistics.median(whole), max(whole), target))
                print(f"{name}: first figures median {rows[-1][1]:.1f} ms (worst "
                      f"{rows[-1][2]:.1f}), all of them median {rows[-1][3]:.1f} ms (worst "
                      f"{rows[-1][4]:.1f}); target {target:g} ms")
                for what, drop, set_ in REQUESTS:
                    ms, size = api_ms(port, part_query(query, drop, set_), args.rounds)
                    requests.append((name, what, ms, size))
                    print(f"  {what}: {ms:.1f} ms, {size} bytes")
                figures.append((name, figure_ms(query, max(3, args.rounds // 10))))
            browser.close()
    finally:
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=30)
    lines = [
        "# The planner in the browser: benchmark results",
        "",
        f"Machine: {platform.machine()}, {os.cpu_count()} cores; Python "
        f"{platform.python_version()}; headless Chromium ({chromium}).",
        "",
        f"The page as `bash scripts/planner.sh` starts it: its default seconds per spin (40), "
        f"hours (1), target chance (0.9), sessions (30) with a bankroll (1000), best plans of the "
        f"grid of goals 5:40:5 and loss limits 25:200:25, and the stand-in host's base units "
        f"({units}). From a keystroke in the goal field (its last digit typed again) to the frame "
        f"painted after the first figures it brings, and after all of them, as the page measures "
        f"it (the input event's time to a task run after the next frame), over {args.rounds} "
        "rounds (medians beside the worst); a keystroke asks at once when the page waits on no "
        "answer (it waits 50 ms only within a quick run of keystrokes while an answer is "
        "due).",
        "",
        "| plan | first figures (ms) | worst (ms) | all figures (ms) | worst (ms) | target (ms) "
        "| met by the first | met by all |",
        "| --- | ---: | ---: | ---: | ---: | ---: | --- | --- |",
    ]
    for name, first, first_worst, whole, whole_worst, target in rows:
        lines.append(f"| {name} | {first:.1f} | {first_worst:.1f} | {whole:.1f} | "
                     f"{whole_worst:.1f} | {target:g} | {'yes' if first < target else 'no'} | "
                     f"{'yes' if whole < target else 'no'} |")
    lines += ["", "Each request of the page alone, from Python (the best of the rounds), and the "
              "size of its answer:", "", "| plan | request | ms | bytes |",
              "| --- | --- | ---: | ---: |"]
    for name, what, ms, size in requests:
        lines.append(f"| {name} | {what} | {ms:.1f} | {size} |")
    lines += ["", "Each figure of the whole answer, computed in this process in the command "
              "line's order (the best of the rounds):", "", "| plan | figure | ms |",
              "| --- | --- | ---: |"]
    for name, costs in figures:
        for key, ms in costs.items():
            lines.append(f"| {name} | {key} | {ms:.2f} |")
    Path(args.out).write_text("\n".join(lines) + "\n")
    print(f"written to {args.out}")


if __name__ == "__main__":
    main()
