#!/usr/bin/env bash
# Makes docs/console.png: the console against the simulated device, after
# Initialize and Read Data, photographed on a virtual X display; then
# docs/signals.png: the signals window of a second run, with Auto Polling on
# while lines are switched and two lines are in analog use.
# Needs xvfb (xvfb-run), xauth, xdotool and imagemagick (import).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PINVALE_BUILD_DIR:-$root/build/debug}
out=${1:-$root/docs/console.png}
signals_out=${2:-$root/docs/signals.png}
cd "$root"
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset debug >/dev/null; fi
cmake --build "$build" --target TestMorvikPinvaleSim
program="$build/test_console/TestMorvikPinvaleSim"

xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -s "$program" "$out" "$signals_out" <<'INNER'
set -euo pipefail
program=$1 out=$2 signals_out=$3
pid=
trap 'kill "$pid" 2>/dev/null || true' EXIT
# Starts the console and sets window to its dialog.
start_console() {
    QT_QPA_PLATFORM=xcb "$program" &
    pid=$!
    window=$(timeout 20 xdotool search --sync --name '^TestMorvikPinvale$' | head -n 1)
    sleep 1
}
stop_console() { kill "$pid"; wait "$pid" 2>/dev/null || true; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.2; }

start_console
xdotool windowfocus --sync "$window" || true
xdotool key --window "$window" alt+i   # Initialize
sleep 0.3
xdotool key --window "$window" alt+r   # Read Data
sleep 0.5
/usr/bin/import -window "$window" "$out"
echo "wrote $out"
stop_console

# Control positions in pixels: the template's dialog units at the dialog's
# 7 x 13 base units, plus a few pixels to land on the indicator.
start_console
xdotool windowmove --sync "$window" 0 0    # leaves room for the signals window beside it
xdotool windowfocus --sync "$window" || true
xdotool key --window "$window" alt+i        # Initialize
sleep 0.3
click 253 133                               # Dx2 Ax2
xdotool key --window "$window" alt+m        # SetRead&Mode
click 125 169; click 178 169                # PB3 and PB0 are outputs
xdotool key --window "$window" alt+d        # Set Direction
click 340 245                               # Auto Polling
xdotool key --window "$window" ctrl+g       # the signals window
signals=$(timeout 20 xdotool search --sync --name '^Signals - TestMorvikPinvale$' | head -n 1)
xdotool key --window "$signals" alt+s Up     # span 10 s
for step in 1 2 3 4 5 6 7 8; do
    click 125 206                           # PB3 output level
    [ $((step % 2)) -eq 0 ] && click 178 206 # PB0 output level
    xdotool key --window "$window" alt+w    # Write Data
    sleep 1
done
sleep 1
/usr/bin/import -window "$signals" "$signals_out"
echo "wrote $signals_out"
INNER
