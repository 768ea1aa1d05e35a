#!/usr/bin/env bash
# Sets up the machine, builds, starts the simulated scanner on a private bus
# directory and runs Benchgrab against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DVKS_BUILD_TESTS=OFF -DVKS_BUILD_BENCH=OFF
cmake --build build/main -j "$(nproc)"

source scripts/simulator.sh
start_simulator ./build/main/simulator/vks4100-sim

# Benchgrab records 40 containers of 16 profiles at 2000 profiles per second;
# in automatic mode every pause of the simulated belt starts a new file. The
# numbered .vk03 files stay in build/main/benchgrab-output.
out_dir=build/main/benchgrab-output
mkdir -p "$out_dir"
benchgrab=$PWD/build/main/library/Benchgrab
(cd "$out_dir" && "$benchgrab" -if none -np 640 -ch 16 -rate 2000 -aus 0)
ls -l "$out_dir"
