# The examples and the trace reader of the Windows build under Wine, each
# result read back by its Linux peer. Sourced by scripts/windows_test.sh, whose
# linux_build, win_build, work, start_simulator and stop_simulator it uses:
#   - vks-demo.exe prints what the Linux vks-demo prints of the simulator;
#   - vks-record.exe records profiles into a native file, with a VKS.ini that
#     turns the trace on; vks-replay.exe and the Linux vks-replay print the
#     same of that file, and vks summary finds the profiles recorded;
#   - the install tree's VKS.dll, import library and CMake package serve a
#     caller's project (examples/find_package) built with the same toolchain;
#   - vks-trace-read.exe prints the trace of the recording under Wine and
#     that of a Linux run byte for byte as the Linux vks-trace-read does.
# shellcheck shell=bash disable=SC2154  # the variables of windows_test.sh

root=$PWD
examples="$work/examples"
mkdir -p "$examples"
# Wine sees the Linux root as drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# Runs a Windows program under Wine in the examples folder; its output goes to
# the file given first, with the line ends made Linux ones.
run_windows() {
  local output=$1
  shift
  (cd "$examples" && VKS_BUS_DIR="$(windows_path "$work/bus")" \
    VKS_INI="$(windows_path "$examples/windows.ini")" timeout 120 wine "$@" >"$output.raw" 2>&1) ||
    { cat "$examples/$output.raw"; echo "$1 failed under Wine" >&2; exit 1; }
  tr -d '\r' <"$examples/$output.raw" >"$examples/$output"
}
run_linux() {
  local output=$1
  shift
  (cd "$examples" && VKS_BUS_DIR="$work/bus" VKS_INI="$examples/linux.ini" timeout 120 "$@" >"$output" 2>&1) ||
    { cat "$examples/$output"; echo "$1 failed on Linux" >&2; exit 1; }
}
same_output() {
  if ! diff -u "$examples/$1" "$examples/$2" >&2; then
    echo "$3: the Windows and the Linux programs differ" >&2
    exit 1
  fi
}

printf '[DEBUG]\nTraceFile=%s\nTraceLevel=0\n' "$(windows_path "$examples/windows.log")" >"$examples/windows.ini"
printf '[DEBUG]\nTraceFile=%s\nTraceLevel=0\n' "$examples/linux.log" >"$examples/linux.ini"
wanted=100

start_simulator
run_windows demo-windows.txt "$root/$win_build/library/vks-demo.exe"
run_linux demo-linux.txt "$root/$linux_build/examples/vks-demo"
run_windows record.txt "$root/$win_build/library/vks-record.exe" scan.vks "$wanted"
stop_simulator
# Each run begins the trace anew: the recording's trace is kept for the reader.
mv "$examples/windows_scr.log" "$examples/windows-record_scr.log" 2>/dev/null || true
same_output demo-windows.txt demo-linux.txt vks-demo
cat "$examples/record.txt"
recorded=$(sed -n 's/^recorded \([0-9]*\) profiles .*/\1/p' "$examples/record.txt")
if [ -z "$recorded" ] || [ "$recorded" -lt "$wanted" ]; then
  echo "vks-record.exe recorded ${recorded:-no} profiles, $wanted wanted" >&2
  exit 1
fi

run_windows replay-windows.txt "$root/$win_build/library/vks-replay.exe" scan.vks
run_linux replay-linux.txt "$root/$linux_build/examples/vks-replay" scan.vks
same_output replay-windows.txt replay-linux.txt vks-replay
if ! grep -q "^replayed $recorded profiles" "$examples/replay-linux.txt"; then
  cat "$examples/replay-linux.txt" >&2
  echo "vks-replay did not replay the $recorded profiles vks-record.exe recorded" >&2
  exit 1
fi
VKS_LIBRARY="$root/$linux_build/library/libVKS.so" /usr/bin/python3 python/vks-cli summary "$examples/scan.vks" \
  >"$examples/summary.txt"
if ! grep -Eq "^profiles:? +$recorded\$" "$examples/summary.txt"; then
  cat "$examples/summary.txt" >&2
  echo "vks summary does not find the $recorded profiles of the file vks-record.exe wrote" >&2
  exit 1
fi
echo "vks-replay.exe and vks-replay print the same of it; vks summary finds $recorded profiles"

# The install tree: VKS.dll and the programs in bin/, the import library and
# the CMake package in lib/. A caller's project built against it with the
# same toolchain (examples/find_package) replays the file as the build
# tree's vks-replay.exe did.
cmake --install "$win_build" --prefix "$work/install" >/dev/null
cmake -S examples/find_package -B "$work/find_package" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVKS_DIR="$work/install/lib/cmake/VKS" >/dev/null
cmake --build "$work/find_package" --target vks-replay >/dev/null
WINEPATH="$(windows_path "$work/install/bin")" \
  run_windows replay-installed.txt "$work/find_package/vks-replay.exe" scan.vks
same_output replay-installed.txt replay-linux.txt "vks-replay.exe built against the install tree"
echo "vks-replay.exe built against the installed VKS.dll, its import library and CMake package: the same"

for trace in windows-record linux; do
  if [ ! -s "$examples/${trace}_scr.log" ]; then
    echo "the $trace run wrote no trace" >&2
    ls -l "$examples" >&2
    exit 1
  fi
  # Read as it is: no line-end translation, so that the bytes are compared.
  (cd "$examples" && timeout 60 wine "$root/$win_build/tools/vks-trace-read.exe" "${trace}_scr.log" \
    >"trace-$trace-read-windows.txt") || { echo "vks-trace-read.exe failed on the $trace trace" >&2; exit 1; }
  "$linux_build/tools/vks-trace-read" "$examples/${trace}_scr.log" >"$examples/trace-$trace-read-linux.txt"
  if ! cmp "$examples/trace-$trace-read-windows.txt" "$examples/trace-$trace-read-linux.txt"; then
    echo "vks-trace-read.exe and vks-trace-read print the $trace trace differently" >&2
    exit 1
  fi
  echo "the $trace trace: $(wc -l <"$examples/trace-$trace-read-linux.txt") lines, the same from both readers"
done
