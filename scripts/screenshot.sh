#!/usr/bin/env bash
# Makes docs/console.png: the console against the simulated device, after
# Initialize and Read Data, photographed on a virtual X display.
# Needs xvfb (xvfb-run), xauth, xdotool and imagemagick (import).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PINVALE_BUILD_DIR:-$root/build/debug}
out=${1:-$root/docs/console.png}
cd "$root"
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset debug >/dev/null; fi
cmake --build "$build" --target TestMorvikPinvaleSim
program="$build/test_console/TestMorvikPinvaleSim"

xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" bash -s "$program" "$out" <<'INNER'
set -euo pipefail
program=$1 out=$2
QT_QPA_PLATFORM=xcb "$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --name '^TestMorvikPinvale$' | head -n 1)
sleep 1
xdotool windowfocus --sync "$window" || true
xdotool key --window "$window" alt+i   # Initialize
sleep 0.3
xdotool key --window "$window" alt+r   # Read Data
sleep 0.5
/usr/bin/import -window "$window" "$out"
INNER
echo "wrote $out"
