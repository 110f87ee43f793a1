#!/usr/bin/env bash
# Raspberry Pi benches: cross-builds the libraries (real and simulated), the
# command-line tools, the Python package and the USB/IP test device for arm64
# and armhf with Debian's cross compilers (presets linux-arm64, linux-armhf),
# then runs their tests under qemu-user (the toolchains' emulator). The test
# presets' descriptions say which tests are left out and why.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(nproc)
started=$(date +%s)

for preset in linux-arm64 linux-armhf; do
  echo "--- cross build and tests (preset $preset) ---"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  echo "25-arm: $preset done at $(( $(date +%s) - started )) s"
done
