#!/usr/bin/env python3
"""The page benchmark's fixture: DEST/files-20000 and DEST/files-100000, each holding that many
sparse files (no data written) of varied sizes: lognormal around 64 KiB, at least one byte, so
every file has a share of its folder to draw. Deterministic (fixed seed)."""
import math
import os
import random
import sys


def fill(folder: str, count: int, rnd: random.Random) -> None:
    os.makedirs(folder)
    for i in range(count):
        size = max(1, min(int(math.exp(rnd.gauss(math.log(65536), 2.0))), 1 << 36))
        fd = os.open(os.path.join(folder, f"f{i:06d}.bin"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        try:
            os.ftruncate(fd, size)
        finally:
            os.close(fd)


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit("usage: make_fixture.py DEST")
    dest = sys.argv[1]
    rnd = random.Random(20000)
    for count in (20_000, 100_000):
        fill(os.path.join(dest, f"files-{count}"), count, rnd)


if __name__ == "__main__":
    main()
