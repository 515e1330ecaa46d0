# Sourced by the scripts: starts a private Xvfb (no reset when its last
# client leaves, pointer parked outside a window at the top-left corner),
# exports DISPLAY, and stops it when the calling shell exits.
start_xvfb() {
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  if [ ! -s "$fdfile" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
  xdotool mousemove 1000 700
}
