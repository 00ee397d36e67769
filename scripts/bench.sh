#!/usr/bin/env bash
# The speed benchmark: set-up, build, the benchmark's own requirements, then bench/run.py (the
# estimate per spin) and bench/odds.py (the exact odds against the estimate). `bench.sh odds`
# runs only the second, `bench.sh estimate ...` only the first with its options.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
build_modules
stamp="$VENV/.bench-requirements.sha"
want="$(sha256sum "$ROOT/bench/requirements.txt" | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "== installing the benchmark's requirements"
    "$VENV/bin/python" -m pip install --quiet --disable-pip-version-check \
        -r "$ROOT/bench/requirements.txt"
    echo "$want" > "$stamp"
fi
cd "$ROOT"
case "${1:-}" in
    odds) shift; parts=(odds) ;;
    estimate) shift; parts=(estimate) ;;
    *) parts=(estimate odds) ;;
esac
for part in "${parts[@]}"; do
    if [ "$part" = estimate ]; then
        echo "== running the benchmark of the estimate"
        "$VENV/bin/python" "$ROOT/bench/run.py" "$@"
    else
        echo "== running the benchmark of the exact odds"
        "$VENV/bin/python" "$ROOT/bench/odds.py"
    fi
done
