#!/usr/bin/env bash
# The main job: a complete demonstration against the stand-in host.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
build_modules
cd "$ROOT"
AMBER_DEMO_PROG="scripts/demo.sh" exec "$VENV/bin/python" "$ROOT/scripts/demo.py" "$@"
