#!/usr/bin/env bash
# Compression engine benchmarks, by hand, as root: the analysis of /usr (where it lies, and a
# copy of most of it on btrfs) and of a generated mixed tree, each beside compsize; then a
# compression run over the mixed tree beside `btrfs filesystem defragment -r -czstd` on fresh
# copies, in interleaved rounds from a cold cache, each side's saving measured by compsize; then
# the medians and their ratio.
# Usage: bench/compression-bench.sh [BUILD_DIR] [MEGABYTES] [RUNS]   (MIXED_ONLY=1: skip /usr;
# BUSY=1: the machine kept busy meanwhile, as in clone-compare.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-1000}
runs=${3:-3}
bin=$build/bench/compression-bench
work=$(mktemp -d /tmp/bl-compress-bench-XXXXXX)
mnt=$work/mnt
helpers=()
cleanup() {
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source bench/rounds.sh
keepBusy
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
echo "== compression runs on fresh copies, interleaved rounds"
# Bytes compsize counts on disk for the tree ("Disk Usage" of its TOTAL line).
onDisk() { compsize -b "$1" | awk '$1 == "TOTAL" { print $3 }'; }
before=$(onDisk "$mnt/mixed")
sides=(baylark defragment)
for run in $(seq "$runs"); do
  first=$(((run - 1) % 2))
  for name in "${sides[@]:$first}" "${sides[@]:0:$first}"; do
    rm -rf "$mnt/run"
    cp -a --reflink=never "$mnt/mixed" "$mnt/run"
    sync
    echo 3 >/proc/sys/vm/drop_caches
    start=$(date +%s.%N)
    if [ "$name" = baylark ]; then
      "$bin" compress "$mnt/run" >"$work/out"
    else
      btrfs filesystem defragment -r -czstd "$mnt/run"
    fi
    sync
    seconds=$(echo "$(date +%s.%N) - $start" | bc)
    saved=$((before - $(onDisk "$mnt/run")))
    echo "  run $run $name (with sync): $seconds s, saved $saved bytes"
    [ "$name" = baylark ] && grep -E '^run:|rewritten' "$work/out" | sed 's/^/    /'
    echo "$seconds" >>"$work/$name.times"
    echo "$saved" >>"$work/$name.saved"
  done
done
for name in "${sides[@]}"; do
  echo "  $name median: $(median <"$work/$name.times") s, saved $(median <"$work/$name.saved") bytes"
done
echo "  ratio baylark / defragment: $(echo "scale=2; $(median <"$work/baylark.times") / $(median <"$work/defragment.times")" | bc)"
