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

# Starts Xvfb on a free display number (and openbox when asked), exports DISPLAY; stop_display ends both.
start_display() {
  local with_wm=${1:-}
  local fifo
  fifo=$(mktemp -u) && mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  local n=""
  read -r -t 30 n <"$fifo" || true
  rm -f "$fifo"
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$n"
  if [ "$with_wm" = wm ]; then
    openbox </dev/null >/dev/null 2>&1 &
    WM_PID=$!
    poll 20 wmctrl -m >/dev/null 2>&1 || { echo "openbox did not start" >&2; return 1; }
  fi
}

stop_display() {
  for pid in ${WM_PID:-} ${XVFB_PID:-}; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  WM_PID="" XVFB_PID=""
}
