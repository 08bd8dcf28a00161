#!/usr/bin/env python3
"""Compares the duplicate sets a tool reported with the generator's truth.

usage: check_sets.py TRUTH.json ROOT FORMAT OUTPUT
FORMAT: dorvane (candidates JSON), blocks (jdupes/fdupes: sets separated by blank lines),
        rmlint (rmlint's JSON output).
Zero-length files are left out of every tool's sets: the duplicate rule never compares them,
and the peers differ on whether empty files are duplicates of one another. Paths reaching one
file (same device and inode) count once. Prints one line; exits 1 on a mismatch.
"""
import json
import os
import sys


def identity(path):
    st = os.stat(path)
    return (st.st_dev, st.st_ino)


def normalise(sets, root, base):
    """Sets of paths relative to `root`, one path per identity, without empty files or
    singletons. Relative input paths are taken relative to `base`."""
    out = set()
    for members in sets:
        seen, kept = set(), []
        for p in members:
            full = os.path.join(base, p)
            if os.path.getsize(full) == 0 or identity(full) in seen:
                continue
            seen.add(identity(full))
            kept.append(os.path.relpath(os.path.realpath(full), os.path.realpath(root)))
        if len(kept) >= 2:
            out.add(frozenset(kept))
    return out


def read_dorvane(text):
    groups = {}
    for c in json.loads(text):
        if c["category"] != "Duplicates":
            continue
        head, _, _ = c["description"][len("Duplicate of "):].rpartition(" (")
        groups.setdefault(head, [head]).append(c["path"])
    return list(groups.values())


def read_blocks(text):
    sets, cur = [], []
    for line in text.splitlines():
        if line.strip():
            cur.append(line)
        elif cur:
            sets.append(cur)
            cur = []
    if cur:
        sets.append(cur)
    return sets


def read_rmlint(text):
    groups = {}
    for item in json.loads(text):
        if item.get("type") == "duplicate_file":
            groups.setdefault(item["checksum"], []).append(item["path"])
    return list(groups.values())


def main():
    truth_path, root, fmt, output = sys.argv[1:5]
    with open(truth_path) as f:
        truth = normalise(json.load(f)["sets"], root, root)
    with open(output, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    reader = {"dorvane": read_dorvane, "blocks": read_blocks, "rmlint": read_rmlint}[fmt]
    found = normalise(reader(text), root, os.getcwd())
    files = sum(len(s) for s in found)
    if found == truth:
        print(f"ok: {len(found)} sets, {files} files, equal to the truth")
        return
    missing, extra = truth - found, found - truth
    print(f"MISMATCH: {len(found)} sets found, {len(truth)} expected; "
          f"{len(missing)} expected sets not found, {len(extra)} unexpected sets")
    for s in list(missing)[:3]:
        print("  missing:", sorted(s))
    for s in list(extra)[:3]:
        print("  unexpected:", sorted(s))
    sys.exit(1)


if __name__ == "__main__":
    main()
