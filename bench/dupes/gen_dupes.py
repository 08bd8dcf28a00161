#!/usr/bin/env python3
"""Deterministic duplicates tree for the clean-up benchmark.

20,000 files of pseudo-random content (SHAKE-128 streams, so every run writes the same bytes),
about 1.8 GB, in 200 folders (20 top-level folders with 9 sub-folders each):
  - 2,000 sets of 2-5 identical copies
  - 1,300 same-length pairs that differ only in the last byte
  - 1,300 same-length pairs that differ only in the first byte
  - 300 empty files
  - two identical 120 MB files, two identical 280 MB files,
    two 200 MB files that differ only in the last byte
  - the rest: single files of random length (a length may repeat by chance; contents never do)
Writes ROOT/ and ROOT.truth.json: the expected duplicate sets (paths relative to ROOT, each set
sorted) plus the file count and byte total. Re-running with the same parameters and an intact
tree does nothing.

usage: gen_dupes.py ROOT
"""
import hashlib
import json
import os
import random
import sys

SEED = 20261215
FILES = 20000
MB = 1024 * 1024
CHUNK = 8 * MB
PARAMS = f"v1 seed={SEED} files={FILES}"


def content(tag: str, size: int):
    """Yields `size` bytes determined by `tag` in chunks of at most CHUNK bytes."""
    done, part = 0, 0
    while done < size:
        n = min(CHUNK, size - done)
        yield hashlib.shake_128(f"{SEED}:{tag}:{part}".encode()).digest(n)
        done += n
        part += 1


def write(path: str, chunks, patch=None):
    """Writes the chunks; `patch` = (offset from start, or -1 for last, byte) alters one byte."""
    with open(path, "wb") as out:
        data = list(chunks) if patch else chunks
        if patch:
            where, value = patch
            index = 0 if where == 0 else len(data) - 1
            chunk = bytearray(data[index])
            pos = 0 if where == 0 else len(chunk) - 1
            chunk[pos] = value if chunk[pos] != value else (value + 1) % 256
            data[index] = bytes(chunk)
        for c in data:
            out.write(c)


def small_size(rng: random.Random) -> int:
    """Log-uniform between 1 KiB and 160 KiB: many small files, a tail of larger ones."""
    return int(1024 * (160 ** rng.random()))


def plan(rng: random.Random):
    """Returns the list of (kind, tag, size, copies, patch) groups to write."""
    groups = []
    for i in range(2000):
        groups.append(("dup", f"dup{i}", small_size(rng), rng.randint(2, 5), None))
    for i in range(1300):
        groups.append(("last", f"last{i}", small_size(rng), 2, -1))
    for i in range(1300):
        groups.append(("first", f"first{i}", small_size(rng), 2, 0))
    groups.append(("dup", "big120", 120 * MB, 2, None))
    groups.append(("dup", "big280", 280 * MB, 2, None))
    groups.append(("last", "big200", 200 * MB, 2, -1))
    used = sum(g[3] for g in groups) + 300
    for i in range(FILES - used):
        groups.append(("single", f"single{i}", small_size(rng), 1, None))
    groups.append(("empty", "empty", 0, 300, None))
    return groups


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    truth_path = root + ".truth.json"
    if os.path.exists(truth_path):
        with open(truth_path) as f:
            if json.load(f).get("params") == PARAMS:
                print(f"gen_dupes: {root} is up to date")
                return
    if os.path.exists(root):
        sys.exit(f"gen_dupes: {root} exists without a matching truth file; remove it first")

    rng = random.Random(SEED)
    folders = []
    for top in range(20):
        folders.append(f"d{top:02d}")
        folders.extend(f"d{top:02d}/s{sub}" for sub in range(9))
    for f in folders:
        os.makedirs(os.path.join(root, f))

    names = iter(range(FILES))
    sets, total = [], 0
    for kind, tag, size, copies, patch in plan(rng):
        paths = []
        for copy in range(copies):
            rel = f"{rng.choice(folders)}/f{next(names):05d}.bin"
            paths.append(rel)
            # The near-miss pairs: the second file is the first with one byte altered.
            altered = (patch, 0x5A) if (kind in ("last", "first") and copy == 1) else None
            write(os.path.join(root, rel), content(tag, size), altered)
            total += size
        if kind == "dup":
            sets.append(sorted(paths))

    with open(truth_path, "w") as f:
        json.dump({"params": PARAMS, "files": FILES, "bytes": total,
                   "sets": sorted(sets)}, f, indent=0)
    print(f"gen_dupes: wrote {FILES} files, {total} bytes, {len(sets)} duplicate sets")


if __name__ == "__main__":
    main()
