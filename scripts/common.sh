# Shared set-up for the project's commands: finds CPython 3.12, makes the virtual environment,
# installs the Python requirements and builds the extension modules into it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${AMBER_VENV:-$ROOT/.venv}"

find_python() {
    local candidate
    for candidate in "${PYTHON:-}" python3.12 \
        "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.12*/bin/python3.12 \
        /usr/local/bin/python3.12 /usr/bin/python3.12; do
        [ -n "$candidate" ] || continue
        if "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' >/dev/null 2>&1; then
            command -v "$candidate" || echo "$candidate"
            return 0
        fi
    done
    return 1
}

ensure_venv() {
    local python
    if ! python="$(find_python)"; then
        echo "error: python3.12 was not found. Install CPython 3.12 (as python3.12 on PATH," >&2
        echo "       or under pyenv), or set PYTHON=/path/to/python3.12." >&2
        exit 1
    fi
    if [ ! -x "$VENV/bin/python" ] || ! "$VENV/bin/python" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null; then
        echo "== creating virtual environment $VENV with $python"
        rm -rf "$VENV"
        "$python" -m venv "$VENV"
    fi
    local stamp="$VENV/.requirements.sha"
    local want
    want="$(cat "$ROOT"/requirements/*.txt "$ROOT"/host/requirements.txt | sha256sum | cut -d' ' -f1)"
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
        echo "== installing Python requirements"
        "$VENV/bin/python" -m pip install --quiet --disable-pip-version-check -r "$ROOT/requirements/dev.txt"
        echo "$want" > "$stamp"
    fi
}

build_modules() {
    echo "== building the extension modules${AMBER_SANITIZE:+ (sanitizers: $AMBER_SANITIZE)}"
    "$VENV/bin/python" -m pip install --quiet --disable-pip-version-check --no-build-isolation \
        --no-deps --force-reinstall "$ROOT"
}

# A separate build folder per environment, so that two environments never share one.
export SKBUILD_BUILD_DIR="${SKBUILD_BUILD_DIR:-$VENV/build}"
export PYTHONPATH="$ROOT/host${PYTHONPATH:+:$PYTHONPATH}"
