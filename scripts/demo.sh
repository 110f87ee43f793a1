#!/usr/bin/env bash
# Installs what the project needs, builds the bench console and the
# command-line tool (build/debug/cli/pinvale-sim) against the simulated device
# and starts the console. Without a display it runs the console on a
# virtual one (xvfb-run) and says how to see it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)" --target TestMorvikPinvaleSim pinvale-sim
program="$root/build/debug/test_console/TestMorvikPinvaleSim"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

cat <<MSG
No display found (DISPLAY and WAYLAND_DISPLAY are unset).
To use the console here, run it on a virtual X display, for example:
  xvfb-run -a $program
and look at it through a VNC server on that display, or make a picture of it:
  scripts/screenshot.sh            # writes docs/console.png
Now running it under xvfb-run for a short check: it opens its dialog there and
is stopped after five seconds.
MSG
set +e
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" timeout -s TERM 5 "$program"
status=$?
set -e
# timeout answers 124 when it had to stop the console, i.e. it was still running.
if [ "$status" -eq 124 ]; then
  echo "The console ran on the virtual display until it was stopped."
else
  echo "The console ended early with status $status." >&2
  exit 1
fi
