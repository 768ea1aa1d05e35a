#!/bin/sh
# Builds the recording benchmark in Release and prints its ratios to write()
# and read(). Files go to the build directory (a real disk, unlike a /tmp
# that may be tmpfs) unless --dir is given.
# Usage: bench/run_record_bench.sh [build-dir] [--frames N] [--runs R] [--dir D]
#                                  [--playback-mib M] [--rate PROFILES_PER_SECOND]
set -e
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$SOURCE/build-bench
case "$1" in
--*) ;;
?*) BUILD=$1; shift ;;
esac
cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVKS_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target record_bench -j2
df -hT "$BUILD" | tail -n 1
"$BUILD/bench/record_bench" --dir "$BUILD" "$@"
