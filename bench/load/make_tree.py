#!/usr/bin/env python3
"""Writes a source tree of many small files for the load run.

Usage: make_tree.py ROOT [FILES] [FOLDERS] [SEED]

The files are spread evenly over FOLDERS folders two levels deep (year/shoot). One in ten is a
RAW file (converted), seven in ten are JPEG files (copied), the rest are sidecar text files that
the job passes over. Contents are small and distinct, drawn from SEED.
"""
import os
import random
import sys


def main() -> int:
    root = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    folders = int(sys.argv[3]) if len(sys.argv) > 3 else 20_000
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    rng = random.Random(seed)
    per_folder, extra = divmod(files, folders)
    kinds = [".CR2"] * 1 + [".jpg"] * 7 + [".txt"] * 2
    written = 0
    for folder in range(folders):
        path = os.path.join(root, f"{2000 + folder % 25}", f"shoot_{folder:05d}")
        os.makedirs(path, exist_ok=True)
        count = per_folder + (1 if folder < extra else 0)
        for index in range(count):
            name = f"IMG_{index:04d}{kinds[(folder + index) % len(kinds)]}"
            size = rng.randrange(32, 512)
            with open(os.path.join(path, name), "wb") as out:
                out.write(rng.randbytes(size))
            written += 1
    print(f"{written} files in {folders} folders below {root}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
