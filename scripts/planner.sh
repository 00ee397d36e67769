#!/usr/bin/env bash
# The planner in the browser: set-up and build as the other commands, then the page's server
# (python -m amber_ladder_odds serve); options go to it (--port N, --no-browser, --host H).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
build_modules
cd "$ROOT"
exec "$VENV/bin/python" -m amber_ladder_odds serve "$@"
