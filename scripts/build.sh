#!/usr/bin/env bash
# Builds everything `cmake --install` installs (the programs, the skin, the desktop icon)
# as a release build:
#
#   bash scripts/build.sh [BUILD_DIR]     # default: build/release
#
# scripts/run.sh builds with it before it starts QMV, so that the README's install command
# works right after the run command.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/release}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$top" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DQMV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target qmv_installable
