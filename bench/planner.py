# The planner in the browser: from a keystroke in the page to its updated figures on screen, in
# headless Chromium against `python -m amber_ladder_odds serve` in a process of its own, for the
# main job's plan and the la partage session; beside it, the API's own answer for the same plan.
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

BENCH = Path(__file__).resolve().parent
# (name, the form's fields, the target in ms).
PLANS = [
    ("main job (1, 200, 20, 100)",
     {"base-unit": "1", "balance": "200", "goal": "20", "max-loss": "100"}, 100.0),
    ("la partage session (0.35, 250.75, 35, 100; maximum 500)",
     {"base-unit": "0.35", "balance": "250.75", "goal": "35", "max-loss": "100",
      "table-maximum": "500", "la-partage": "true"}, 300.0),
]


def serve():
    """The planner's server in a process of its own, and its port."""
    proc = subprocess.Popen([sys.executable, "-m", "amber_ladder_odds", "serve", "--no-browser"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    found = re.fullmatch(r"planner at http://127\.0\.0\.1:(\d+)/\n", line)
    if not found:
        proc.kill()
        sys.exit(f"error: the server did not start: {line!r}")
    return proc, int(found.group(1))


def api_ms(port, query, rounds):
    """The best time of GET /api/odds?query, from this process, in ms."""
    best = float("inf")
    for _ in range(rounds):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        started = time.perf_counter()
        connection.request("GET", f"/api/odds?{query}")
        response = connection.getresponse()
        response.read()
        best = min(best, (time.perf_counter() - started) * 1000)
        connection.close()
        assert response.status == 200, response.status
    return best


def shown(page, query_has):
    """Waits for the page to show, painted, a plan whose query holds ``query_has``."""
    page.wait_for_function(
        """(want) => planner.state === 'shown' && planner.paintedAt !== null
            && planner.query.includes(want)""", arg=query_has)


def keystrokes(page, fields, rounds):
    """The ms from each keystroke's input event to the frame painted after its figures."""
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
    times = []
    for _ in range(rounds):
        page.keyboard.press("Backspace")
        shown(page, f"goal={goal[:-1]}&")
        page.keyboard.press(goal[-1])
        shown(page, f"goal={goal}&")
        times.append(page.evaluate("planner.paintedAt - planner.inputAt"))
    return times, page.evaluate("document.body.dataset.query")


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

    proc, port = serve()
    rows = []
    try:
        with sync_playwright() as playwright:
            browser = playwright.chromium.launch(executable_path=chromium,
                                                 args=["--no-sandbox"])
            page = browser.new_page(viewport={"width": 1280, "height": 900})
            page.goto(f"http://127.0.0.1:{port}/")
            page.wait_for_function("() => planner.state === 'shown'")
            for name, fields, target in PLANS:
                times, query = keystrokes(page, fields, args.rounds)
                rows.append((name, statistics.median(times), max(times),
                             api_ms(port, query, args.rounds), target))
                print(f"{name}: median {rows[-1][1]:.1f} ms, worst {rows[-1][2]:.1f} ms "
                      f"(the API alone {rows[-1][3]:.1f} ms; target {target:g} ms)")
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
        f"From a keystroke in the goal field (its last digit typed again) to the frame painted "
        f"after the updated figures and charts, as the page measures it (the input event's time "
        f"to a task run after the next frame), over {args.rounds} rounds; the page waits 50 ms "
        "after the last keystroke before it asks (its debounce), and that wait is counted. "
        "Beside it, the best time of the same GET /api/odds from Python.",
        "",
        "| plan | median (ms) | worst (ms) | the API alone (ms) | target (ms) | met |",
        "| --- | ---: | ---: | ---: | ---: | --- |",
    ]
    for name, median, worst, api, target in rows:
        lines.append(f"| {name} | {median:.1f} | {worst:.1f} | {api:.1f} | {target:g} | "
                     f"{'yes' if median < target else 'no'} |")
    Path(args.out).write_text("\n".join(lines) + "\n")
    print(f"written to {args.out}")


if __name__ == "__main__":
    main()
