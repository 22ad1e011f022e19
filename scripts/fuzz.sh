#!/usr/bin/env bash
# Builds the fuzz targets of sqlite_ext/fuzz with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into a build directory of its own and runs them as
# its tests (label `fuzz`, sqlite_ext/fuzz/CMakeLists.txt says what each keeps):
# each for FUZZ_SECONDS seconds (default 45), BUILD_JOBS at once (make's JOBS;
# by default as many as there are cores), saying first what it runs, then how
# many inputs each target ran.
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
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" -j "$at_once" >"$build/build.log" 2>&1 || {
  cat "$build/build.log"
  echo "fuzz.sh: the fuzz targets did not build (libFuzzer's runtime comes with" \
    "libclang-rt-dev)" >&2
  exit 1
}
count=$(ctest --test-dir "$build" -N -L fuzz | sed -n 's/^Total Tests: //p')
rounds=$(((count + at_once - 1) / at_once))
echo "fuzz: $count targets for $seconds s each, $at_once at once, in $build" \
  "(about $((rounds * seconds)) s; FUZZ_SECONDS sets each target's time)"
status=0
ctest --test-dir "$build" -L fuzz -j "$at_once" --output-on-failure || status=$?
# The inputs each target ran, from libFuzzer's final statistics in CTest's log.
awk '/^[0-9]+\/[0-9]+ Test: / { target = $3 }
     /^stat::number_of_executed_units:/ { print target ": " $2 " executions" }' \
  "$build/Testing/Temporary/LastTest.log"
exit $status
