#!/usr/bin/env python3
"""Generates a mixed tree for the compression benchmarks: text, program binaries and media.

Usage: make-mixed-tree.py ROOT [--megabytes N]
About half the bytes are text (logs, sources, CSV and JSON from a word list, 4:1 to 6:1
compressible), a quarter shared libraries copied from /usr/lib, a quarter media-like files
(random bytes behind JPEG, PNG and MP4 headers, named accordingly) and gzip archives.
"""
import argparse
import gzip
import os
import random

WORDS = ("error warning info debug request response user session value table index query "
         "file folder disk volume space free used cache build target source object linker "
         "compile module package version update install remove status result timeout").split()


def text(rng, size):
    lines = []
    total = 0
    n = 0
    while total < size:
        line = f"{n:08d} {rng.choice(WORDS)} " + " ".join(rng.choice(WORDS) for _ in range(12))
        line += f" id={rng.randrange(100000)}\n"
        lines.append(line)
        total += len(line)
        n += 1
    return "".join(lines).encode()[:size]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--megabytes", type=int, default=1000)
    args = parser.parse_args()
    rng = random.Random(42)
    budget = args.megabytes * 1_000_000
    libs = []
    for folder, _, names in os.walk("/usr/lib/x86_64-linux-gnu"):
        libs += [os.path.join(folder, n) for n in names if ".so" in n]
    libs = sorted(p for p in libs if os.path.isfile(p) and not os.path.islink(p))
    written = {"text": 0, "binary": 0, "media": 0}
    n = 0
    while sum(written.values()) < budget:
        kind = ("text", "text", "binary", "media")[n % 4]
        sub = os.path.join(args.root, f"project{n % 7}", kind, f"d{n % 13}")
        if kind == "text":
            size = rng.choice((20_000, 80_000, 300_000, 2_000_000))
            ext = rng.choice((".log", ".c", ".csv", ".json", ".txt"))
            write(os.path.join(sub, f"t{n}{ext}"), text(rng, size))
        elif kind == "binary":
            with open(libs[n % len(libs)], "rb") as f:
                data = f.read(8_000_000)
            size = len(data)
            write(os.path.join(sub, f"lib{n}.so"), data)
        else:
            size = rng.choice((100_000, 500_000, 3_000_000))
            header, ext = rng.choice(((b"\xff\xd8\xff\xe0", ".jpg"), (b"\x89PNG\r\n\x1a\n", ".png"),
                                      (b"\x00\x00\x00\x20ftypisom", ".mp4"), (None, ".gz")))
            if header is None:
                data = gzip.compress(text(rng, size * 3), 6)
            else:
                data = header + rng.randbytes(size)
            size = len(data)
            write(os.path.join(sub, f"m{n}{ext}"), data)
        written[kind] += size
        n += 1
    print(f"{n} files, " + ", ".join(f"{k} {v / 1e6:.0f} MB" for k, v in written.items()))


if __name__ == "__main__":
    main()
