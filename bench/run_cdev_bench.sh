#!/bin/sh
# Builds the firewire backend benchmark in Release and prints the CPU per
# profile over the fake kernel against the simulated bus.
# Usage: bench/run_cdev_bench.sh [build-dir] [profiles]
set -e
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SOURCE/build-bench}
cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVKS_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target cdev_bench -j2
"$BUILD/bench/cdev_bench" ${2:-3000}
