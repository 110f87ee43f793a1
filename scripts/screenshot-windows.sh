#!/usr/bin/env bash
# Makes docs/console-windows.png: the Win32 console (the windows preset's
# build) on the simulated demo device after Initialize and Read Data, and
# docs/signals-windows.png: its signals window after eight seconds of Auto
# Polling while two outputs change (the second argument names another path),
# photographed by the program itself under Wine's null graphics driver in a
# throw-away Wine prefix. Needs the Windows stage's packages, fonts-wine (for
# Marlett, the caption buttons' glyphs) and imagemagick (convert).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/console-windows.png}
signals_out=${2:-$root/docs/signals-windows.png}
cd "$root"
if [ ! -f build/windows/CMakeCache.txt ]; then cmake --preset windows >/dev/null; fi
cmake --build --preset windows --target shot_console_win32
bin="$root/build/windows/bin"

source "$root/scripts/wine-prefix.sh"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/pinvale-shot.XXXXXX")
cleanup() {
  wine_stop_prefix
  rm -rf "$prefix"
}
trap cleanup EXIT
wine_new_prefix "$prefix" null-graphics
# Only Marlett: with Wine's Tahoma as "MS Shell Dlg" some labels wrap, so the
# dialog keeps DejaVu Sans, as the Qt picture does.
cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"

bitmap="$prefix/drive_c/console.bmp"
signals_bitmap="$prefix/drive_c/signals.bmp"
(cd "$bin" && timeout 120 "$wine" shot_console_win32.exe 'C:\console.bmp' 'C:\signals.bmp')
# The window's pixels carry no alpha.
convert "$bitmap" -alpha off "$out"
echo "wrote $out"
convert "$signals_bitmap" -alpha off "$signals_out"
echo "wrote $signals_out"
