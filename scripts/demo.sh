#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the main job against the
# simulated device.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)" --target pinvale_sim_probe
exec ./build/debug/tools/sim_probe/pinvale_sim_probe
