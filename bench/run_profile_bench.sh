#!/bin/sh
# Builds the profile benchmark in Release and prints its ratios to memcpy.
# Usage: bench/run_profile_bench.sh [build-dir] [extra benchmark options]
set -e
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SOURCE/build-bench}
[ $# -gt 0 ] && shift
cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVKS_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target profile_bench -j2
"$BUILD/bench/profile_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
