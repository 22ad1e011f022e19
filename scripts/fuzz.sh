#!/usr/bin/env bash
# Builds the fuzz targets of sqlite_ext/fuzz with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into a build directory of its own and runs each target
# for FUZZ_SECONDS seconds (default 45), BUILD_JOBS at once (make's JOBS; by
# default as many as there are cores), saying first what it runs. Each
# run starts from the seed corpus in the repo and keeps what it finds in
# <build-dir>/corpus/<target> (the repo's seeds are never written). Prints the
# executions and time of every target; a crash, a sanitizer report or a failed
# property fails the run and leaves the input in <build-dir>/crash-*.
# The targets are those sqlite_ext/fuzz/CMakeLists.txt lists.
# Usage: [FUZZ_SECONDS=N] scripts/fuzz.sh [build-dir, default build-fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-45}
build=${1:-build-fuzz}
at_once=${BUILD_JOBS:-$(nproc)}

command -v clang++ >/dev/null || {
  echo "fuzz.sh: clang++ is missing; the fuzz targets need clang with libFuzzer" \
    "(Debian packages clang and libclang-rt-dev, which scripts/setup.sh installs)" >&2
  exit 1
}
[ -f "$build/CMakeCache.txt" ] ||
  echo "fuzz: building the fuzz targets with clang++ in $build (once: about 20 s)"
cmake -S sqlite_ext/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$at_once" >"$build/build.log" 2>&1 || {
  cat "$build/build.log"
  echo "fuzz.sh: the fuzz targets did not build (libFuzzer's runtime comes with" \
    "libclang-rt-dev)" >&2
  exit 1
}
mapfile -t targets <"$build/fuzz_targets.txt"
rounds=$(((${#targets[@]} + at_once - 1) / at_once))
echo "fuzz: ${targets[*]} for $seconds s each, $at_once at once, in $build" \
  "(about $((rounds * seconds)) s; FUZZ_SECONDS sets each target's time)"

run_target() {
  local target=$1
  mkdir -p "$build/corpus/$target"
  local status=0
  "$build/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/crash-$target-" \
    "$build/corpus/$target" "sqlite_ext/fuzz/seeds/$target" >"$build/$target.log" 2>&1 || status=$?
  echo $status >"$build/$target.status"
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n; done
  rm -f "$build/$target.status"
  run_target "$target" &
done
wait
failed=0
for target in "${targets[@]}"; do
  if [ "$(cat "$build/$target.status" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log")
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$build/$target.log")
    echo "fuzz_$target: ${runs:-?} executions in ${took:-?} s"
  else
    failed=1
    echo "fuzz_$target: FAILED (log $build/$target.log)"
    tail -n 40 "$build/$target.log"
  fi
done
exit $failed
