#!/usr/bin/env python3
"""Times several commands in interleaved rounds and writes hyperfine's JSON shape.

    interleave.py --runs N [--warmup W] [--prepare CMD] [--nice K] --export-json FILE \
                  NAME=COMMAND [NAME=COMMAND ...]

Each round runs every command once, in order, so a change in the machine's load over the run
(another job starting, the disk's cache filling) weighs on every command alike rather than on
whichever ran during it, as when each command's runs come one after another. --prepare runs
before every timed and warm-up run (e.g. dropping the page cache); --nice K runs the commands
at that niceness when it may be set (a negative one needs root; otherwise they run as they are
and a note says so), all at the same one, so other jobs on the machine take less from them.

Per command the JSON holds mean, stddev, median, min, max, user and system (mean CPU seconds
per run, the command's and its children's) and every time, as hyperfine does.
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import time


def run(argv, prefix):
    """Runs argv with its output discarded; answers (wall s, user s, system s)."""
    start = time.perf_counter()
    proc = subprocess.Popen(prefix + argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("interleave: %s exited with %d" % (shlex.join(argv), proc.returncode))
    return wall, usage.ru_utime, usage.ru_stime


def nice_prefix(k):
    if k is None:
        return []
    try:
        # The same call nice(1) makes, tried on a throwaway child: only then is the prefix used.
        done = subprocess.run(["nice", "-n", str(k), "true"], capture_output=True, text=True)
    except OSError:
        return []
    if done.returncode != 0 or done.stderr:
        print("interleave: niceness %d not allowed here; running at the usual priority" % k,
              file=sys.stderr)
        return []
    return ["nice", "-n", str(k)]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runs", type=int, required=True)
    p.add_argument("--warmup", type=int, default=0)
    p.add_argument("--prepare")
    p.add_argument("--nice", type=int)
    p.add_argument("--export-json", required=True)
    p.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    a = p.parse_args()
    if a.runs < 1:
        sys.exit("interleave: --runs must be at least 1")

    commands = []
    for c in a.commands:
        name, sep, text = c.partition("=")
        if not sep or not name or not text:
            sys.exit("interleave: expected NAME=COMMAND, got %r" % c)
        commands.append((name, shlex.split(text)))
    prefix = nice_prefix(a.nice)
    prepare = shlex.split(a.prepare) if a.prepare else None

    def once(argv):
        if prepare:
            subprocess.run(prepare, check=True)
        return run(argv, prefix)

    for _ in range(a.warmup):
        for _, argv in commands:
            once(argv)
    measured = {name: [] for name, _ in commands}
    for k in range(a.runs):
        for name, argv in commands:
            measured[name].append(once(argv))
        print("interleave: round %d of %d done" % (k + 1, a.runs), file=sys.stderr)

    results = []
    for name, argv in commands:
        walls = [m[0] for m in measured[name]]
        results.append({
            "command": name,
            "argv": argv,
            "mean": statistics.mean(walls),
            "stddev": statistics.stdev(walls) if len(walls) > 1 else None,
            "median": statistics.median(walls),
            "min": min(walls),
            "max": max(walls),
            "user": statistics.mean(m[1] for m in measured[name]),
            "system": statistics.mean(m[2] for m in measured[name]),
            "times": walls,
        })
        print("%-12s median %8.3f s  min %8.3f s  cpu %8.3f s" % (
            name, results[-1]["median"], results[-1]["min"],
            results[-1]["user"] + results[-1]["system"]), file=sys.stderr)
    with open(a.export_json, "w") as f:
        json.dump({"results": results, "nice": prefix[2] if prefix else None}, f, indent=1)


if __name__ == "__main__":
    main()
