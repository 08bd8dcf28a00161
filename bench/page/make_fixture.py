#!/usr/bin/env python3
"""The page benchmark's fixture: DEST/files-20000 and DEST/files-100000, each holding that many
sparse files (no data written) of varied sizes: lognormal around 64 KiB, at least one byte, so
every file has a share of its folder to draw. Deterministic (fixed seed).

DEST/cleanup-100000 gives the clean-up panel 100,000 candidates: 98,000 temporary files in tmp/
(sparse, every length different, so the duplicate rule reads none of them) and 1,000 sets of
three identical small files in dups/ (2,000 duplicate candidates, shown as 1,000 sets)."""
import math
import os
import random
import sys


def fill(folder: str, count: int, rnd: random.Random) -> None:
    os.makedirs(folder)
    for i in range(count):
        size = max(1, min(int(math.exp(rnd.gauss(math.log(65536), 2.0))), 1 << 36))
        sparse(os.path.join(folder, f"f{i:06d}.bin"), size)


def sparse(path: str, size: int) -> None:
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        os.ftruncate(fd, size)
    finally:
        os.close(fd)


CLEANUP_TEMP = 98_000
CLEANUP_SETS = 1_000


def fill_cleanup(folder: str) -> None:
    os.makedirs(os.path.join(folder, "tmp"))
    for i in range(CLEANUP_TEMP):
        # Longer than any duplicate, so no temporary file shares a length with another file.
        sparse(os.path.join(folder, "tmp", f"t{i:06d}.tmp"), 10_000 + i)
    for copy in "abc":
        os.makedirs(os.path.join(folder, "dups", copy))
        for j in range(CLEANUP_SETS):
            sparse(os.path.join(folder, "dups", copy, f"d{j:04d}.bin"), 1 + j)


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit("usage: make_fixture.py DEST")
    dest = sys.argv[1]
    rnd = random.Random(20000)
    for count in (20_000, 100_000):
        fill(os.path.join(dest, f"files-{count}"), count, rnd)
    fill_cleanup(os.path.join(dest, "cleanup-100000"))


if __name__ == "__main__":
    main()
