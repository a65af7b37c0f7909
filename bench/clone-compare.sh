#!/usr/bin/env bash
# Duplicate analysis and replacement beside peers, on loop images.
#  analysis:    clone-analysis-bench beside hashing every file (find | xargs sha256sum), on XFS.
#  replacement: clone-replace-bench (the analysis, then at once the replacement) beside
#               `duperemove -d -r` and, where it is installed, `jdupes -B -r` on the same seeded
#               tree: interleaved rounds, each side on a fresh XFS (reflink) or btrfs volume from
#               a cold cache; bytes freed (df after sync) and every file's SHA-256 checked; then
#               the medians and their ratios. Two shapes of tree: "large", originals of 64 KiB to
#               20 MiB with three copies each (DUPLICATES copies), and "small", SMALL groups of
#               eight copies of 12-24 KiB files in nested folders, as copies of node_modules are.
#               PAIRS=1 adds FIDEDUPERANGE of the same pairs and nothing else (dedupe-pairs-bench,
#               or `xfs_io -c dedupe` in a shell loop with XFS_IO=1).
# Run as root: bash bench/clone-compare.sh [BUILD_DIR] [analysis|replacement|all] [RUNS]
# Environment: FILES (analysis tree, 100000), SHAPES ("large small"), DUPLICATES (large trees,
#   "900 3000"), SMALL (small tree's groups, 3000), TYPES (volumes, "xfs btrfs"), BUSY=1 (the
#   machine kept busy meanwhile: a spinning process on half the cores and BUSY_MB of memory held,
#   by default a third of it, so the page cache is short as on a loaded desktop).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
part=${2:-all}
runs=${3:-3}
bench=$here/$build/bench
for program in clone-analysis-bench clone-replace-bench dedupe-pairs-bench; do
  [[ -x $bench/$program ]] || {
    echo "no $bench/$program (cmake --build $build --target $program, in a build with BL_BUILD_BENCH=ON)"
    exit 2
  }
done
[ "$(id -u)" -eq 0 ] || { echo "run as root: it mounts loop images"; exit 2; }
files=${FILES:-100000}
duplicateCounts=${DUPLICATES:-900 3000}
shapes=${SHAPES:-large small}
smallGroups=${SMALL:-3000}
types=${TYPES:-xfs btrfs}
work=$(mktemp -d /tmp/blclonebench-XXXXXX)
helpers=()
source "$here/bench/loop-volumes.sh"
cleanup() {
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  unmountVolumes
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/bench/rounds.sh"
keepBusy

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
now() { date +%s.%N; }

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

# One side of a round on a fresh volume: its seconds and the bytes it freed, appended to
# $work/<side>.times and $work/<side>.freed.
side() { # side type shape count round
  local name=$1 type=$2 shape=$3 count=$4 round=$5 before start seconds freed
  if [ "$shape" = small ]; then
    volume r "$type" 4G
    python3 "$here/bench/make-dupe-tree.py" "$work/r/t" --small "$count" --seed "$round"
  else
    volume r "$type" 24G
    python3 "$here/bench/make-dupe-tree.py" "$work/r/t" --duplicates "$count" --seed "$round"
  fi
  hashes "$work/r/t" >"$work/before"
  before=$(available "$work/r")
  echo 3 >/proc/sys/vm/drop_caches
  echo -n "  $name round $round (load $(cut -d' ' -f1 /proc/loadavg)): "
  start=$(now)
  case $name in
  baylark) "$bench/clone-replace-bench" "$work/r/t" | tr '\n' ' ' ;;
  # A peer that finds nothing to share may say so with a failing status: its figures still count.
  duperemove) duperemove -d -r -q "$work/r/t" 2>&1 >/dev/null | tr '\n' ' ' || true ;;
  jdupes) jdupes -B -r -q "$work/r/t" 2>&1 >/dev/null | tr '\n' ' ' || true ;;
  pairs)
    # The same order as clone-replace-bench: the analysis, then at once the replacement.
    "$bench/clone-analysis-bench" "$work/r/t" 1 "$work/groups" >/dev/null
    pairs "$work/groups" >"$work/pairs"
    if [ "${XFS_IO:-0}" = 1 ]; then
      while IFS="	" read -r src dst; do
        xfs_io -c "dedupe $src 0 0 $(stat -c %s "$src")" "$dst" >/dev/null
      done <"$work/pairs"
    else
      "$bench/dedupe-pairs-bench" <"$work/pairs" | tr '\n' ' '
    fi
    ;;
  esac
  seconds=$(echo "$(now) - $start" | bc)
  freed=$(($(available "$work/r") - before))
  echo "$seconds s, freed $freed bytes"
  hashes "$work/r/t" | cmp -s - "$work/before" && echo "    every file unchanged" ||
    echo "    CONTENT DIFFERS"
  echo "$seconds" >>"$work/$name.times"
  echo "$freed" >>"$work/$name.freed"
  unvolume r
}

sides=(baylark duperemove)
command -v jdupes >/dev/null && sides+=(jdupes)
[ "${PAIRS:-0}" = 1 ] && sides+=(pairs)
for type in $types; do
  for shape in $shapes; do
    if [ "$shape" = small ]; then
      counts=$smallGroups
    else
      counts=$duplicateCounts
    fi
    for count in $counts; do
      if [ "$shape" = small ]; then
        echo "== replacement on $type: $count groups of 8 copies of 12-24 KiB files in nested folders"
      else
        echo "== replacement on $type: $count duplicates of 64 KiB to 20 MiB"
      fi
      rm -f "$work"/*.times "$work"/*.freed
      for round in $(seq "$runs"); do
        # Interleaved: each round starts with another side, so that a slow spell of the machine
        # falls on all of them.
        order=("${sides[@]:$(((round - 1) % ${#sides[@]}))}" "${sides[@]:0:$(((round - 1) % ${#sides[@]}))}")
        for name in "${order[@]}"; do side "$name" "$type" "$shape" "$count" "$round"; done
      done
      for name in "${sides[@]}"; do
        echo "  $name median: $(median <"$work/$name.times") s, freed $(median <"$work/$name.freed") bytes"
      done
      for name in "${sides[@]:1}"; do
        echo "  ratio baylark / $name: $(echo "scale=2; $(median <"$work/baylark.times") / $(median <"$work/$name.times")" | bc)"
      done
    done
  done
done
