#!/usr/bin/env bash
# The whole test suite: set-up, build, then every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
source "$ROOT/scripts/browser.sh"
ensure_browser
build_modules
cd "$ROOT"
echo "== running the tests"
if [ "$#" -eq 0 ]; then set -- tests host/tests; fi
"$VENV/bin/python" -m pytest -q "$@"
