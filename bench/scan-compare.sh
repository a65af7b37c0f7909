#!/usr/bin/env bash
# Times scan-bench in each I/O mode (auto, plain statx, io_uring) on the same trees, median of
# RUNS runs each, and du as the system's own yardstick; prints wall seconds, peak memory (GNU
# time) and how auto compares with the faster of the two fixed modes. Each round runs every
# variant once, in turn, so a machine whose speed drifts moves them all alike. COLD=1 drops the
# page cache before every run (as root); warm runs get one warm-up each. BASE names a second
# scan-bench build (say, of main) to run beside BENCH, for before/after figures.
# Usage: [RUNS=5] [COLD=1] [THREADS="4"] [BENCH=path] [BASE=path] bench/scan-compare.sh TREE...
# (default tree: /usr; default BENCH: ./build/bench/scan-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
cold=${COLD:-0}
threads=${THREADS:-4}
bench=${BENCH:-./build/bench/scan-bench}
base=${BASE:-}
modes=(auto sync ring)
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (package: time)"; exit 2; }
[[ -x $bench ]] || { echo "no scan-bench at $bench (build the scan-bench target, or set BENCH)"; exit 2; }
[[ -z $base || -x $base ]] || { echo "no scan-bench at $base"; exit 2; }
if [[ $cold == 1 && $(id -u) != 0 ]]; then echo "COLD=1 needs root to drop the page cache"; exit 2; fi
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
once() { # prints "seconds kib" of one run
  if [[ $cold == 1 ]]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
  /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1
}
printf '%-24s %-7s %-6s %-5s %8s %10s\n' tree threads build mode seconds peak-KiB
for tree in "${@:-/usr}"; do
  for t in $threads; do
    declare -A secs=() kib=()
    variants=()
    for build in after ${base:+before}; do
      for mode in "${modes[@]}"; do variants+=("$build:$mode"); done
    done
    variants+=("system:du")
    run_variant() {
      local build=${1%%:*} mode=${1#*:}
      case $build in
      system) once du -s "$tree" ;;
      after) once env BAYLARK_WALKER_IO="$mode" "$bench" "$tree" --threads "$t" ;;
      before) once env BAYLARK_WALKER_IO="$mode" "$base" "$tree" --threads "$t" ;;
      esac
    }
    if [[ $cold != 1 ]]; then
      for v in "${variants[@]}"; do run_variant "$v" >/dev/null; done # warm-up
    fi
    for _ in $(seq "$runs"); do
      for v in "${variants[@]}"; do
        read -r s k < <(run_variant "$v")
        secs[$v]+="$s "
        kib[$v]+="$k "
      done
    done
    declare -A med=()
    for v in "${variants[@]}"; do
      med[$v]=$(tr ' ' '\n' <<<"${secs[$v]}" | grep . | median)
      printf '%-24s %-7s %-6s %-5s %8s %10s\n' "$tree" "$t" "${v%%:*}" "${v#*:}" "${med[$v]}" \
        "$(tr ' ' '\n' <<<"${kib[$v]}" | grep . | median)"
    done
    for build in after ${base:+before}; do
      awk -v a="${med[$build:auto]}" -v s="${med[$build:sync]}" -v r="${med[$build:ring]}" \
        -v b="$build" -v t="$tree" -v n="$t" 'BEGIN {
          f = s < r ? s : r
          printf "%-24s %-7s %-6s auto / faster fixed mode: %.2f\n", t, n, b, (f > 0 ? a / f : 0)
        }'
    done
    unset secs kib med
  done
done
