# Shared by the packaging checks: one line per check, "ok - ..." or "FAIL - ...", counted by
# scripts/test-packaging.

FAILED=0

ok() { echo "ok - $*"; }
fail() { echo "FAIL - $*"; FAILED=1; }

# check DESCRIPTION COMMAND...: passes when the command succeeds.
check() {
  local what=$1; shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

# poll SECONDS COMMAND...: true once the command succeeds, polled every 0.2 s.
poll() {
  local end=$(( $(date +%s) + $1 )); shift
  while :; do
    if "$@"; then return 0; fi
    [ "$(date +%s)" -ge "$end" ] && return 1
    sleep 0.2
  done
}

# Starts the virtual display (Xvfb + openbox, scripts/virtual-display), exports DISPLAY; stop_display ends it.
# It ends with this shell, too, however the shell ends.
start_display() {
  DISPLAY_STATE=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-display.XXXXXX") || return 1
  local display
  display=$("$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual-display" start "$DISPLAY_STATE" \
    --screen 1280x1024x24 --owner $$) || { stop_display; return 1; }
  export DISPLAY=$display
}

stop_display() {
  if [ -n "${DISPLAY_STATE:-}" ]; then
    "$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual-display" stop "$DISPLAY_STATE"
    rm -rf "$DISPLAY_STATE"
  fi
  DISPLAY_STATE=""
}
