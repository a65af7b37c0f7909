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
mounts=()
cleanup() {
  for mnt in "${mounts[@]}"; do umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# volume TYPE NAME: a fresh 4 GiB volume (sparse) mounted at $work/NAME.
volume() {
  truncate -s 4G "$work/$2.img"
  if [ "$1" = xfs ]; then mkfs.xfs -q -m reflink=1 "$work/$2.img"; else mkfs.btrfs -q "$work/$2.img" >/dev/null; fi
  mkdir "$work/$2"
  mount -o loop "$work/$2.img" "$work/$2"
  mounts+=("$work/$2")
}
# done_with NAME: the volume unmounted (its loop device goes with it) and its image removed.
done_with() {
  umount "$work/$1"
  rm -f "$work/$1.img"
}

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
    volume "$fs" "clone-$fs"
    run editor clone-swap "$work/clone-$fs" "$runs"
    run editor clone-inplace "$work/clone-$fs" "$runs"
    done_with "clone-$fs"
    volume "$fs" "clone-kill-$fs"
    run kill clone-swap "$work/clone-kill-$fs" "$kills" "$pause"
    done_with "clone-kill-$fs"
  done
  volume xfs clone-inplace-kill
  run kill clone-inplace "$work/clone-inplace-kill" "$kills" "$pause"
  done_with clone-inplace-kill
fi
if [ "${ONLY:-compress}" = compress ]; then
  for mode in compress-swap compress-inplace decompress; do
    volume btrfs "$mode"
    run editor "$mode" "$work/$mode" "$runs"
    done_with "$mode"
    volume btrfs "$mode-kill"
    run kill "$mode" "$work/$mode-kill" "$kills" "$pause"
    done_with "$mode-kill"
  done
fi
exit $status
