#!/usr/bin/env bash
# The speed benchmark: set-up, build, the benchmark's own requirements, then bench/run.py (the
# estimate per spin), bench/odds.py (the exact odds against the estimate), bench/band.py (the
# estimate's band at up to 2**40 runs) and bench/planner.py (the planner's page, a keystroke to
# its figures, in Chromium). `bench.sh odds`, `bench.sh estimate`, `bench.sh band` or
# `bench.sh planner` runs only that part; options after the part's name go to it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
build_modules
install_requirements_once "$ROOT/bench/requirements.txt" .bench-requirements.sha \
    "the benchmark's requirements"
cd "$ROOT"
# The options that follow go to the one part named, or to the estimate's part when both run.
odds_args=()
case "${1:-}" in
    odds) shift; parts=(odds); odds_args=("$@") ;;
    estimate) shift; parts=(estimate) ;;
    band) shift; parts=(band); odds_args=("$@") ;;
    planner) shift; parts=(planner); odds_args=("$@") ;;
    *) parts=(estimate odds band planner) ;;
esac
if [[ " ${parts[*]} " == *" planner "* ]]; then
    source "$ROOT/scripts/browser.sh"
    ensure_browser
fi
for part in "${parts[@]}"; do
    if [ "$part" = estimate ]; then
        echo "== running the benchmark of the estimate"
        "$VENV/bin/python" "$ROOT/bench/run.py" "$@"
    elif [ "$part" = planner ]; then
        echo "== running the benchmark of the planner's page"
        "$VENV/bin/python" "$ROOT/bench/planner.py" "${odds_args[@]}"
    elif [ "$part" = band ]; then
        echo "== running the benchmark of the estimate's band"
        "$VENV/bin/python" "$ROOT/bench/band.py" "${odds_args[@]}"
    else
        echo "== running the benchmark of the exact odds"
        "$VENV/bin/python" "$ROOT/bench/odds.py" "${odds_args[@]}"
    fi
done
