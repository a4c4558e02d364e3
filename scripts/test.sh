#!/usr/bin/env bash
# Installs what is missing, builds QMV twice (normal, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds; then the ThreadSanitizer
# tests and the fuzz targets. Every build treats a compiler warning as an error.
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

run_build "$top/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMV_WERROR=ON
# llvmpipe renders on the calling thread here (LP_NUM_THREADS=0, the same pixels): the leak
# checker's exit-time tracer was seen to crash while stopping llvmpipe's worker threads.
LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build "$top/build/asan" -DCMAKE_BUILD_TYPE=Debug -DQMV_SANITIZE=ON -DQMV_WERROR=ON

# ThreadSanitizer over the tests where threads meet: the log, written from every thread and
# closed while they write, the cover worker and the UI thread on the album table (and the
# worker's message that a cover in sight arrived), the events and locks, the window
# runtime's posting from other threads, the start's library walk ahead and the display
# list's copy in halves, and the real player, whose bus thread hands its reports to the UI
# thread. GLib and GStreamer are not instrumented: tests/tsan.supp says which of their
# reports are set aside and why, and GLib's slice allocator is replaced by malloc so that
# memory it hands between threads can be followed.
tsan_dir="$top/build/tsan"
cmake -S "$top" -B "$tsan_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMV_TSAN=ON -DQMV_BENCH=OFF \
  -DQMV_WERROR=ON >/dev/null
cmake --build "$tsan_dir" -j "$jobs" --target qmv_unit_tests
G_SLICE=always-malloc \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp" \
  "$tsan_dir/tests/qmv_unit_tests" \
  --gtest_filter='LogTest.*Thread*:CoverWorker*:AlbumLoading*:Event.*:Thread.*:RecursiveLockTest.*:WindowRuntime.*Thread*:RealPlayer.*:EventSinkTest.*:Transport.*:*AlbumFlipPacing.ACoverTheWorkerLoadsInSightIsShownAtOnce/Software:ScanTest.ScanBegunAhead*:AlbumListTest.LargeLibrary*'

# The libFuzzer targets, each on its committed seeds (fuzz/seeds/<target>, written by
# fuzz/make_seeds.py) and then for a few thousand mutated inputs: enough to catch a parser
# that crashes on a well-formed input or on the first odd bytes, short enough for every run.
# What a run adds to the corpus goes to the build folder; the seeds stay as committed.
if command -v clang++ >/dev/null; then
  fuzz_dir="$top/build/fuzz"
  CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQMV_FUZZ=ON -DQMV_BENCH=OFF -DQMV_WERROR=ON >/dev/null
  targets=()
  for src in "$top"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
  cmake --build "$fuzz_dir" -j "$jobs" --target "${targets[@]}"
  for target in "${targets[@]}"; do
    echo "fuzz: $target"
    log="$fuzz_dir/$target.log"
    seeds="$top/fuzz/seeds/$target"
    work="$fuzz_dir/corpus/$target"
    if [ -z "$(ls -A "$seeds" 2>/dev/null)" ]; then
      echo "fuzz: $target has no seeds in fuzz/seeds/$target (fuzz/make_seeds.py writes them)"
      exit 1
    fi
    rm -rf "$work"
    mkdir -p "$work"
    if ! "$fuzz_dir/fuzz/$target" -runs=5000 -max_total_time=20 "$work" "$seeds" >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "fuzz: $target failed"
      exit 1
    fi
    grep -m1 "INITED" "$log" || true
    tail -n 1 "$log"
  done
else
  echo "fuzz: clang++ not found, fuzz targets not run"
fi
