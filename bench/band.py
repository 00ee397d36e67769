# The band of the estimate at large numbers of runs: its time and how much the process's peak
# memory grows during one call, each size in a fresh process so that the peak is its own.
import argparse
import json
import os
import platform
import subprocess
import sys
from pathlib import Path

BENCH = Path(__file__).resolve().parent
# (runs, success): the estimate's own 10000, then up to the bound; one half has the widest
# spread of counts, so the longest walk.
SIZES = [(10**4, 0.5), (10**6, 0.5), (10**8, 0.5), (10**8, 0.01), (2**40, 0.5), (2**40, 1e-6)]
TARGET_GROWTH_KIB = 1024  # the memory must not grow with runs: at most 1 MiB at any size
TARGET_SECONDS = 2.0  # at the bound, on one core

CHILD = """
import json, resource, sys, time
import amber_ladder_odds as odds
runs, success = int(sys.argv[1]), float(sys.argv[2])
odds.estimate_band(success, 10)  # everything loaded
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
best = None
for _ in range(3):
    start = time.perf_counter()
    band = odds.estimate_band(success, runs)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": best, "growth_kib": after - before, "band": band}))
"""


def measure(runs, success):
    done = subprocess.run([sys.executable, "-c", CHILD, str(runs), repr(success)],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--markdown", type=Path, default=BENCH / "band_results.md")
    args = parser.parse_args()
    where = (f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores; "
             f"Python {platform.python_version()}")
    rows, checks = [], []
    for runs, success in SIZES:
        found = measure(runs, success)
        rows.append((runs, success, found))
        print(f"runs {runs:>15} success {success:<8g} {found['seconds'] * 1000:10.2f} ms  "
              f"peak memory +{found['growth_kib']} KiB  band {found['band']}", flush=True)
        checks.append((f"peak memory growth <= {TARGET_GROWTH_KIB} KiB (runs {runs}, "
                       f"success {success:g})", found["growth_kib"],
                       found["growth_kib"] <= TARGET_GROWTH_KIB))
        if runs == 2**40:
            checks.append((f"seconds <= {TARGET_SECONDS:g} (runs 2**40, success {success:g})",
                           found["seconds"], found["seconds"] <= TARGET_SECONDS))
    lines = ["# The band of the estimate: benchmark results", "", f"Machine: {where}.", "",
             "`estimate_band(success, runs)` at the default level 0.95: the best of 3 calls, and "
             "how much the process's peak resident memory grew over them (a fresh process per "
             "row, everything loaded before).", "",
             "| runs | success | ms | peak memory growth (KiB) | band (%) |",
             "| ---: | ---: | ---: | ---: | --- |"]
    lines += [f"| {runs} | {success:g} | {found['seconds'] * 1000:.2f} | {found['growth_kib']} "
              f"| {found['band'][0]:.8g} to {found['band'][1]:.8g} |"
              for runs, success, found in rows]
    lines += ["", "Targets:", ""]
    lines += [f"- {'PASS' if ok else 'FAIL'}: {text} = {value:.2f}" for text, value, ok in checks]
    args.markdown.write_text("\n".join(lines) + "\n")
    print(f"Markdown table written to {args.markdown}")
    print(json.dumps({"targets_met": sum(ok for *_, ok in checks), "targets": len(checks)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
