#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: a normal
# build, an AddressSanitizer + UndefinedBehaviorSanitizer build and a build by
# Clang, then the extra stages that other folders add (scripts/stages/*.sh, in
# name order).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
started=$SECONDS
# Each part's heading says when it started, so a slow part shows in the log.
heading() { echo "=== $1 (at $((SECONDS - started)) s) ==="; }

"$root/scripts/install-deps.sh"

for preset in debug asan clang; do
  heading "$preset build"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

for stage in "$root"/scripts/stages/*.sh; do
  heading "stage $(basename "$stage")"
  bash "$stage"
done
heading "all tests passed"
