#!/usr/bin/env bash
# Wine stage: the library's Windows backend, unchanged, against virtual USB
# Pinvale devices on the real Linux kernel. Builds the virtual device and the
# bare ioctl loop (Linux, the end-to-end stage's tree) and the Windows test
# programs, the command-line tool and the Wine test build of the library
# (MinGW, the windows preset's tree), then runs them under Wine inside a qemu
# VM (tests/wine_e2e/run-wine-vm.sh) with the benchmark. Fails when any part
# in the VM fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
started=$(date +%s)
build="$root/build/e2e"
# The Wine prefix (about half a minute on a fresh machine) is made while the
# programs build; run-wine-vm.sh then finds it in the cache.
prefix_log=$(mktemp)
"$root/tests/wine_e2e/make-wine-prefix.sh" "$root/build/cache/wine-prefix" >"$prefix_log" 2>&1 &
prefix_job=$!
cd "$root"
cmake --preset e2e >/dev/null
cmake --build "$build" -j "$(nproc)" --target pinvale-usbip feature_ioctl_loop
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target wine_e2e_tests wine_e2e_bench wine_e2e_c_interface \
  wine_e2e_exchange_lock MorvikPinvaleWine pinvale TestMorvikPinvale wine_e2e_console
echo "45-wine-vm: built in $(( $(date +%s) - started )) s"
if ! wait "$prefix_job"; then
  cat "$prefix_log" >&2
  exit 1
fi
cat "$prefix_log"
rm -f "$prefix_log"
"$root/tests/wine_e2e/run-wine-vm.sh" "$build" "$root/build/windows" --bench "$@"
echo "45-wine-vm: done in $(( $(date +%s) - started )) s"
