#!/usr/bin/env bash
# The planner in the browser: set-up and build as the other commands, then the page's server
# (python -m amber_ladder_odds serve), its form starting with the stand-in host's base units for
# the main job's table; options go to it (--port N, --no-browser, --host H, --candidates A,B,...).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
build_modules
cd "$ROOT"
candidates="$("$VENV/bin/python" "$ROOT/scripts/planner_candidates.py")" || exit 1
exec "$VENV/bin/python" -m amber_ladder_odds serve --candidates "$candidates" "$@"
