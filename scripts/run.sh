#!/usr/bin/env bash
# Installs what is missing, builds QMV and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$top" -B "$top/build/release" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DQMV_BENCH=OFF >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target qmv qmvctl
exec "$top/build/release/qmv" "$@"
