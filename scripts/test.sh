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

# ThreadSanitizer over the tests where threads meet: the cover worker and the UI thread on
# the album table, the events and locks, the window runtime's posting from other threads.
tsan_dir="$top/build/tsan"
cmake -S "$top" -B "$tsan_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMV_TSAN=ON -DQMV_BENCH=OFF >/dev/null
cmake --build "$tsan_dir" -j "$jobs" --target qmv_unit_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$tsan_dir/tests/qmv_unit_tests" \
  --gtest_filter='CoverWorker*:AlbumLoading*:Event.*:Thread.*:RecursiveLockTest.*:WindowRuntime.*Thread*'

# The libFuzzer targets, each for a few thousand inputs from an empty corpus, or from a copy
# of its committed seed corpus in fuzz/corpus/ where it has one: enough to catch a parser
# that crashes on the first odd bytes, short enough for every run.
if command -v clang++ >/dev/null; then
  fuzz_dir="$top/build/fuzz"
  CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQMV_FUZZ=ON -DQMV_BENCH=OFF >/dev/null
  targets=()
  for src in "$top"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
  cmake --build "$fuzz_dir" -j "$jobs" --target "${targets[@]}"
  for target in "${targets[@]}"; do
    echo "fuzz: $target"
    log="$fuzz_dir/$target.log"
    corpus=()
    if [ -d "$top/fuzz/corpus/$target" ]; then
      rm -rf "$fuzz_dir/corpus/$target"
      mkdir -p "$fuzz_dir/corpus"
      cp -r "$top/fuzz/corpus/$target" "$fuzz_dir/corpus/$target"
      corpus=("$fuzz_dir/corpus/$target")
    fi
    if ! "$fuzz_dir/fuzz/$target" -runs=5000 -max_total_time=20 "${corpus[@]}" >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "fuzz: $target failed"
      exit 1
    fi
    tail -n 1 "$log"
  done
else
  echo "fuzz: clang++ not found, fuzz targets not run"
fi
