#!/usr/bin/env bash
# The main job: a complete demonstration against the stand-in host.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
export AMBER_DEMO_PROG="scripts/demo.sh"
# The arguments are checked, and --help answered, before any set-up: the checks are plain
# Python, run by the interpreter found. It ends with the status ANSWERED of demo_options.py
# when it has answered the command itself (--help), with 2 on a bad value.
python="$(require_python)" || exit 1
status=0
"$python" "$ROOT/scripts/demo_options.py" "$@" || status=$?
case "$status" in
    0) ;;
    3) exit 0 ;;
    *) exit "$status" ;;
esac
ensure_venv
build_modules
exec "$VENV/bin/python" "$ROOT/scripts/demo.py" "$@"
