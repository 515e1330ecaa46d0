#!/usr/bin/env bash
# Installs what is missing, builds the demo and runs it in the user's display.
#
# Without a display (a server, CI) the demo runs on a private Xvfb instead:
# the script turns the scene a little with real mouse input, saves a
# screenshot as demo.png in the build folder, closes the window as a window
# manager would and exits with the demo's status. (Without a display SDL 1.2
# would fall back to a text console and take over the terminal.)
#
# VORN_BUILD_DIR names the build folder (build/plain by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VORN_BUILD_DIR:-build/plain}

bash scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ -n "${DISPLAY:-}" ]; then
  cmake --build "$build" -j "$(nproc)" --target demo
  exec "$build/main" "$@"
fi

cmake --build "$build" -j "$(nproc)" --target demo xclose
. scripts/xvfb.sh
start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1

"$build/main" "$@" &
demo=$!

# The window carries the demo's process id (_NET_WM_PID).
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$demo" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "The demo's window did not appear" >&2
  status=0
  kill "$demo" 2>/dev/null || true
  wait "$demo" || status=$?
  exit $((status ? status : 1))
fi

# A left drag to the left and down turns the cross a little; the frames
# drawn after the first event are lit.
xdotool mousemove --window "$window" 300 300 mousedown 1 \
  mousemove --window "$window" 240 350 mouseup 1 mousemove 1023 767
# The turned cross shows several shades; the first frame shows one grey.
shot=$(cd "$build" && pwd)/demo.png
for _ in $(seq 50); do
  import -window "$window" "$shot"
  [ "$(convert "$shot" -format %k info:)" -gt 2 ] && break
  sleep 0.1
done
echo "Screenshot: $shot"

"$build/tests/xclose" "$window"
status=0
wait "$demo" || status=$?
exit "$status"
