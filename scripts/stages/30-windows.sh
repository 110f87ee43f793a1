#!/usr/bin/env bash
# Windows stage: cross-builds the library (real and simulated), its tests, the
# command-line tool and the console (its Win32 view) with MinGW-w64, then runs
# the tests under Wine in a fresh, throw-away Wine prefix (no display needed):
# the library, simulated-device and HVSP tests and a C99 program on the C interface
# over MorvikPinvaleSim.dll, and the checks of the real
# Windows HID backend, of the shipped MorvikPinvale.dll, of the console's
# resources and of the console's Win32 dialog on the simulated device.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
started=$(date +%s)

echo "--- cross build (preset windows) ---"
cmake --preset windows
# The library (real and simulated), its tests, the Windows checks and the
# command-line tool with its tests: every one of them is required.
targets=(MorvikPinvale MorvikPinvaleSim library_tests c_interface_program simulated_device_tests hvsp_tests
         windows_backend_tests windows_dll_tests windows_text_tests console_resources_tests pinvale pinvale-sim
         cli_tests TestMorvikPinvale TestMorvikPinvaleSim console_win32_tests)
cmake --build --preset windows -j "$(nproc)" --target "${targets[@]}"
bin="$root/build/windows/bin"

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

# The compiler's runtime DLLs (libstdc++, libgcc, winpthread) for the programs.
cxx=x86_64-w64-mingw32-g++-posix
runtime_dirs=$(for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  dirname "$($cxx -print-file-name=$dll)"
done | sort -u | paste -sd';')
export WINEPATH="$runtime_dirs"

echo "--- new Wine prefix in $prefix ---"
# One persistent server for all programs, so that each one starts quickly.
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1
# Wine's null graphics driver carries dialogs and message boxes without an X
# server; the desktop process that wineboot started took the old setting, so
# the server starts afresh.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
"$wineserver" -k
"$wineserver" -w
"$wineserver" -p

failed=0
run() {
  local program=$1
  shift
  echo "--- $program under Wine ---"
  if [ ! -f "$bin/$program.exe" ]; then
    echo "30-windows: $bin/$program.exe was not built" >&2
    failed=1
    return
  fi
  # A program that hangs must not hold up CI for ever.
  if ! (cd "$bin" && timeout 180 "$wine" "$program.exe" "$@"); then
    echo "30-windows: $program FAILED" >&2
    failed=1
  fi
}

run library_tests --gtest_brief=1
# A C program, built by the MinGW C compiler, on the DLL's C interface.
run c_interface_program
run simulated_device_tests --gtest_brief=1
run hvsp_tests --gtest_brief=1
run windows_backend_tests
run windows_dll_tests
run windows_text_tests --gtest_brief=1
run console_resources_tests --gtest_brief=1
run console_win32_tests --gtest_brief=1
run cli_tests --gtest_brief=1
echo "30-windows: done in $(( $(date +%s) - started )) s"
exit "$failed"
