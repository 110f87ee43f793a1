#!/usr/bin/env bash
# Windows stage: cross-builds everything the windows preset configures (the
# library, real and simulated, the command-line tool, the console as its Win32
# view, the examples and every test) with MinGW-w64, then runs every test that
# the build registers, through the test preset windows (Wine as the toolchain's
# emulator), in a fresh, throw-away Wine prefix (no display needed: Wine's null
# graphics driver carries the console's dialogs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
started=$(date +%s)

echo "--- cross build (preset windows) ---"
cmake --preset windows
cmake --build --preset windows -j "$(nproc)"

echo "--- cross build of the libraries for 32-bit Windows (preset windows-x86) ---"
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$(nproc)"

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "30-windows: wine64 not found" >&2; exit 1; }
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

# A fresh prefix every run; no Mono, no Gecko, no messages from Wine itself.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/pinvale-wine.XXXXXX")
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# No WINEPATH: every program links the compiler's runtime in, and a test that
# needed a runtime DLL from elsewhere would fail here as it would on Windows.
unset WINEPATH

echo "--- new Wine prefix in $prefix ---"
# One persistent server for all programs, so that each one starts quickly.
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1
# Wine's null graphics driver carries dialogs and message boxes without an X
# server; the desktop process that wineboot started took the old setting, so
# the server starts afresh. A second wineboot then starts the prefix's services
# here: started by the first test instead, they would hold ctest's output pipe
# open, and ctest would wait for them until the test's timeout.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
"$wineserver" -k
"$wineserver" -w
"$wineserver" -p
"$wine" wineboot >/dev/null 2>&1

echo "--- every registered test under Wine (test preset windows) ---"
failed=0
ctest --preset windows -j "$(nproc)" || failed=1
echo "30-windows: done in $(( $(date +%s) - started )) s"
exit "$failed"
