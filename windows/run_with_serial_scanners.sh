#!/usr/bin/env bash
# Runs a Windows program under Wine with two of the simulator's serial
# scanners on COM ports of the Wine prefix: COM5 answers every command, COM6
# leaves after its first one. A COM port of Wine is a link in
# $WINEPREFIX/dosdevices to a Linux device, here the scanner's
# pseudo-terminal. The program learns the port numbers from
# VKS_TEST_SCANNER_PORT and VKS_TEST_VANISHING_PORT.
# Usage: run_with_serial_scanners.sh SIMULATOR PROGRAM [ARGUMENTS...]
set -euo pipefail
simulator=$1
shift
: "${WINEPREFIX:?the Wine prefix to link the ports in}"

work=$(mktemp -d /tmp/vks-wine-serial-XXXXXX)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$WINEPREFIX/dosdevices/com5" "$WINEPREFIX/dosdevices/com6"
  rm -rf "$work"
}
trap cleanup EXIT

"$simulator" --scanners 0 --bus-dir "$work/bus" --serial-scanner --serial-scanner=vanish-after:1 \
  >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$work/sim.log" && break
  sleep 0.1
done
mapfile -t ports < <(awk '$1 == "serial-port" {print $2}' "$work/sim.log")
if [ ${#ports[@]} -ne 2 ]; then
  cat "$work/sim.log" >&2
  echo "the simulator did not serve two serial scanners" >&2
  exit 1
fi
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "${ports[0]}" "$WINEPREFIX/dosdevices/com5"
ln -sfn "${ports[1]}" "$WINEPREFIX/dosdevices/com6"
# One wine server for the runs, its own output kept out of the test's.
wineserver --persistent=10 >/dev/null 2>&1 || true
VKS_TEST_SCANNER_PORT=5 VKS_TEST_VANISHING_PORT=6 wine "$@"
