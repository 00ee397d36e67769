#!/usr/bin/env bash
# The speed benchmark: set-up, build, the benchmark's own requirements, then bench/run.py.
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
echo "== running the benchmark"
"$VENV/bin/python" "$ROOT/bench/run.py" "$@"
