# Sourced by scripts that run against the simulated scanner.
# start_simulator PROGRAM [OPTIONS...] starts PROGRAM on a bus directory of
# its own, exports VKS_BUS_DIR for the library, waits until the simulator says
# "ready" and stops it (and removes the directory) when the script exits.
# It returns 1 when the simulator does not start, so that a shell that
# sourced this file by hand stays open (scripts end through set -e).
start_simulator() {
  local program=$1
  shift
  bus_dir=$(mktemp -d -t vks-bus-XXXXXX)
  export VKS_BUS_DIR=$bus_dir
  "$program" --bus-dir "$bus_dir" "$@" >"$bus_dir.log" 2>&1 &
  sim_pid=$!
  trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; rm -rf "$bus_dir" "$bus_dir.log"' EXIT
  for _ in $(seq 100); do
    grep -q '^ready' "$bus_dir.log" && return 0
    sleep 0.1
  done
  cat "$bus_dir.log"
  echo "the simulator did not start" >&2
  return 1
}
