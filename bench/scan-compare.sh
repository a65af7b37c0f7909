#!/usr/bin/env bash
# Times scan-bench against gdu (at its default, and at the same thread count through GOMAXPROCS)
# and du on the same trees, median of RUNS runs each; prints wall seconds and peak memory (GNU
# time). COLD=1 drops the page cache before every run (as root); warm runs get one warm-up.
# Usage: [RUNS=5] [COLD=1] [THREADS="1 2 4 8"] [BENCH=path] bench/scan-compare.sh TREE...
# (default tree: /usr; BENCH names another scan-bench build to compare)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
cold=${COLD:-0}
threads=${THREADS:-1 2 4 8}
bench=${BENCH:-./build/bench/scan-bench}
command -v gdu >/dev/null || { echo "needs gdu (Debian package gdu) for the comparison"; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (package: time)"; exit 2; }
if [[ $cold == 1 && $(id -u) != 0 ]]; then echo "COLD=1 needs root to drop the page cache"; exit 2; fi
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() { # prints "median-seconds median-kib"
  local secs=() kib=()
  [[ $cold == 1 ]] || "$@" >/dev/null 2>&1 || true # warm-up
  for _ in $(seq "$runs"); do
    if [[ $cold == 1 ]]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
    read -r s k < <(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1)
    secs+=("$s"); kib+=("$k")
  done
  echo "$(printf '%s\n' "${secs[@]}" | median) $(printf '%s\n' "${kib[@]}" | median)"
}
printf '%-28s %-8s %-14s %-14s\n' tree threads tool "seconds  peak-KiB"
for tree in "${@:-/usr}"; do
  printf '%-28s %-8s %-14s %s\n' "$tree" all gdu "$(measure gdu -n -p -s "$tree")"
  for t in $threads; do
    printf '%-28s %-8s %-14s %s\n' "$tree" "$t" scan-bench "$(measure "$bench" "$tree" --threads "$t")"
    printf '%-28s %-8s %-14s %s\n' "$tree" "$t" gdu "$(measure env GOMAXPROCS="$t" gdu -n -p -s "$tree")"
  done
  printf '%-28s %-8s %-14s %s\n' "$tree" 1 du "$(measure du -s "$tree")"
done
