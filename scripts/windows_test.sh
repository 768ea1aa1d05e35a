#!/usr/bin/env bash
# The Windows files, cross-built with MinGW-w64 and tried under Wine:
#   1. builds VKS.dll, Benchgrab.exe, the examples, the trace reader and the
#      Windows suites into build/win64;
#   2. checks that VKS.dll exports exactly the names libVKS.so exports;
#   3. runs the Windows suites under Wine (CTest, label windows);
#   4. runs Benchgrab's main job once on Linux and once as Benchgrab.exe
#      under Wine, each against a fresh simulator (a Linux process, reached
#      from Wine over loopback TCP), and compares the .vk03 files byte for
#      byte but for the bus cycle-time stamps (scripts/compare_vk03.py);
#   5. builds the 32-bit VKS.dll, examples and trace reader into build/win32,
#      checks the DLL's exports and
#      that every export removes from the stack what its declaration in
#      include/ has the caller expect (stdcall or cdecl), and the callback
#      types' conventions (built only: the CI machine's kernel runs no 32-bit
#      code, so 32-bit Wine cannot start there).
#   6. runs the examples and the trace reader under Wine against a fresh
#      simulator and reads what they wrote with their Linux peers: the
#      recording of vks-record.exe with vks-replay and vks summary, the trace
#      of the run with vks-trace-read (scripts/windows_examples.sh).
# Usage: scripts/windows_test.sh [LINUX_BUILD_DIR]   (default build/ci, built)
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build/ci}
win_build=build/win64
jobs=$(nproc)

export WINEPREFIX="$PWD/$win_build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

cmake -S . -B "$win_build" -G Ninja -DVKS_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DVKS_LINUX_BUILD_DIR="$PWD/$linux_build" >/dev/null
cmake --build "$win_build" -j "$jobs"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
fi
# One wine server for all the runs below, ended with the script.
wineserver --persistent=60 >/dev/null 2>&1 || true
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT

echo "-- exports of VKS.dll against libVKS.so"
nm -D --defined-only "$linux_build/library/libVKS.so" | awk '$2 == "T" {print $3}' | sort >"$win_build/exports-so.txt"
/usr/bin/python3 scripts/check_dll_exports.py x86_64-w64-mingw32-objdump "$win_build/library/VKS.dll" \
  "$win_build/exports-so.txt"

echo "-- the Windows suites under Wine"
(cd "$win_build" && ctest --output-on-failure --no-tests=error -L windows)

echo "-- Benchgrab's main job: Linux and Windows against the simulator"
work=$(mktemp -d /tmp/vks-windows-XXXXXX)
sim_pid=""
stop_simulator() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=""
}
trap 'stop_simulator; rm -rf "$work"; wineserver --kill >/dev/null 2>&1 || true' EXIT
# A fresh simulator for each run, so both runs see the same scanner from its
# first profile on.
start_simulator() {
  rm -rf "$work/bus" && mkdir -p "$work/bus"
  "$linux_build/simulator/vks4100-sim" --bus-dir "$work/bus" --tcp >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q '^ready' "$work/sim.log" && return 0
    sleep 0.1
  done
  cat "$work/sim.log"
  echo "the simulator did not start" >&2
  exit 1
}

settings=$'automatic: 0\nnote: windows run\n'
arguments=(-np 160 -ch 16 -rate 500 -ma 2)
mkdir -p "$work/linux" "$work/windows"
printf '%s' "$settings" >"$work/linux/settings.txt"
printf '%s' "$settings" >"$work/windows/settings.txt"

start_simulator
(cd "$work/linux" && VKS_BUS_DIR="$work/bus" timeout 120 "$OLDPWD/$linux_build/library/Benchgrab" "${arguments[@]}" \
  >out.txt 2>&1) || { cat "$work/linux/out.txt"; echo "Benchgrab failed on Linux" >&2; exit 1; }
stop_simulator

start_simulator
# Wine sees the Linux root as drive Z:.
(cd "$work/windows" && VKS_BUS_DIR="Z:${work//\//\\}\\bus" timeout 300 wine "$OLDPWD/$win_build/library/Benchgrab.exe" \
  "${arguments[@]}" >out.txt 2>&1) || { cat "$work/windows/out.txt"; echo "Benchgrab.exe failed under Wine" >&2; exit 1; }
stop_simulator

linux_files=("$work"/linux/*.vk03)
windows_files=("$work"/windows/*.vk03)
if [ ${#linux_files[@]} -ne 1 ] || [ ${#windows_files[@]} -ne 1 ] || [ ! -f "${windows_files[0]}" ]; then
  echo "expected one .vk03 file from each run" >&2
  ls -l "$work/linux" "$work/windows" >&2
  exit 1
fi
echo "Benchgrab.exe under Wine and Benchgrab on Linux wrote $(basename "${windows_files[0]}"):"
/usr/bin/python3 scripts/compare_vk03.py "${linux_files[0]}" "${windows_files[0]}"

echo "-- 32-bit VKS.dll, examples and trace reader (build only)"
win32_build=build/win32
cmake -S . -B "$win32_build" -G Ninja -DVKS_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" >/dev/null
cmake --build "$win32_build" -j "$jobs" --target VKS vks-demo vks-record vks-replay vks-trace-read
/usr/bin/python3 scripts/check_dll_exports.py i686-w64-mingw32-objdump "$win32_build/library/VKS.dll" \
  "$win_build/exports-so.txt" --conventions include
echo "The 32-bit suites are not run: the kernel here runs no 32-bit code, which 32-bit Wine needs."

echo "-- the examples and the trace reader under Wine"
# shellcheck source=scripts/windows_examples.sh
source scripts/windows_examples.sh
