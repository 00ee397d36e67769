# The browser for the end-to-end page check: Debian's chromium, driven by Playwright for Python.
# Source after common.sh (it uses $VENV) and call ensure_browser; it does nothing when both are
# there already. It exports AMBER_CHROMIUM, the browser the tests launch.

ensure_browser() {
    local chromium
    chromium="$(command -v chromium || true)"
    if [ -z "$chromium" ]; then
        if [ "$(id -u)" -eq 0 ]; then
            echo "== installing chromium (Debian package)"
            DEBIAN_FRONTEND=noninteractive apt-get update -qq
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
                chromium fonts-liberation >/dev/null
            chromium="$(command -v chromium)"
        elif [ -n "${CI:-}" ]; then
            echo "error: chromium is missing and only root can install it (apt-get install chromium)" >&2
            return 1
        else
            echo "warning: chromium is missing (apt-get install chromium as root);" \
                 "the browser check will be skipped" >&2
        fi
    fi
    if ! "$VENV/bin/python" -c 'import playwright.sync_api' >/dev/null 2>&1; then
        echo "== installing playwright (Python package only; the browser is Debian's)"
        "$VENV/bin/python" -m pip install --quiet --disable-pip-version-check playwright
    fi
    if [ -n "$chromium" ]; then
        export AMBER_CHROMIUM="$chromium"
    fi
}
