#!/usr/bin/env bash
# Compression engine benchmarks, by hand, as root: the analysis of /usr (where it lies, and a
# copy of most of it on btrfs) and of a generated mixed tree, each beside compsize; then a
# compression run over the mixed tree beside `btrfs filesystem defragment -r -czstd` on a copy.
# Usage: bench/compression-bench.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-1000}
bin=$build/bench/compression-bench
work=$(mktemp -d /tmp/bl-compress-bench-XXXXXX)
mnt=$work/mnt
cleanup() {
  umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 16G "$work/image"
mkfs.btrfs -q "$work/image"
mkdir "$mnt"
mount -o loop "$work/image" "$mnt"

seconds() { local s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }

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

echo "== mixed tree"
python3 bench/make-mixed-tree.py "$mnt/mixed" --megabytes "$megabytes"
cp -a --reflink=never "$mnt/mixed" "$mnt/mixed-defrag"
sync
"$bin" analyze "$mnt/mixed"
echo "compsize: $(seconds compsize "$mnt/mixed") s"
compsize "$mnt/mixed" || true

echo "== compression (the volume remounted with compress=zstd, so both sides use zstd)"
mount -o remount,compress=zstd "$mnt"
"$bin" compress "$mnt/mixed"
sync
compsize "$mnt/mixed" || true
echo "defragment -r -czstd + sync: $(seconds sh -c "btrfs filesystem defragment -r -czstd '$mnt/mixed-defrag' && sync") s"
compsize "$mnt/mixed-defrag" || true
