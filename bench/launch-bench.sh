#!/usr/bin/env bash
# Times the application's launch in an X server of its own (Xvfb, Mesa's OpenGL), each run with
# a scratch home and its own session bus: launch to the first frame on screen, launch to the
# first frame with the screen drawn (the welcome screen of a first launch, or SCREEN=home), and
# the resident memory of the idle window LINGER_MS later, with its peak, from /proc. The figures
# come from launch-probe.so, preloaded into the application, so a build without it (BASE=, say
# main's) is timed the same way. Warm means what a second launch finds: the page cache, and the
# caches the toolkit and the OpenGL driver keep of compiled shaders (a cache folder per build,
# kept across its runs; FRESH_CACHE=1 gives every run an empty one, as a first launch has). One
# untimed warm-up run per build first; then each round runs
# every build once, in turn, so a machine whose speed drifts moves them alike. Prints every run
# and the medians; SMAPS=1 adds, per build, one more run's idle memory by mapping (the largest
# files and anonymous kinds, resident and proportional share, from /proc/PID/smaps).
# Usage: [RUNS=5] [BUILD=build-test] [BASE=other build folder] [SCREEN=welcome|home] [BUS=0]
#        [FRESH_CACHE=1] [LINGER_MS=3000] [SMAPS=1] bench/launch-bench.sh
# BUILD and BASE are build folders (with Baylark/Shell/baylark); the probe is BUILD's
# (cmake --build BUILD --target baylark launch-probe). BUS=0 runs without a session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
build=${BUILD:-build-test}
base=${BASE:-}
screen=${SCREEN:-welcome}
bus=${BUS:-1}
linger=${LINGER_MS:-3000}
fresh=${FRESH_CACHE:-0}
probe=$(realpath "$build/bench/launch-probe.so" 2>/dev/null || true)
[[ -f $probe ]] || { echo "no $build/bench/launch-probe.so (build the launch-probe target)"; exit 2; }
for b in "$build" ${base:+"$base"}; do
  [[ -x $b/Baylark/Shell/baylark ]] || { echo "no $b/Baylark/Shell/baylark (build the baylark target)"; exit 2; }
done
command -v Xvfb >/dev/null || { echo "needs Xvfb (package: xvfb)"; exit 2; }
[[ $bus == 0 ]] || command -v dbus-run-session >/dev/null ||
  { echo "needs dbus-run-session (package: dbus), or BUS=0"; exit 2; }
if [[ -z ${LAUNCH_BENCH_DISPLAY:-} ]]; then
  LAUNCH_BENCH_DISPLAY=1 exec tests/support/with-xvfb "$0" "$@"
fi

caches=$(mktemp -d)
trap 'rm -rf "$caches"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# One launch of build folder $1: prints "first-ms screen-ms rss-mib peak-mib pss-mib"; with $2,
# the idle window's /proc/PID/smaps is copied there.
once() {
  local binary scratch out cache status=0 smaps=${2:-}
  binary=$(realpath "$1/Baylark/Shell/baylark")
  scratch=$(mktemp -d)
  out=$scratch/probe
  cache=$caches/$(realpath "$1" | md5sum | cut -c1-12)
  [[ $fresh == 1 ]] && cache=$scratch/cache
  mkdir -p "$cache"
  mkdir -p "$scratch/config/Baylark" "$scratch/run" && chmod 700 "$scratch/run"
  [[ $screen == home ]] && printf '[General]\nhasSeenWelcome=true\n' >"$scratch/config/Baylark/Baylark.conf"
  local launch=(bash -c 'echo "launch ${EPOCHREALTIME/./}000" >>"$LAUNCH_PROBE_OUT"; exec "$0"' "$binary")
  [[ $bus == 0 ]] || launch=(dbus-run-session -- "${launch[@]}")
  env -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM -u QT_QUICK_BACKEND \
    HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/run" \
    LD_PRELOAD="$probe" LAUNCH_PROBE_OUT="$out" LAUNCH_PROBE_LINGER_MS="$linger" \
    LAUNCH_PROBE_SMAPS="$smaps" \
    timeout 60 "${launch[@]}" >"$scratch/log" 2>&1 || status=$?
  if ! grep -q '^rss-kib ' "$out" 2>/dev/null; then
    echo "run of $1 gave no figures (exit $status); its output:" >&2
    cat "$scratch/log" >&2
    rm -rf "$scratch"
    return 1
  fi
  awk '{v[$1]=$2} END {printf "%.0f %.0f %.0f %.0f %.0f\n", (v["first-frame"]-v["launch"])/1e6,
       (v["screen-frame"]-v["launch"])/1e6, v["rss-kib"]/1024, v["hwm-kib"]/1024,
       v["pss-kib"]/1024}' "$out"
  rm -rf "$scratch"
}

builds=("$build" ${base:+"$base"})
for b in "${builds[@]}"; do once "$b" >/dev/null; done # warm-up
declare -A results=()
printf '%-28s %9s %10s %8s %9s %8s\n' build first-ms screen-ms rss-MiB peak-MiB pss-MiB
for _ in $(seq "$runs"); do
  for b in "${builds[@]}"; do
    line=$(once "$b")
    results[$b]+="$line"$'\n'
    printf '%-28s %9s %10s %8s %9s %8s\n' "$b" $line
  done
done
echo "medians of $runs runs ($screen screen, bus $([[ $bus == 0 ]] && echo off || echo on), $([[ $fresh == 1 ]] && echo fresh || echo warm) caches):"
for b in "${builds[@]}"; do
  meds=()
  for column in 1 2 3 4 5; do
    meds+=("$(awk -v c=$column 'NF {print $c}' <<<"${results[$b]}" | median)")
  done
  printf '%-28s %9s %10s %8s %9s %8s\n' "$b" "${meds[@]}"
done
[[ ${SMAPS:-0} == 1 ]] || exit 0
# Resident and proportional KiB per mapping (a file, or the kind of anonymous memory), largest
# first: what the idle window's memory is made of.
for b in "${builds[@]}"; do
  once "$b" "$caches/smaps" >/dev/null
  echo "idle memory of $b by mapping (KiB):"
  awk '/^[0-9a-f]+-[0-9a-f]+ / {name = NF >= 6 ? $6 : "[anonymous]"; sub(/.*\//, "", name)}
       /^Rss:/ {rss[name] += $2; total += $2} /^Pss:/ {pss[name] += $2}
       END {for (n in rss) printf "%8d %8d  %s\n", rss[n], pss[n], n; printf "%8d          total\n", total}' \
    "$caches/smaps" | sort -rn | head -25
done
