#!/usr/bin/env bash
# Installs what is missing, builds QMV and starts it: on the user's music when the folder
# setting or the default music folder holds any, otherwise on the demo library
# (scripts/start.sh decides).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$top" -B "$top/build/release" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DQMV_BENCH=OFF >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target qmv qmvctl qmv-probe qmv-setting
exec bash "$top/scripts/start.sh" "$top/build/release" "$@"
