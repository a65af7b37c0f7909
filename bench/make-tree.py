#!/usr/bin/env python3
"""Generates a fixture tree for scan benchmarks: DIRS x DIRS x DIRS leaf folders of FILES files.

Usage: make-tree.py ROOT [--files-per-dir N] [--fanout N]
The default (fan-out 10, 1,000 files a folder) makes 1,000,000 files in 1,111 folders; one file
in ten holds a few hundred bytes, one in a hundred is a second hard link, the rest are empty.
"""
import argparse
import os


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--files-per-dir", type=int, default=1000)
    parser.add_argument("--fanout", type=int, default=10)
    args = parser.parse_args()
    payload = b"x" * 300
    count = 0
    for a in range(args.fanout):
        for b in range(args.fanout):
            for c in range(args.fanout):
                leaf = os.path.join(args.root, f"a{a}", f"b{b}", f"c{c}")
                os.makedirs(leaf, exist_ok=True)
                for i in range(args.files_per_dir):
                    path = os.path.join(leaf, f"file-{i:05d}.dat")
                    if i % 100 == 99:
                        os.link(os.path.join(leaf, "file-00000.dat"), path)
                    else:
                        fd = os.open(path, os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o644)
                        if i % 10 == 0:
                            os.write(fd, payload)
                        os.close(fd)
                    count += 1
    print(f"{count} files under {args.root}")


if __name__ == "__main__":
    main()
