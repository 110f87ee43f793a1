#!/usr/bin/env bash
# The tests of code that threads share, under ThreadSanitizer (the tsan
# preset): only their program is built, and any race it reports fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(nproc)
fail() { echo "15-tsan: $*" >&2; exit 1; }

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"

# The TSan runtime puts its shadow memory at fixed addresses. On kernels that
# randomise mappings over more bits than it expects (vm.mmap_rnd_bits above
# 28, with GCC 12's and Clang 14's runtimes) it stops at once with "FATAL:
# ThreadSanitizer: unexpected memory mapping". Without address-space
# randomisation (setarch -R, for ctest and its children only) it always fits.
probe=build/tsan/tests/simulated_device/simulated_bus_thread_tests
runner=()
if ! "$probe" --gtest_list_tests >/dev/null 2>&1; then
  setarch "$(uname -m)" -R "$probe" --gtest_list_tests >/dev/null 2>&1 ||
    fail "ThreadSanitizer cannot run here, even under setarch -R; try: sudo sysctl vm.mmap_rnd_bits=28"
  echo "15-tsan: running without address-space randomisation (setarch -R)"
  runner=(setarch "$(uname -m)" -R)
fi
"${runner[@]}" ctest --preset tsan -j "$jobs"
