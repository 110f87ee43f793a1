#!/usr/bin/env bash
# Windows stage: cross-builds everything the windows preset configures (the
# library, real and simulated, the command-line tool, the console as its Win32
# view, the examples and every test) with MinGW-w64, then runs every test that
# the build registers, through the test preset windows (Wine as the toolchain's
# emulator), in a fresh, throw-away Wine prefix (no display needed: Wine's null
# graphics driver carries the console's dialogs). The 32-bit build is the
# download's, made and checked by 35-windows-download.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
started=$(date +%s)

echo "--- cross build (preset windows) ---"
cmake --preset windows
cmake --build --preset windows -j "$(nproc)"

source "$root/scripts/wine-prefix.sh"
# A fresh prefix every run.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/pinvale-wine.XXXXXX")
cleanup() {
  wine_stop_prefix
  rm -rf "$prefix"
}
trap cleanup EXIT

# No WINEPATH: every program links the compiler's runtime in, and a test that
# needed a runtime DLL from elsewhere would fail here as it would on Windows.
unset WINEPATH

echo "--- new Wine prefix in $prefix ---"
wine_new_prefix "$prefix" persistent null-graphics

echo "--- every registered test under Wine (test preset windows) ---"
failed=0
ctest --preset windows -j "$(nproc)" || failed=1
echo "30-windows: done in $(( $(date +%s) - started )) s"
exit "$failed"
