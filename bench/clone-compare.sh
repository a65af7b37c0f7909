#!/usr/bin/env bash
# Duplicate analysis and replacement beside jdupes, rdfind and duperemove, on XFS images.
# Run as root: bash bench/clone-compare.sh [FILES] [analysis|replacement|all]
# Needs the Debian packages jdupes, rdfind and duperemove (for this benchmark only).
set -euo pipefail
files=${1:-100000}
part=${2:-all}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=$here/build/bench
work=$(mktemp -d /tmp/blclonebench-XXXXXX)
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

volume() { # name size -> mount point
  truncate -s "$2" "$work/$1.img"
  mkfs.xfs -q -f -m reflink=1 "$work/$1.img"
  mkdir -p "$work/$1"
  mount -o loop "$work/$1.img" "$work/$1"
  mounts+=("$work/$1")
}

# Paths sorted within a group, groups sorted: the same listing for every tool.
normalise() { python3 -c '
import sys
groups, current = [], []
for line in sys.stdin:
    line = line.rstrip("\n")
    if not line:
        if current: groups.append("\t".join(sorted(current)))
        current = []
    else:
        current.append(line)
if current: groups.append("\t".join(sorted(current)))
print("\n".join(sorted(groups)))'; }

if [ "$part" != replacement ]; then
echo "== analysis: $files files"
volume tree 8G
python3 "$here/bench/make-dupe-tree.py" "$work/tree/t" --files "$files"
sync
find "$work/tree/t" -type f -exec cat {} + >/dev/null # warm the cache
for run in 1 2 3; do
  echo -n "baylark run $run: "
  "$bench/clone-analysis-bench" "$work/tree/t" 1 "$work/baylark.groups"
done
for run in 1 2 3; do
  /usr/bin/time -f "jdupes -r run $run: %e s" jdupes -r -q "$work/tree/t" >"$work/jdupes.out"
done
normalise <"$work/jdupes.out" >"$work/jdupes.groups"
for run in 1 2 3; do
  rm -f "$work/results.txt"
  (cd "$work" && /usr/bin/time -f "rdfind -dryrun true run $run: %e s" \
    rdfind -dryrun true "$work/tree/t" >/dev/null)
done
# results.txt: duptype id depth size device inode priority name; a group starts with DUPTYPE_FIRST_OCCURRENCE.
awk '!/^#/ { if ($1 == "DUPTYPE_FIRST_OCCURRENCE") print ""; name=$0; for (i = 1; i <= 7; i++) sub(/^[^ ]+ /, "", name); print name }' \
  "$work/results.txt" | normalise >"$work/rdfind.groups"
echo "groups: baylark $(wc -l <"$work/baylark.groups"), jdupes $(wc -l <"$work/jdupes.groups"), rdfind $(wc -l <"$work/rdfind.groups")"
cmp -s "$work/baylark.groups" "$work/jdupes.groups" && echo "baylark = jdupes" || echo "baylark != jdupes"
cmp -s "$work/baylark.groups" "$work/rdfind.groups" && echo "baylark = rdfind" || echo "baylark != rdfind"
umount "$work/tree"; mounts=()
rm -f "$work/tree.img"
fi
[ "$part" = analysis ] && exit 0

echo "== replacement: 10,000 duplicates of 64 KiB and 100 of 100 MiB"
# The same tree (seeded) on two volumes, one after the other, to keep the disk use down.
make_replacement_tree() {
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(23)
def tree(kind, originals, copies, size):
    for o in range(originals):
        data = rng.randbytes(size)
        folder = os.path.join(root, kind, f"o{o:04d}")
        os.makedirs(folder, exist_ok=True)
        for c in range(copies + 1):
            with open(os.path.join(folder, f"c{c:02d}.bin"), "wb") as out:
                out.write(data)
tree("small", 1000, 10, 65536)
tree("big", 10, 10, 100 << 20)
PY
  sync
}
volume a 16G
make_replacement_tree "$work/a/t"
"$bench/clone-replace-bench" "$work/a/t"
umount "$work/a"; mounts=(); rm -f "$work/a.img"
volume b 16G
make_replacement_tree "$work/b/t"
before=$(df -B1 --output=avail "$work/b" | tail -1)
/usr/bin/time -f "duperemove -d: %e s" duperemove -d -r -q "$work/b/t" >/dev/null
sync
after=$(df -B1 --output=avail "$work/b" | tail -1)
echo "duperemove freed $((after - before)) bytes"
