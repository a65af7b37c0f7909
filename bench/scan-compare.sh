#!/usr/bin/env bash
# Times scan-bench in each I/O mode (auto, plain statx, io_uring, deep queue) on the same trees,
# median of RUNS runs each, beside gdu (`gdu -n -p -s`, when installed) and du as the system's
# own yardsticks; prints wall seconds and peak memory (GNU time), each of our modes' time and
# memory as a share of gdu's, and how auto compares with the faster of plain statx and the ring.
# Each round runs every variant once, in turn, so a machine whose speed drifts moves them all
# alike. COLD=1 drops the page cache before every run (as root), COLD=0 gives each variant one
# warm-up run first, COLD=both does the cold rounds, then the warm ones. After the cold rounds of
# a tree, one more cold auto run samples, every SERIES_MS milliseconds, the requests the walk
# has under way and the reads in flight on the device, and prints both series.
# BASE names a second scan-bench build (say, of main) to run beside BENCH, for before/after
# figures.
# The default trees are /usr and the 1,000,000-file tree of bench/make-tree.py in MILLION
# (default /var/tmp/baylark-bench-tree), which is generated on first use.
# Usage: [RUNS=5] [COLD=0|1|both] [THREADS="4"] [MODES="auto sync ring deep"] [BENCH=path]
#        [BASE=path] [MILLION=dir] [SERIES_MS=20] bench/scan-compare.sh [TREE...]
# (default BENCH: ./build/bench/scan-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
cold=${COLD:-0}
threads=${THREADS:-4}
bench=${BENCH:-./build/bench/scan-bench}
base=${BASE:-}
read -r -a modes <<<"${MODES:-auto sync ring deep}"
million=${MILLION:-/var/tmp/baylark-bench-tree}
series_ms=${SERIES_MS:-20}
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (package: time)"; exit 2; }
[[ -x $bench ]] || { echo "no scan-bench at $bench (build the scan-bench target, or set BENCH)"; exit 2; }
[[ -z $base || -x $base ]] || { echo "no scan-bench at $base"; exit 2; }
case $cold in
0) temperatures=(warm) ;;
1) temperatures=(cold) ;;
both) temperatures=(cold warm) ;;
*) echo "COLD is 0, 1 or both"; exit 2 ;;
esac
if [[ $cold != 0 && $(id -u) != 0 ]]; then echo "COLD=$cold needs root to drop the page cache"; exit 2; fi
has_gdu=0
command -v gdu >/dev/null && has_gdu=1 || echo "(gdu is not installed: apt-get install gdu)"
trees=("$@")
if ((${#trees[@]} == 0)); then
  if [[ ! -d $million ]]; then
    echo "generating the 1,000,000-file tree in $million"
    python3 bench/make-tree.py "$million" >/dev/null
  fi
  trees=(/usr "$million")
fi
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }
once() { # prints "seconds kib" of one run
  [[ $temperature == warm ]] || drop_caches
  /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1
}
printf '%-30s %-5s %-7s %-6s %-5s %8s %10s %8s %8s\n' tree temp threads build mode seconds \
  peak-KiB time/gdu mem/gdu
for tree in "${trees[@]}"; do
  for temperature in "${temperatures[@]}"; do
    for t in $threads; do
      declare -A secs=() kib=()
      variants=()
      for build in after ${base:+before}; do
        for mode in "${modes[@]}"; do variants+=("$build:$mode"); done
      done
      ((has_gdu)) && variants+=("system:gdu")
      variants+=("system:du")
      run_variant() {
        local build=${1%%:*} mode=${1#*:}
        case $build:$mode in
        system:gdu) once gdu -n -p -s "$tree" ;;
        system:du) once du -s "$tree" ;;
        after:*) once env BAYLARK_WALKER_IO="$mode" "$bench" "$tree" --threads "$t" ;;
        before:*) once env BAYLARK_WALKER_IO="$mode" "$base" "$tree" --threads "$t" ;;
        esac
      }
      if [[ $temperature == warm ]]; then
        for v in "${variants[@]}"; do run_variant "$v" >/dev/null; done # warm-up
      fi
      for _ in $(seq "$runs"); do
        for v in "${variants[@]}"; do
          read -r s k < <(run_variant "$v")
          secs[$v]+="$s "
          kib[$v]+="$k "
        done
      done
      declare -A med=() mkib=()
      for v in "${variants[@]}"; do
        med[$v]=$(tr ' ' '\n' <<<"${secs[$v]}" | grep . | median)
        mkib[$v]=$(tr ' ' '\n' <<<"${kib[$v]}" | grep . | median)
      done
      for v in "${variants[@]}"; do
        awk -v tree="$tree" -v temp="$temperature" -v n="$t" -v b="${v%%:*}" -v m="${v#*:}" \
          -v s="${med[$v]}" -v k="${mkib[$v]}" -v gs="${med[system:gdu]:-0}" \
          -v gk="${mkib[system:gdu]:-0}" 'BEGIN {
            ts = gs > 0 ? sprintf("%.2f", s / gs) : "-"
            tk = gk > 0 ? sprintf("%.3f", k / gk) : "-"
            printf "%-30s %-5s %-7s %-6s %-5s %8s %10s %8s %8s\n", tree, temp, n, b, m, s, k, ts, tk
          }'
      done
      for build in after ${base:+before}; do
        [[ -n ${med[$build:auto]:-} && -n ${med[$build:sync]:-} && -n ${med[$build:ring]:-} ]] ||
          continue
        awk -v a="${med[$build:auto]}" -v s="${med[$build:sync]}" -v r="${med[$build:ring]}" \
          -v b="$build" -v t="$tree" -v n="$t" -v temp="$temperature" 'BEGIN {
            f = s < r ? s : r
            printf "%-30s %-5s %-7s %-6s auto / faster of sync and ring: %.2f\n", t, temp, n, b,
              (f > 0 ? a / f : 0)
          }'
      done
      if [[ $temperature == cold ]]; then
        drop_caches
        BAYLARK_WALKER_IO=auto "$bench" "$tree" --threads "$t" --series "$series_ms" |
          python3 -c '
import json, sys
r = json.loads(sys.stdin.read())
print("  one cold auto run, %.2f s, sampled every %s ms:" % (r["seconds"], sys.argv[1]))
print("    requests under way in the walk (mean %.1f): %s"
      % (r["in_flight_mean"], " ".join(map(str, r["in_flight"]))))
print("    reads in flight on the device  (mean %.1f): %s"
      % (r["device_in_flight_mean"], " ".join(map(str, r["device_in_flight"]))))
print("    folders read by the I/O threads: %d of %d" % (r["io_thread_reads"], r["directories"]))
' "$series_ms"
      fi
      unset secs kib med mkib
    done
  done
done
