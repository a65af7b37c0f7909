#!/usr/bin/env bash
# The engines' swaps against a user at work, by hand, as root: on fresh XFS (reflink) and btrfs
# loop volumes, editor runs (an editor saving random files while a run swaps them, the in-use
# check on) and kill -9 loops (runs killed at random moments while a writer appends lines), for
# every mode of engine-stress. Each volume and its image go when the script ends, and so does
# the scratch home the runs keep their swap records in.
# Usage: bench/engine-stress.sh [BUILD_DIR] [EDITOR_RUNS] [KILLS] [MAXPAUSE_MS]
# (ONLY=clone|compress: that engine's modes alone)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-20}
kills=${3:-36}
pause=${4:-400}
bin=$(realpath "$build/bench/engine-stress")
work=$(mktemp -d /tmp/bl-engine-stress-XXXXXX)
source bench/loop-volumes.sh
cleanup() {
  unmountVolumes
  rm -rf "$work"
}
trap cleanup EXIT

status=0
homes=0
# Each run keeps its swap records in a scratch home of its own, closed to others as a home is.
run() {
  echo "== $*"
  homes=$((homes + 1))
  local home=$work/home$homes
  mkdir -m 700 "$home"
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config "$bin" "$@" || status=1
}
if [ "${ONLY:-clone}" = clone ]; then
  for fs in xfs btrfs; do
    volume "clone-$fs" "$fs" 4G
    run editor clone-swap "$work/clone-$fs" "$runs"
    run editor clone-inplace "$work/clone-$fs" "$runs"
    unvolume "clone-$fs"
    volume "clone-kill-$fs" "$fs" 4G
    run kill clone-swap "$work/clone-kill-$fs" "$kills" "$pause"
    unvolume "clone-kill-$fs"
  done
  volume clone-inplace-kill xfs 4G
  run kill clone-inplace "$work/clone-inplace-kill" "$kills" "$pause"
  unvolume clone-inplace-kill
fi
if [ "${ONLY:-compress}" = compress ]; then
  for mode in compress-swap compress-inplace decompress; do
    volume "$mode" btrfs 4G
    run editor "$mode" "$work/$mode" "$runs"
    unvolume "$mode"
    volume "$mode-kill" btrfs 4G
    run kill "$mode" "$work/$mode-kill" "$kills" "$pause"
    unvolume "$mode-kill"
  done
fi
exit $status
