#!/usr/bin/env bash
# Sets up the machine, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DVKS_BUILD_TESTS=OFF -DVKS_BUILD_BENCH=OFF
cmake --build build/main -j "$(nproc)"
./build/main/examples/vks-demo
