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

step "install, then build a caller with pkg-config"
rm -rf build/ci-install
cmake --install build/ci --prefix "$PWD/build/ci-install"
export PKG_CONFIG_PATH="$PWD/build/ci-install/lib/pkgconfig"
vks_flags=$(pkg-config --cflags --libs VKS)
cc -std=c11 -Wall -Werror examples/vks_demo.c $vks_flags -o build/ci-install/vks-demo
linked=$(LD_LIBRARY_PATH="$PWD/build/ci-install/lib" ldd build/ci-install/vks-demo)
case "$linked" in
  *"ci-install/lib/libVKS.so"*) echo "vks-demo links the installed library" ;;
  *) echo "vks-demo does not link the installed library:"; echo "$linked"; exit 1 ;;
esac
# A CMake caller finds the installed library with find_package(VKS) and links
# VKS::VKS: the record and replay examples. The imported target's full path
# gives them a run path, so they find the library without LD_LIBRARY_PATH.
rm -rf build/ci-find-package
cmake -S examples/find_package -B build/ci-find-package -G Ninja -DCMAKE_PREFIX_PATH="$PWD/build/ci-install"
cmake --build build/ci-find-package
linked=$(ldd build/ci-find-package/vks-record build/ci-find-package/vks-replay)
case "$linked" in
  *"ci-install/lib/libVKS.so"*"ci-install/lib/libVKS.so"*) echo "the find_package(VKS) examples link the installed library" ;;
  *) echo "the find_package(VKS) examples do not link the installed library:"; echo "$linked"; exit 1 ;;
esac
# The installed Benchgrab finds the installed library by itself (an empty bus:
# it loads the library, finds no scanner and ends).
empty_bus=$(mktemp -d)
ran=$(cd "$empty_bus" && VKS_BUS_DIR="$empty_bus" "$OLDPWD/build/ci-install/bin/Benchgrab" -if none -nm run -no check 2>&1) || true
rm -rf "$empty_bus"
case "$ran" in
  *"There are no VKSs connected"*) echo "the installed Benchgrab loads the installed library" ;;
  *) echo "the installed Benchgrab did not run:"; echo "$ran"; exit 1 ;;
esac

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
