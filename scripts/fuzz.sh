#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (address and
# undefined-behaviour sanitizers, build/fuzz) and runs each one over its seed
# corpus for N seconds. Each run works on a fresh copy of the seeds under
# build/fuzz/runs/<target>/, so the committed corpus never grows. Prints one
# summary line per target (executions, coverage) and exits non-zero when
# any target found a crash, a leak, a time-out or ran out of memory; the
# input that did it is kept as build/fuzz/runs/<target>/crash-*, leak-*,
# timeout-* or oom-*.
#
#   scripts/fuzz.sh [SECONDS [JOBS]]
#
# Short runs (CI):      scripts/fuzz.sh 20
# A long campaign:      scripts/fuzz.sh 3600 2      (an hour per target, two
#                       fuzzing processes each; their logs fuzz-<n>.log)
# Reproduce a finding:  build/fuzz/fuzz/<target> <file>
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
jobs=${2:-1}
root=$PWD
build=build/fuzz
runs=$build/runs

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVKS_FUZZ=ON -DVKS_BUILD_TESTS=OFF -DVKS_BUILD_BENCH=OFF >/dev/null || exit 1
cmake --build "$build" -j 2 --target fuzz-targets || exit 1

# LeakSanitizer checks every input; a failed UB check aborts like a crash.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for program in "$build"/fuzz/Fuzz*; do
  [ -x "$program" ] && [ -f "$program" ] || continue
  target=$(basename "$program")
  work=$runs/$target
  rm -rf "$work"
  mkdir -p "$work/corpus"
  [ -d "fuzz/corpus/$target" ] && cp -r "fuzz/corpus/$target/." "$work/corpus/"
  log=$work/fuzz.log
  options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -max_len=65536
           -artifact_prefix="$root/$work/" -print_final_stats=1)
  if [ "$jobs" -gt 1 ]; then
    # Parallel processes share the working corpus; each writes fuzz-<n>.log.
    (cd "$work" && "$root/$program" "${options[@]}" -jobs="$jobs" -workers="$jobs" corpus >fuzz.log 2>&1)
    result=$?
    cat "$work"/fuzz-*.log >>"$log" 2>/dev/null
  else
    "$program" "${options[@]}" "$work/corpus" >"$log" 2>&1
    result=$?
  fi
  # The last status line of libFuzzer ("#N ... cov: C ft: F corp: ...") and
  # its final statistics.
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
  status_line=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: [0-9]+' | tail -n 1)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$status_line")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$status_line")
  corpus=$(sed -n 's/.*corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$status_line")
  findings=$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
  verdict=ok
  if [ "$result" -ne 0 ] || [ "$findings" -gt 0 ]; then
    verdict="FAILED (exit $result, $findings finding(s); see $log)"
    status=1
  fi
  printf '%-26s %4ss  execs %-9s cov %-6s ft %-6s corpus %-10s %s\n' \
    "$target" "$seconds" "${executions:-?}" "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$verdict"
done
exit $status
