#!/usr/bin/env bash
# Sets up the machine, then checks formatting and layers and builds and runs
# every test: a normal build with warnings as errors (then clang-tidy over the
# library, the installed files, the Windows files under Wine and a short
# soak), an AddressSanitizer + UndefinedBehaviorSanitizer build, the threaded
# suites under ThreadSanitizer, and short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step prints how long it took, and the whole run at the end.
run_started=$SECONDS
step_name=""
step_started=$SECONDS
step() {
  end_step
  step_name=$1
  step_started=$SECONDS
  echo "== $step_name =="
}
end_step() {
  if [ -n "$step_name" ]; then
    echo "== $step_name: $((SECONDS - step_started)) s"
  fi
}
trap 'end_step; echo "== all steps: $((SECONDS - run_started)) s"' EXIT

step "setup"
bash scripts/setup.sh

jobs=$(nproc)
run_config() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVKS_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

step "formatting and layers"
bash scripts/check_format.sh
/usr/bin/python3 scripts/check_layers.py

step "normal build"
run_config build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo

step "normal build: tests"
(cd build/ci && ctest --output-on-failure -j "$jobs")

step "clang-tidy (library)"
run-clang-tidy -quiet -p build/ci -j "$jobs" "$PWD/library/" >build/ci/clang-tidy.log 2>&1 || {
  grep -E "(warning|error):" build/ci/clang-tidy.log | sort -u; exit 1; }
echo "clang-tidy: $(grep -c '"file"' build/ci/compile_commands.json) compile commands, library files without findings"

step "install: callers built against it, its programs against the simulator"
bash scripts/install_test.sh build/ci

step "windows (MinGW + Wine)"
bash scripts/windows_test.sh build/ci

step "soak (two minutes)"
# Cycles and a recorded stream; memory, descriptors and threads must stay
# flat. The long soak is bench/run_soak.sh --seconds 1800.
bash bench/run_soak.sh build/ci --cycles 200 --seconds 90 --rotate-seconds 10

step "address and undefined-behaviour sanitizers"
run_config build/asan -DCMAKE_BUILD_TYPE=Debug -DVKS_SANITIZE=ON -DVKS_BUILD_BENCH=OFF
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

step "thread sanitizer (threaded suites)"
run_config build/tsan -DCMAKE_BUILD_TYPE=Debug -DVKS_TSAN=ON -DVKS_BUILD_BENCH=OFF
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" -L threaded)

step "fuzzing (short runs)"
bash scripts/fuzz.sh 20
