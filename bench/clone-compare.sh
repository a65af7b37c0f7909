#!/usr/bin/env bash
# Duplicate analysis and replacement beside plain baselines of our own, on loop images.
#  analysis:    clone-analysis-bench beside hashing every file (find | xargs sha256sum), on XFS.
#  replacement: clone-replace-bench beside FIDEDUPERANGE of the same pairs and nothing else
#               (dedupe-pairs-bench, or `xfs_io -c dedupe` in a shell loop with --xfs-io), on XFS
#               and on btrfs; bytes freed (df after sync) and every file's SHA-256 checked.
# Run as root: bash bench/clone-compare.sh [BUILD_DIR] [analysis|replacement|all] [RUNS]
# Environment: FILES (analysis tree, 100000), DUPLICATES (replacement tree, 3000), XFS_IO=1.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
part=${2:-all}
runs=${3:-3}
bench=$here/$build/bench
files=${FILES:-100000}
duplicates=${DUPLICATES:-3000}
work=$(mktemp -d /tmp/blclonebench-XXXXXX)
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

volume() { # name type size -> mounted at $work/name
  truncate -s "$3" "$work/$1.img"
  case $2 in
  xfs) mkfs.xfs -q -f -m reflink=1 "$work/$1.img" ;;
  btrfs) mkfs.btrfs -q -f "$work/$1.img" >/dev/null 2>&1 ;;
  esac
  mkdir -p "$work/$1"
  mount -o loop "$work/$1.img" "$work/$1"
  mounts+=("$work/$1")
}
unvolume() {
  umount "$work/$1"
  mounts=()
  rm -f "$work/$1.img"
}
# Free bytes once the freed extents are counted again (btrfs returns them a little later).
available() {
  local now last=-1
  for _ in $(seq 20); do
    sync
    now=$(df -B1 --output=avail "$1" | tail -1)
    [ "$now" = "$last" ] && break
    last=$now
    sleep 0.5
  done
  echo "$now"
}
hashes() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

if [ "$part" != replacement ]; then
  echo "== analysis: $files files on XFS"
  volume tree xfs 8G
  python3 "$here/bench/make-dupe-tree.py" "$work/tree/t" --files "$files"
  sync
  find "$work/tree/t" -type f -exec cat {} + >/dev/null # warm the cache
  for run in $(seq "$runs"); do
    echo -n "baylark analysis run $run: "
    "$bench/clone-analysis-bench" "$work/tree/t" 1 "$work/baylark.groups"
    /usr/bin/time -f "hash every file run $run: %e s" \
      sh -c "find '$work/tree/t' -type f -print0 | xargs -0 -P$(nproc) -n 256 sha256sum >/dev/null"
  done
  unvolume tree
fi
[ "$part" = analysis ] && exit 0

# The pairs of a groups file (tab-separated paths, one group a line): its first path onto each
# of the others.
pairs() { awk -F'\t' '{ for (i = 2; i <= NF; i++) print $1 "\t" $i }' "$1"; }

replacement() { # type
  local type=$1
  echo "== replacement on $type: $duplicates duplicates of 64 KiB to 20 MiB"
  for run in $(seq "$runs"); do
    for side in baylark baseline; do
      volume r "$type" 24G
      python3 "$here/bench/make-dupe-tree.py" "$work/r/t" --duplicates "$duplicates" --seed "$run"
      hashes "$work/r/t" >"$work/before"
      local before
      before=$(available "$work/r")
      echo 3 >/proc/sys/vm/drop_caches
      if [ "$side" = baylark ]; then
        echo -n "$type baylark run $run: "
        "$bench/clone-replace-bench" "$work/r/t" | tr '\n' ' '
      else
        # The same order as clone-replace-bench: the analysis, then at once the replacement.
        "$bench/clone-analysis-bench" "$work/r/t" 1 "$work/groups" >/dev/null
        pairs "$work/groups" >"$work/pairs"
        echo -n "$type baseline run $run: "
        if [ "${XFS_IO:-0}" = 1 ]; then
          /usr/bin/time -f "xfs_io dedupe loop %e s" sh -c '
            while IFS="	" read -r src dst; do
              xfs_io -c "dedupe $src 0 0 $(stat -c %s "$src")" "$dst" >/dev/null
            done' <"$work/pairs" 2>&1 | tr '\n' ' '
        else
          "$bench/dedupe-pairs-bench" <"$work/pairs" | tr '\n' ' '
        fi
      fi
      echo "freed $(($(available "$work/r") - before)) bytes"
      hashes "$work/r/t" | cmp -s - "$work/before" && echo "  every file unchanged" ||
        echo "  CONTENT DIFFERS"
      unvolume r
    done
  done
}
replacement xfs
replacement btrfs
