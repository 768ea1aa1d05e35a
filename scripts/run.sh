#!/usr/bin/env bash
# Sets up the machine, builds, starts the simulated scanner on a private bus
# directory and runs Benchgrab against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DVKS_BUILD_TESTS=OFF -DVKS_BUILD_BENCH=OFF
cmake --build build/main -j "$(nproc)"

bus_dir=$(mktemp -d /tmp/vks-bus-XXXXXX)
export VKS_BUS_DIR=$bus_dir
sim_log=$bus_dir.log
./build/main/simulator/vks4100-sim --bus-dir "$bus_dir" >"$sim_log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; rm -rf "$bus_dir" "$sim_log"' EXIT
for _ in $(seq 100); do
  grep -q '^ready' "$sim_log" && break
  sleep 0.1
done
grep -q '^ready' "$sim_log" || { cat "$sim_log"; echo "the simulator did not start" >&2; exit 1; }

# Benchgrab records 40 containers of 16 profiles at 2000 profiles per second;
# in automatic mode every pause of the simulated belt starts a new file. The
# numbered .vk03 files stay in build/main/benchgrab-output.
out_dir=build/main/benchgrab-output
mkdir -p "$out_dir"
benchgrab=$PWD/build/main/library/Benchgrab
(cd "$out_dir" && "$benchgrab" -if none -np 640 -ch 16 -rate 2000 -aus 0)
ls -l "$out_dir"
