# Shared set-up for the project's commands: finds CPython 3.12 and a C++17 compiler, makes the
# virtual environment, installs the Python requirements and builds the extension modules into
# it. What it says of its work goes to stderr: stdout is the command's own.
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

# Prints the path of CPython 3.12, or stops the command with the error when there is none.
require_python() {
    if ! find_python; then
        echo "error: python3.12 was not found. Install CPython 3.12 (as python3.12 on PATH," >&2
        echo "       or under pyenv), or set PYTHON=/path/to/python3.12." >&2
        exit 1
    fi
}

# A C++17 program that also needs a C++17 library (std::optional, if constexpr).
CXX17_PROBE='#include <optional>
int main() { std::optional<int> x = 1; if constexpr (sizeof(int) > 0) return *x - 1; }'

# Stops the command with the error unless the compiler the build will use compiles C++17: $CXX
# when it is set (it may carry a launcher or flags, "ccache g++"), else the first of c++, g++
# and clang++ on PATH, the order in which the build looks for one.
require_compiler() {
    local compiler="" candidate out
    if [ -n "${CXX:-}" ]; then
        compiler="$CXX"
    else
        for candidate in c++ g++ clang++; do
            if command -v "$candidate" >/dev/null 2>&1; then
                compiler="$candidate"
                break
            fi
        done
    fi
    if [ -z "$compiler" ]; then
        echo "error: no C++ compiler was found (c++, g++ or clang++ on PATH). The modules are" >&2
        echo "       built from C++17: install one (Debian: apt-get install g++), or set" >&2
        echo "       CXX=/path/to/c++." >&2
        exit 1
    fi
    out="$(mktemp "${TMPDIR:-/tmp}/amber-cxx17.XXXXXX")"
    # shellcheck disable=SC2086  # $CXX may be a launcher and a compiler, or carry flags
    if ! printf '%s\n' "$CXX17_PROBE" | $compiler -std=c++17 -x c++ - -o "$out" >/dev/null 2>&1; then
        rm -f "$out"
        echo "error: the C++ compiler '$compiler' does not compile C++17, which the modules are" >&2
        echo "       built from: install a newer one (g++ 8 or later, clang++ 7 or later), or set" >&2
        echo "       CXX=/path/to/c++." >&2
        exit 1
    fi
    rm -f "$out"
}

ensure_venv() {
    local python
    python="$(require_python)" || exit 1
    # A new environment is built into next: without a compiler, stop before making it.
    [ -f "$VENV/.build.sha" ] || require_compiler
    if [ ! -x "$VENV/bin/python" ] || ! "$VENV/bin/python" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null; then
        echo "== creating virtual environment $VENV with $python" >&2
        rm -rf "$VENV"
        "$python" -m venv "$VENV"
    fi
    local stamp="$VENV/.requirements.sha"
    local want
    want="$(cat "$ROOT"/requirements/*.txt "$ROOT"/host/requirements.txt | sha256sum | cut -d' ' -f1)"
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
        echo "== installing Python requirements" >&2
        "$VENV/bin/python" -m pip install --quiet --disable-pip-version-check -r "$ROOT/requirements/dev.txt"
        echo "$want" > "$stamp"
    fi
}

# What the build reads: every file of the folders the package is made from (those present),
# every file at the top of the project (CMakeLists.txt, pyproject.toml, README.md as the
# package's description, LICENSE, ...), the build requirements, and the settings that reach
# the build: those below and every variable pyproject.toml reads with `env = "..."`.
# A folder the build starts to read goes into BUILD_INPUT_DIRS.
BUILD_INPUT_DIRS=(frame strategy installer odds python)
BUILD_INPUT_ENV=(CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_ARGS CMAKE_GENERATOR
                 SKBUILD_CMAKE_ARGS SKBUILD_CMAKE_DEFINE)

# Installs the requirements file $1 into the environment unless the stamp $VENV/$2 says this
# very file was installed there already; $3 says what is being installed.
install_requirements_once() {
    local file="$1" stamp="$VENV/$2" what="$3" want
    want="$(sha256sum "$file" | cut -d' ' -f1)"
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
        echo "== installing $what" >&2
        "$VENV/bin/python" -m pip install --quiet --disable-pip-version-check -r "$file"
        echo "$want" > "$stamp"
    fi
}

build_inputs_hash() {
    (
        cd "$ROOT"
        local dir name
        {
            for dir in "${BUILD_INPUT_DIRS[@]}"; do
                if [ -d "$dir" ]; then
                    find "$dir" -type f ! -path '*/__pycache__/*' ! -name '*.pyc' -print0
                fi
            done
            find . -maxdepth 1 -type f -print0
            printf '%s\0' requirements/build.txt
        } | LC_ALL=C sort -z | xargs -0 sha256sum
        for name in "${BUILD_INPUT_ENV[@]}" \
            $(sed -n 's/.*env *= *"\([A-Za-z_][A-Za-z0-9_]*\)".*/\1/p' pyproject.toml); do
            printf '%s=%s\n' "$name" "${!name:-}"
        done
    ) | sha256sum | cut -d' ' -f1
}

# True while the package installed in the environment is complete: every file pip recorded for
# it is there with the content it recorded.
installed_modules_intact() {
    "$VENV/bin/python" - "$ROOT/pyproject.toml" 2>/dev/null <<'PY'
import base64, csv, hashlib, sys, tomllib
from importlib import metadata
with open(sys.argv[1], "rb") as f:
    name = tomllib.load(f)["project"]["name"]
dist = metadata.distribution(name)
# RECORD itself, read here: the distribution's own file list leaves out missing files.
rows = list(csv.reader((dist.read_text("RECORD") or "").splitlines()))
hashed = [(path, digest) for path, digest, *_ in rows if digest]
if not hashed:
    sys.exit(1)
for path, digest in hashed:
    mode, _, want = digest.partition("=")
    data = dist.locate_file(path).read_bytes()
    if base64.urlsafe_b64encode(hashlib.new(mode, data).digest()).rstrip(b"=").decode() != want:
        sys.exit(1)
PY
}

# Builds and installs the modules, unless this environment's stamp says they were built from
# exactly the current inputs and the installed files are intact. AMBER_REBUILD=1 always builds.
build_modules() {
    local stamp="$VENV/.build.sha" want
    want="$(build_inputs_hash)"
    if [ "${AMBER_REBUILD:-0}" != 1 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] \
        && installed_modules_intact; then
        echo "== the extension modules are up to date${AMBER_SANITIZE:+ (sanitizers: $AMBER_SANITIZE)}" >&2
        return 0
    fi
    require_compiler
    echo "== building the extension modules${AMBER_SANITIZE:+ (sanitizers: $AMBER_SANITIZE)}" >&2
    rm -f "$stamp"
    "$VENV/bin/python" -m pip install --quiet --disable-pip-version-check --no-build-isolation \
        --no-deps --force-reinstall "$ROOT"
    echo "$want" > "$stamp"
}

# A separate build folder per environment, so that two environments never share one.
export SKBUILD_BUILD_DIR="${SKBUILD_BUILD_DIR:-$VENV/build}"
export PYTHONPATH="$ROOT/host${PYTHONPATH:+:$PYTHONPATH}"
