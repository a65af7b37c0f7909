#!/usr/bin/env python3
"""Generates a tree for the duplicate benchmarks: FILES files in folders of 500, a fifth of them
copies of other files of the tree, of several sizes (4 KiB to 512 KiB, most of them small).

Usage: make-dupe-tree.py ROOT [--files N] [--seed S]
"""
import argparse
import os
import random

SIZES = [(4096, 50), (16384, 30), (65536, 15), (131072, 4), (524288, 1)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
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
