#!/usr/bin/env bash
# For scale beside search-bench: the file system's own name search, `find DIR -iname '*QUERY*'`,
# over a generated tree of 1,000,000 entries on disk (bench/make-tree.py), median of RUNS warm
# runs (one warm-up first), wall seconds and peak memory from GNU time.
# Usage: [RUNS=5] bench/search-find.sh [DIR] [QUERY]
#   DIR: where the tree is made if it is missing (default /tmp/search-find-tree); QUERY: default
#   "file-0042" (one name in a hundred matches).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
dir=${1:-/tmp/search-find-tree}
query=${2:-file-0042}
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (package: time)"; exit 2; }
if [[ ! -d $dir ]]; then
  echo "making 1,000,000 files under $dir"
  python3 bench/make-tree.py "$dir"
fi
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
once() { /usr/bin/time -f '%e %M' find "$dir" -iname "*$query*" 2>&1 >/dev/null | tail -1; }
hits=$(find "$dir" -iname "*$query*" | wc -l) # also the warm-up
secs=() kib=()
for ((i = 0; i < runs; i++)); do
  read -r s k < <(once)
  secs+=("$s") kib+=("$k")
done
printf 'find -iname "*%s*" over %s: %s hits, median %s s wall, peak %s KiB (%d runs)\n' \
  "$query" "$dir" "$hits" "$(printf '%s\n' "${secs[@]}" | median)" \
  "$(printf '%s\n' "${kib[@]}" | median)" "$runs"
