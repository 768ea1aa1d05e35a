#!/usr/bin/env bash
# Runs the soak against the simulator started in a process of its own.
# With no build directory it builds one in Release (build-bench); a given
# build directory (CI passes its own) is only brought up to date.
# The long soak: bench/run_soak.sh --seconds 1800 --cycles 200
# Usage: bench/run_soak.sh [build-dir] [--cycles N] [--seconds S] [--rotate-seconds R]
#                          [--rss-growth-mib M]
set -eo pipefail
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$SOURCE/build-bench
case "$1" in
--*|"")
  cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVKS_BUILD_TESTS=OFF >/dev/null ;;
*) BUILD=$(cd "$1" && pwd); shift ;;
esac
cmake --build "$BUILD" --target soak vks4100-sim -j2 | tail -n 1

# Without the bus limit the scanner sends 2000 profiles a second.
source "$SOURCE/scripts/simulator.sh"
start_simulator "$BUILD/simulator/vks4100-sim" --no-bus-limit
"$BUILD/bench/soak" --dir "$BUILD" "$@"
