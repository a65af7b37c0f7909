#!/usr/bin/env bash
# Times scan-bench against gdu (same thread count through GOMAXPROCS) and du on the same trees,
# warm cache, median of RUNS runs each; prints wall seconds and peak memory (GNU time).
# Usage: bench/scan-compare.sh TREE... (default: /usr)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
bench=./build/bench/scan-bench
command -v gdu >/dev/null || { echo "needs gdu (Debian package gdu) for the comparison"; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (package: time)"; exit 2; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() { # prints "median-seconds median-kib"
  local secs=() kib=()
  "$@" >/dev/null 2>&1 || true # warm-up
  for _ in $(seq "$runs"); do
    read -r s k < <(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1)
    secs+=("$s"); kib+=("$k")
  done
  echo "$(printf '%s\n' "${secs[@]}" | median) $(printf '%s\n' "${kib[@]}" | median)"
}
printf '%-28s %-8s %-14s %-14s\n' tree threads tool "seconds  peak-KiB"
for tree in "${@:-/usr}"; do
  for t in 1 2 4 8; do
    printf '%-28s %-8s %-14s %s\n' "$tree" "$t" scan-bench "$(measure "$bench" "$tree" --threads "$t")"
    printf '%-28s %-8s %-14s %s\n' "$tree" "$t" gdu "$(measure env GOMAXPROCS="$t" gdu -n -p -s "$tree")"
  done
  printf '%-28s %-8s %-14s %s\n' "$tree" 1 du "$(measure du -s "$tree")"
done
