#!/bin/sh
# Builds the recording benchmark in Release and prints its ratios to write()
# and read(), and the recorder's headroom: the profiles dropped with the
# scanner paced at --rate over --headroom-runs recordings, and the highest
# paced rate without drops as a multiple of the S400 rate (the lines that
# start with "headroom:"). Files go to the build directory (a real disk,
# unlike a /tmp that may be tmpfs) unless --dir is given.
# Usage: bench/run_record_bench.sh [build-dir] [--frames N] [--runs R] [--dir D]
#                                  [--playback-mib M] [--rate PROFILES_PER_SECOND]
#                                  [--headroom-runs H] [--search-runs S]
#                                  [--sections throughput,headroom,playback] [--memory-mib M]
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
