#!/bin/sh
# Runs the soak against the simulator started in a process of its own.
# With no build directory it builds one in Release (build-bench); a given
# build directory (CI passes its own) is only brought up to date.
# The long soak: bench/run_soak.sh --seconds 1800 --cycles 200
# Usage: bench/run_soak.sh [build-dir] [--cycles N] [--seconds S] [--rotate-seconds R]
#                          [--rss-growth-mib M]
set -e
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$SOURCE/build-bench
case "$1" in
--*|"")
  cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVKS_BUILD_TESTS=OFF >/dev/null ;;
*) BUILD=$(cd "$1" && pwd); shift ;;
esac
cmake --build "$BUILD" --target soak vks4100-sim -j2 >/dev/null

bus_dir=$(mktemp -d /tmp/vks-soak-XXXXXX)
"$BUILD/simulator/vks4100-sim" --bus-dir "$bus_dir" --no-bus-limit >"$bus_dir.log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; rm -rf "$bus_dir" "$bus_dir.log"' EXIT
for _ in $(seq 100); do
  grep -q '^ready' "$bus_dir.log" && break
  sleep 0.1
done
grep -q '^ready' "$bus_dir.log" || { cat "$bus_dir.log"; echo "the simulator did not start" >&2; exit 1; }
VKS_BUS_DIR=$bus_dir "$BUILD/bench/soak" --dir "$BUILD" "$@"
