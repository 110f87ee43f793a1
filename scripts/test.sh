#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: a normal
# build, then an AddressSanitizer + UndefinedBehaviorSanitizer build, then the
# extra stages that other folders add (scripts/stages/*.sh, in name order).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

"$root/scripts/install-deps.sh"

for preset in debug asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

shopt -s nullglob
for stage in "$root"/scripts/stages/*.sh; do
  echo "=== stage $(basename "$stage") ==="
  bash "$stage"
done
echo "=== all tests passed ==="
