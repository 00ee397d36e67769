#!/usr/bin/env bash
# The speed benchmark: set-up, build, the benchmark's own requirements, then bench/run.py (the
# estimate per spin) and bench/odds.py (the exact odds against the estimate). `bench.sh odds`
# runs only the second, `bench.sh estimate` only the first; options after the part's name go
# to it.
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
    *) parts=(estimate odds) ;;
esac
for part in "${parts[@]}"; do
    if [ "$part" = estimate ]; then
        echo "== running the benchmark of the estimate"
        "$VENV/bin/python" "$ROOT/bench/run.py" "$@"
    else
        echo "== running the benchmark of the exact odds"
        "$VENV/bin/python" "$ROOT/bench/odds.py" "${odds_args[@]}"
    fi
done
