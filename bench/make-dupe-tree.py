#!/usr/bin/env python3
"""Generates a tree for the duplicate benchmarks: FILES files in folders of 500, a fifth of them
copies of other files of the tree, of several sizes (4 KiB to 512 KiB, most of them small).

With --duplicates N it makes the replacement tree instead: originals of 64 KiB to 20 MiB, each
with three copies in other folders, until N copies are written.

With --small N it makes the tree of many small duplicates instead, as copies of a project's
node_modules are: N files of 12 to 24 KiB in nested package folders, the whole tree copied
--copies times (8), so each file has seven copies at the same place in the other trees.

Usage: make-dupe-tree.py ROOT [--files N] [--seed S] [--duplicates N | --small N [--copies C]]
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


SMALL_SIZES = (12 << 10, 24 << 10)


def small_tree(root, groups, copies, rng):
    # Packages of ten to forty files, each in a nest of lib/ folders as packages have them.
    files = []
    package = 0
    while len(files) < groups:
        count = min(rng.randint(10, 40), groups - len(files))
        for k in range(count):
            depth = rng.randint(0, 3)
            folder = os.path.join(f"pkg{package:04d}", *(["lib", f"part{k % 3}", "src"][:depth]))
            files.append((folder, f"m{len(files):05d}.js", rng.randbytes(rng.randint(*SMALL_SIZES))))
        package += 1
    for copy in range(copies):
        tree = os.path.join(root, f"project{copy}", "node_modules")
        for folder, name, data in files:
            os.makedirs(os.path.join(tree, folder), exist_ok=True)
            with open(os.path.join(tree, folder, name), "wb") as out:
                out.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--duplicates", type=int, default=0)
    parser.add_argument("--small", type=int, default=0)
    parser.add_argument("--copies", type=int, default=8)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    if args.small:
        small_tree(args.root, args.small, args.copies, rng)
        return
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
