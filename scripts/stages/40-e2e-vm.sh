#!/usr/bin/env bash
# End-to-end stage: builds the real-backend library, the virtual USB device and
# the VM test programs, then runs them through the real Linux USB and HID stack
# in a qemu VM (tests/e2e/run-vm.sh), followed by the benchmark. Fails when
# any VM test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/e2e"
cd "$root"
cmake --preset e2e >/dev/null
cmake --build "$build" -j "$(nproc)" --target pinvale-usbip pinvale_e2e_tests pinvale_e2e_bench \
  c_interface_e2e pinvale
# The console on the real backend, when Qt is there.
# (The list is read whole: grep -q would end the pipe early, and pipefail
# would take cmake's SIGPIPE for "no such target".)
targets=$(cmake --build "$build" --target help)
if [[ "$targets" == *tst_console_real_usb* ]]; then
  cmake --build "$build" -j "$(nproc)" --target tst_console_real_usb
fi
# The benchmark runs in the same VM run and prints its table into the log.
"$root/tests/e2e/run-vm.sh" "$build" --bench "$@"
