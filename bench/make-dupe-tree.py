#!/usr/bin/env python3
"""Generates a tree for the duplicate benchmarks: FILES files in folders of 500, a fifth of them
copies of other files of the tree, of several sizes (4 KiB to 512 KiB, most of them small).

With --duplicates N it makes the replacement tree instead: originals of 64 KiB to 20 MiB, each
with three copies in other folders, until N copies are written.

Usage: make-dupe-tree.py ROOT [--files N] [--seed S] [--duplicates N]
"""
import argparse
import os
import random

SIZES = [(4096, 50), (16384, 30), (65536, 15), (131072, 4), (524288, 1)]
REPLACEMENT_SIZES = [(65536, 50), (1 << 20, 30), (4 << 20, 15), (20 << 20, 5)]
COPIES = 3


def replacement_tree(root, duplicates, rng):
    sizes = [s for s, weight in REPLACEMENT_SIZES for _ in range(weight)]
    folders = [os.path.join(root, f"d{k:02d}") for k in range(20)]
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    written = 0
    original = 0
    while written < duplicates:
        data = rng.randbytes(rng.choice(sizes))
        for copy in range(COPIES + 1):
            folder = folders[(original + copy * 7) % len(folders)]
            with open(os.path.join(folder, f"o{original:05d}c{copy}.bin"), "wb") as out:
                out.write(data)
        written += COPIES
        original += 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--duplicates", type=int, default=0)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    if args.duplicates:
        replacement_tree(args.root, args.duplicates, rng)
        return
    sizes = [s for s, weight in SIZES for _ in range(weight)]
    originals = []
    for i in range(args.files):
        folder = os.path.join(args.root, f"d{i // 500:04d}")
        if i % 500 == 0:
            os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"f{i:06d}.bin")
        # Every fifth file is a copy of an earlier one.
        if i % 5 == 4 and originals:
            data = rng.choice(originals)
        else:
            data = os.urandom(rng.choice(sizes))
            if len(originals) < 4000:
                originals.append(data)
            elif rng.random() < 0.05:
                originals[rng.randrange(len(originals))] = data
        with open(path, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
