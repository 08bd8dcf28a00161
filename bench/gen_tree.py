#!/usr/bin/env python3
"""Deterministic benchmark tree for the scan benchmarks.

Builds about a million entries under DEST (default: bench/data/tree next to this script):
about 50,000 folders on 10 levels, three crowded folders of 60k-100k files each, about
700,000 ordinary files spread unevenly over the folders, 2,000 hard links and 2,000 symbolic
links (some dangling, some to folders, a few back to an ancestor).  File sizes follow a
lognormal distribution but every file is sparse (ftruncate, no data), so the tree costs
inodes and directory blocks, not data blocks.

Everything is drawn from one seeded generator and uses only Random.random(), whose sequence
Python keeps stable across versions, so the same parameters give the same names, sizes and
links on any machine.

The tree is built in DEST.partial and renamed into place once complete; the marker file
DEST/.dorvane-bench-tree.json, written last, records the generator version, the parameters,
their hash and a digest of everything created.  A later run with the same parameters finds
the marker and does nothing; changed parameters (or GENERATOR_VERSION) rebuild the tree.

Exit status: 0 tree up to date (or built), 1 `--check` found it missing or stale, 2 error.
"""

import argparse
import bisect
import hashlib
import json
import math
import os
import posixpath
import random
import shutil
import subprocess
import sys
import time

# Bump whenever the way the tree is derived from PARAMS changes.
GENERATOR_VERSION = 1
MARKER = ".dorvane-bench-tree.json"

PARAMS = {
    "seed": 20241215,
    # Folders per level below the root (levels 1..10); 50,000 in all.
    "level_folders": [6, 30, 120, 420, 1200, 2800, 5600, 9000, 13000, 17824],
    # Skew of how many subfolders / files a folder receives (sigma of a lognormal weight).
    "subfolder_skew": 1.0,
    "file_skew": 1.3,
    # Ordinary files spread over all folders (the root included).
    "files": 705_999,
    "file_size_median": 6144,
    "file_size_sigma": 2.2,
    "empty_fraction": 0.03,
    "size_max": 8 << 30,
    # Crowded folders: one existing folder at `level` receives `files` more files.
    "crowded": [
        {"level": 2, "files": 60_000, "style": "photo", "median": 2_500_000, "sigma": 0.6},
        {"level": 5, "files": 80_000, "style": "cache", "median": 1_500, "sigma": 1.0},
        {"level": 8, "files": 100_000, "style": "log", "median": 24_000, "sigma": 1.5},
    ],
    "hardlinks": 2000,
    "symlinks": 2000,
    "symlink_dangling": 0.15,
    "symlink_to_folder": 0.10,
    "symlink_to_ancestor": 0.01,
    "utf8_names": 0.01,
}

FOLDER_WORDS = (
    "src", "lib", "docs", "cache", "assets", "build", "data", "photos", "backup", "tmp",
    "logs", "music", "video", "projects", "config", "share", "include", "tests", "vendor",
    "node_modules", "downloads", "archive", "reports", "images", "fonts", "locale", "scripts",
    "modules", "packages", "resources", "thumbnails", "exports", "drafts", "old", "release",
)
FILE_STEMS = (
    "index", "main", "readme", "report", "invoice", "photo", "notes", "config", "setup",
    "module", "util", "helper", "data", "summary", "backup", "chapter", "track", "frame",
    "thumbnail", "manifest", "changelog", "license", "draft", "export", "record", "object",
    "package-lock", "settings", "session", "snapshot",
)
EXTENSIONS = (
    ".txt", ".md", ".json", ".js", ".cpp", ".h", ".py", ".jpg", ".png", ".pdf", ".log",
    ".csv", ".html", ".css", ".mp3", ".mp4", ".zip", ".tar.gz", ".o", ".so", "", ".xml",
    ".yaml", ".bin", ".dat", ".docx",
)
# Words that real names carry besides their stem (dates, versions, copies, camera and export
# tags); with --realistic-names one or two of them lengthen a name to about 20 bytes on average,
# as names in a home folder are.
NAME_WORDS = (
    "2023-08-14", "2024-01-30", "final", "copy", "v2", "v1.3.0", "backup", "draft", "edited",
    "screenshot", "export", "thumbnail", "original", "large", "compressed", "old", "new",
    "(1)", "scan", "signed", "20240611_183502", "merged", "preview", "annotated",
)
UTF8_PREFIXES = ("café", "résumé", "données", "写真", "фото", "Ελληνικά", "naïve", "überall")

B36 = "0123456789abcdefghijklmnopqrstuvwxyz"


def b36(n):
    if n == 0:
        return "0"
    out = []
    while n:
        n, r = divmod(n, 36)
        out.append(B36[r])
    return "".join(reversed(out))


class Draw:
    """Every draw goes through Random.random(), the one sequence Python promises to keep."""

    def __init__(self, seed):
        self._random = random.Random(seed).random

    def unit(self):
        return self._random()

    def below(self, n):
        return min(int(self._random() * n), n - 1)

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def normal(self):
        # Box-Muller; 1 - u keeps the logarithm's argument in (0, 1].
        u1 = 1.0 - self._random()
        u2 = self._random()
        return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)

    def lognormal(self, median, sigma):
        return median * math.exp(sigma * self.normal())

    def weighted_index(self, cumulative):
        return min(bisect.bisect_right(cumulative, self._random() * cumulative[-1]),
                   len(cumulative) - 1)


def scaled_params(scale, realistic_names=False):
    p = json.loads(json.dumps(PARAMS))
    if realistic_names:
        # A key of its own, so the default tree's hash (and the tree) stays as it was.
        p["realistic_names"] = {"seed": 7, "one_word": 0.5, "two_words": 0.15}
    if scale == 1.0:
        return p

    def sc(n):
        return max(1, int(round(n * scale)))

    p["scale"] = scale
    p["level_folders"] = [sc(n) for n in p["level_folders"]]
    p["files"] = sc(p["files"])
    for c in p["crowded"]:
        c["files"] = sc(c["files"])
    p["hardlinks"] = sc(p["hardlinks"])
    p["symlinks"] = sc(p["symlinks"])
    return p


def params_hash(params):
    canonical = json.dumps({"version": GENERATOR_VERSION, "params": params}, sort_keys=True,
                           separators=(",", ":"))
    return hashlib.sha256(canonical.encode()).hexdigest()


def read_marker(dest):
    try:
        with open(os.path.join(dest, MARKER), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def file_size(draw, median, sigma, empty_fraction, size_max):
    if draw.unit() < empty_fraction:
        return 0
    return min(int(draw.lognormal(median, sigma)), size_max)


def name_prefix(draw, utf8_fraction):
    return draw.pick(UTF8_PREFIXES) + "-" if draw.unit() < utf8_fraction else ""


def crowded_name(style, i, draw):
    if style == "photo":
        return "IMG_%06d.jpg" % i
    if style == "cache":
        # 16 hex digits from two draws, plus the index to keep names unique.
        hi = draw.below(1 << 24)
        lo = draw.below(1 << 24)
        return "%06x%06x%05x" % (hi, lo, i)
    return "app-%s.%d.log" % (b36(i), draw.below(10))


class Lengthen:
    """Adds one or two NAME_WORDS to a name's stem, from a generator of its own, so the main
    sequence (and with it every size and link) is the same as without it."""

    def __init__(self, odds):
        # odds: {"seed", "one_word", "two_words"}, or None to leave names as they are.
        self._draw = Draw(odds["seed"]) if odds else None
        self._odds = odds

    def __call__(self, stem):
        if self._draw is None:
            return stem
        u = self._draw.unit()
        words = 2 if u < self._odds["two_words"] else 1 if u < self._odds["two_words"] + self._odds["one_word"] else 0
        for _ in range(words):
            stem += self._draw.pick(("-", "_", " ")) + self._draw.pick(NAME_WORDS)
        return stem


def build(root, params, progress):
    """Creates the tree under root (an empty, existing folder). Returns (counts, digest)."""
    draw = Draw(params["seed"])
    lengthen = Lengthen(params.get("realistic_names"))
    digest = hashlib.sha256()
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC

    # Folders, level by level; each picks a parent on the level above with a skewed weight.
    paths = [""]               # relative path of folder i; 0 is the root
    levels = [[0]]
    for count in params["level_folders"]:
        above = levels[-1]
        cumulative = []
        acc = 0.0
        for _ in above:
            acc += math.exp(params["subfolder_skew"] * draw.normal())
            cumulative.append(acc)
        this_level = []
        for _ in range(count):
            parent = above[draw.weighted_index(cumulative)]
            name = lengthen(name_prefix(draw, params["utf8_names"]) + draw.pick(FOLDER_WORDS) + "-" + b36(len(paths)))
            this_level.append(len(paths))
            paths.append(paths[parent] + "/" + name if paths[parent] else name)
        levels.append(this_level)
    for rel in paths[1:]:
        os.mkdir(os.path.join(root, rel))
        digest.update(b"d\0" + rel.encode() + b"\n")
    progress("folders", len(paths) - 1)

    # Crowded folders: distinct existing folders on the requested levels.
    crowded = {}
    for crowd in params["crowded"]:
        candidates = levels[crowd["level"]]
        index = candidates[draw.below(len(candidates))]
        while index in crowded:
            index = candidates[draw.below(len(candidates))]
        crowded[index] = crowd

    # Ordinary files per folder.
    cumulative = []
    acc = 0.0
    for _ in paths:
        acc += math.exp(params["file_skew"] * draw.normal())
        cumulative.append(acc)
    per_folder = [0] * len(paths)
    for _ in range(params["files"]):
        per_folder[draw.weighted_index(cumulative)] += 1

    # Which ordinary files get hard links, and which become symlink targets.
    n_files = params["files"]
    link_sources = [draw.below(n_files) for _ in range(params["hardlinks"])]
    symlink_plan = []
    for _ in range(params["symlinks"]):
        u = draw.unit()
        if u < params["symlink_dangling"]:
            symlink_plan.append(("dangling", None))
        elif u < params["symlink_dangling"] + params["symlink_to_ancestor"]:
            symlink_plan.append(("ancestor", None))
        elif u < params["symlink_dangling"] + params["symlink_to_ancestor"] + params["symlink_to_folder"]:
            symlink_plan.append(("folder", 1 + draw.below(len(paths) - 1)))
        else:
            symlink_plan.append(("file", draw.below(n_files)))
    wanted = set(link_sources)
    wanted.update(t for kind, t in symlink_plan if kind == "file")
    file_paths = {}

    file_index = 0
    total_bytes = 0
    crowded_files = 0
    for folder, rel in enumerate(paths):
        crowd = crowded.get(folder)
        if per_folder[folder] == 0 and crowd is None:
            continue
        dir_fd = os.open(os.path.join(root, rel) if rel else root,
                         os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            for _ in range(per_folder[folder]):
                name = (lengthen(name_prefix(draw, params["utf8_names"]) + draw.pick(FILE_STEMS) + "_"
                                 + b36(file_index)) + draw.pick(EXTENSIONS))
                size = file_size(draw, params["file_size_median"], params["file_size_sigma"],
                                 params["empty_fraction"], params["size_max"])
                fd = os.open(name, flags, 0o644, dir_fd=dir_fd)
                if size:
                    os.ftruncate(fd, size)
                os.close(fd)
                path = rel + "/" + name if rel else name
                if file_index in wanted:
                    file_paths[file_index] = path
                digest.update(b"f\0%s\0%d\n" % (path.encode(), size))
                total_bytes += size
                file_index += 1
            if crowd is not None:
                for i in range(crowd["files"]):
                    name = crowded_name(crowd["style"], i, draw)
                    stem, dot, ext = name.rpartition(".")
                    name = lengthen(stem) + dot + ext if dot else lengthen(name)
                    size = file_size(draw, crowd["median"], crowd["sigma"], 0.0, params["size_max"])
                    fd = os.open(name, flags, 0o644, dir_fd=dir_fd)
                    if size:
                        os.ftruncate(fd, size)
                    os.close(fd)
                    digest.update(b"c\0%s/%s\0%d\n" % (rel.encode(), name.encode(), size))
                    total_bytes += size
                crowded_files += crowd["files"]
        finally:
            os.close(dir_fd)
        if folder % 5000 == 0:
            progress("files", file_index + crowded_files)
    progress("files", file_index + crowded_files)

    # Hard links: a second name for an existing file, in a random folder.
    for i, source in enumerate(link_sources):
        src = file_paths[source]
        folder = paths[draw.below(len(paths))]
        name = "hl%s_%s" % (b36(i), posixpath.basename(src))
        dst = folder + "/" + name if folder else name
        os.link(os.path.join(root, src), os.path.join(root, dst))
        digest.update(b"h\0%s\0%s\n" % (dst.encode(), src.encode()))

    # Symbolic links, relative so that the tree can be moved.
    dangling = 0
    for i, (kind, target) in enumerate(symlink_plan):
        folder_index = draw.below(len(paths))
        folder = paths[folder_index]
        name = "ln%s%s" % (b36(i), draw.pick(EXTENSIONS))
        where = "/" + folder
        if kind == "dangling":
            dangling += 1
            missing = posixpath.join("/", paths[draw.below(len(paths))], "missing-" + b36(i))
            text = posixpath.relpath(missing, where)
        elif kind == "ancestor":
            depth = folder.count("/") + 1 if folder else 0
            text = "/".join([".."] * (1 + draw.below(depth))) if depth else "."
        elif kind == "folder":
            text = posixpath.relpath("/" + paths[target], where)
        else:
            text = posixpath.relpath("/" + file_paths[target], where)
        link = folder + "/" + name if folder else name
        os.symlink(text, os.path.join(root, link))
        digest.update(b"s\0%s\0%s\n" % (link.encode(), text.encode()))

    counts = {
        "folders": len(paths) - 1,
        "files": file_index + crowded_files,
        "crowded_files": crowded_files,
        "hardlinks": len(link_sources),
        "symlinks": len(symlink_plan),
        "dangling_symlinks": dangling,
        "apparent_file_bytes": total_bytes,
    }
    # The marker itself is one more entry below the root.
    counts["entries_below_root"] = (counts["folders"] + counts["files"] + counts["hardlinks"]
                                    + counts["symlinks"] + 1)
    return counts, digest.hexdigest()


def remove_tree(path):
    # rm is several times faster than shutil.rmtree on a million entries.
    if os.path.lexists(path):
        if subprocess.run(["rm", "-rf", "--one-file-system", "--", path]).returncode != 0:
            shutil.rmtree(path)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Build the deterministic scan benchmark tree.")
    ap.add_argument("dest", nargs="?", default=os.path.join(here, "data", "tree"),
                    help="folder to create (default: %(default)s)")
    ap.add_argument("--scale", type=float, default=1.0,
                    help="multiply every count by this factor (a small tree for trials)")
    ap.add_argument("--realistic-names", action="store_true",
                    help="names of about 20 bytes on average, as in a home folder (the default"
                         " tree's names are shorter)")
    ap.add_argument("--check", action="store_true",
                    help="only report whether DEST is up to date (exit 0) or not (exit 1)")
    ap.add_argument("--force", action="store_true",
                    help="rebuild even if up to date; replace DEST even without a marker")
    ap.add_argument("--print-hash", action="store_true", help="print the parameter hash and exit")
    ap.add_argument("-q", "--quiet", action="store_true")
    args = ap.parse_args(argv)
    if args.scale <= 0:
        ap.error("--scale must be positive")

    dest = os.path.abspath(args.dest)
    params = scaled_params(args.scale, args.realistic_names)
    want = params_hash(params)
    if args.print_hash:
        print(want)
        return 0

    def say(msg):
        if not args.quiet:
            print("gen_tree: " + msg, file=sys.stderr, flush=True)

    marker = read_marker(dest)
    current = marker is not None and marker.get("params_hash") == want
    if args.check:
        say("%s is %s" % (dest, "up to date" if current else "missing or stale"))
        return 0 if current else 1
    if current and not args.force:
        say("%s is up to date (%s entries, params %s)"
            % (dest, marker["counts"]["entries_below_root"], want[:12]))
        return 0
    if os.path.lexists(dest) and marker is None and not args.force:
        if not os.path.isdir(dest) or os.listdir(dest):
            say("%s exists and was not made by this generator; remove it or pass --force" % dest)
            return 2

    partial = dest + ".partial"
    remove_tree(partial)
    os.makedirs(partial)
    started = time.monotonic()
    last = [started]

    def progress(what, n):
        now = time.monotonic()
        if now - last[0] >= 5 or what == "folders":
            last[0] = now
            say("%s: %d (%.0f s)" % (what, n, now - started))

    say("building %s (params %s)" % (dest, want[:12]))
    counts, digest = build(partial, params, progress)
    elapsed = time.monotonic() - started
    marker = {
        "generator": "bench/gen_tree.py",
        "version": GENERATOR_VERSION,
        "params_hash": want,
        "params": params,
        "content_digest": digest,
        "counts": counts,
        "build_seconds": round(elapsed, 1),
    }
    with open(os.path.join(partial, MARKER), "w", encoding="utf-8") as f:
        json.dump(marker, f, indent=1, sort_keys=True)
        f.write("\n")

    if os.path.lexists(dest):
        stale = dest + ".stale"
        remove_tree(stale)
        os.rename(dest, stale)
        os.rename(partial, dest)
        remove_tree(stale)
    else:
        os.rename(partial, dest)
    say("built %d entries in %.1f s (digest %s)"
        % (counts["entries_below_root"], elapsed, digest[:12]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
