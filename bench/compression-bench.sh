#!/usr/bin/env bash
# Compression engine benchmarks, by hand, as root: the analysis of /usr (where it lies, and a
# copy of most of it on btrfs) and of a generated mixed tree, each beside compsize; then a
# compression run over the mixed tree beside `btrfs filesystem defragment -r -czstd` on a copy.
# Usage: bench/compression-bench.sh [BUILD_DIR] [MEGABYTES] [RUNS]   (MIXED_ONLY=1: skip /usr)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-1000}
runs=${3:-3}
bin=$build/bench/compression-bench
work=$(mktemp -d /tmp/bl-compress-bench-XXXXXX)
mnt=$work/mnt
cleanup() {
  umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 16G "$work/image"
mkfs.btrfs -q "$work/image" >/dev/null 2>&1
mkdir "$mnt"
mount -o loop "$work/image" "$mnt"

seconds() { local s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }

if [ "${MIXED_ONLY:-0}" != 1 ]; then
echo "== /usr where it lies ($(findmnt -n -o FSTYPE --target /usr))"
"$bin" analyze /usr

echo "== part of /usr copied to btrfs"
mkdir -p "$mnt/usr"
for part in share lib/x86_64-linux-gnu bin include; do
  mkdir -p "$mnt/usr/$(dirname "$part")"
  cp -a "/usr/$part" "$mnt/usr/$part"
done
sync
du -sh --apparent-size "$mnt/usr"
"$bin" analyze "$mnt/usr"
echo "compsize: $(seconds compsize "$mnt/usr") s"
compsize "$mnt/usr" || true
fi

echo "== mixed tree"
python3 bench/make-mixed-tree.py "$mnt/mixed" --megabytes "$megabytes"
sync
"$bin" analyze "$mnt/mixed"
echo "compsize: $(seconds compsize "$mnt/mixed") s"
compsize "$mnt/mixed" || true

# The volume keeps its default mount (no compress option): each side asks for zstd itself.
echo "== compression runs on fresh copies, side by side"
for run in $(seq "$runs"); do
  for side in baylark defragment; do
    rm -rf "$mnt/run"
    cp -a --reflink=never "$mnt/mixed" "$mnt/run"
    sync
    echo 3 >/proc/sys/vm/drop_caches
    if [ "$side" = baylark ]; then
      start=$(date +%s.%N)
      "$bin" compress "$mnt/run" >"$work/out"
      sync
      echo "run $run baylark analysis + run + sync: $(echo "$(date +%s.%N) - $start" | bc) s"
      grep -E '^run:|rewritten' "$work/out"
    else
      echo "run $run defragment -r -czstd + sync: $(seconds sh -c "btrfs filesystem defragment -r -czstd '$mnt/run' && sync") s"
    fi
    compsize "$mnt/run" | sed -n '2,$p' || true
  done
done
