#!/usr/bin/env bash
# Installs what is missing, builds QMV twice (normal, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

jobs=$(nproc)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

run_build() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" "${generator[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

run_build "$top/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build "$top/build/asan" -DCMAKE_BUILD_TYPE=Debug -DQMV_SANITIZE=ON
