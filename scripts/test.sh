#!/usr/bin/env bash
# The whole test suite: set-up, build, every test; then the module tests once more against a
# build with AddressSanitizer and UndefinedBehaviorSanitizer. Paths given run only those tests,
# without the sanitizer pass; AMBER_SANITIZER_PASS=0 leaves that pass out.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
source "$ROOT/scripts/browser.sh"
ensure_browser
source "$ROOT/scripts/packaging.sh"
ensure_packaging_tools
build_modules
cd "$ROOT"
echo "== running the tests"
if [ "$#" -gt 0 ]; then
    exec "$VENV/bin/python" -m pytest -q "$@"
fi
# Both compilers build the modules' C++ with every warning an error.
build_with_compilers
# The C++ keeps the format of .clang-format and the Python passes ruff (ruff.toml).
echo "== checking the C++ format and the Python lint"
style_dirs=(frame strategy installer)
[ -d odds ] && style_dirs+=(odds)
find "${style_dirs[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 "$VENV/bin/clang-format" --dry-run --Werror
"$VENV/bin/ruff" check --quiet .
"$VENV/bin/python" -m pytest -q tests host/tests

if [ "${AMBER_SANITIZER_PASS:-1}" != 0 ]; then
    # A separate environment beside the plain one (.venv-sanitize by default), so the plain
    # build above stays as it is; each keeps its own build stamp.
    VENV="$VENV-sanitize"
    export SKBUILD_BUILD_DIR="$VENV/build"
    ensure_venv
    AMBER_SANITIZE=ON build_modules
    asan="$(g++ -print-file-name=libasan.so)"
    stdcxx="$(g++ -print-file-name=libstdc++.so)"
    reports="$VENV/sanitizer-reports"
    rm -rf "$reports" && mkdir -p "$reports"
    echo "== running the module tests against the sanitizer build"
    # The interpreter itself is not instrumented: its allocations go through malloc so that the
    # sanitizer sees every object, and leak detection (which would report the interpreter's own
    # process-lifetime allocations) stays off. The C++ runtime is preloaded with the sanitizer
    # so that C++ exceptions of other extension modules keep working. Any report fails the run.
    status=0
    LD_PRELOAD="$asan $stdcxx" PYTHONMALLOC=malloc \
    ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:exitcode=86:log_path=$reports/report" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87:log_path=$reports/report" \
        "$VENV/bin/python" -m pytest -q -p no:cacheprovider tests \
        --ignore=tests/test_installer_browser.py --ignore=tests/test_planner_browser.py \
        --ignore=tests/test_packaging.py || status=$?
    if compgen -G "$reports/report*" >/dev/null; then
        echo "error: the sanitizers reported:" >&2
        cat "$reports"/report* >&2
        [ "$status" -ne 0 ] || status=1
    fi
    exit "$status"
fi
