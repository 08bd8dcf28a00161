#!/usr/bin/env bash
# Scan benchmark: `dorvane --scan` against the reference walker (bench/refwalk.c), gdu, ncdu
# and du, on the generated tree (bench/gen_tree.py) and on /usr.
#
# Per tree: every command timed in interleaved rounds (bench/interleave.py: each round runs
# each command once, after a warm-up round, so a change in the machine's load weighs on all of
# them alike; all at niceness -10 where that is allowed), then one run of each tool
# under /usr/bin/time for its peak resident memory, then the cold-cache run: every command,
# the reference walker at several thread counts, with the page cache dropped before each run
# (root only; skipped with a message elsewhere). Last, dorvane's peak memory on a tree with
# realistic name lengths. Results go to build/bench/results/.
#
#   bench/run_scan.sh [options] [PATH...]     (default PATHs: the generated tree and /usr)
#
#   --dorvane BIN   program under test        (env DORVANE; default build/release/dorvane,
#                                              else build/release/host/dorvane)
#   --tree DIR      generated tree location   (env BENCH_TREE; default bench/data/tree)
#   --scale F       generate a scaled tree    (env BENCH_SCALE; default 1 = about 1M entries)
#   --runs N        timed runs per command    (env BENCH_RUNS; default 5)
#   --warmup N      warm-up runs per command  (env BENCH_WARMUP; default 1)
#   --results DIR   where the JSON goes       (env BENCH_RESULTS; default build/bench/results)
#   --cold-runs N   cold runs per command     (env BENCH_COLD_RUNS; default 3; 0 skips them)
#   --nice K        niceness of every timed run (env BENCH_NICE; default -10; needs root,
#                                              elsewhere the runs keep the usual priority)
#   --names-tree DIR  realistic-names tree    (env BENCH_NAMES_TREE; default
#                                              bench/data/tree-names; "none" skips it)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dorvane=${DORVANE:-}
tree=${BENCH_TREE:-$repo/bench/data/tree}
scale=${BENCH_SCALE:-1}
runs=${BENCH_RUNS:-5}
warmup=${BENCH_WARMUP:-1}
results=${BENCH_RESULTS:-$repo/build/bench/results}
cold_runs=${BENCH_COLD_RUNS:-3}
niceness=${BENCH_NICE:--10}
names_tree=${BENCH_NAMES_TREE:-$repo/bench/data/tree-names}
paths=()

usage() { sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; }

while (($#)); do
  case $1 in
    --dorvane) dorvane=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --cold-runs) cold_runs=$2; shift 2 ;;
    --nice) niceness=$2; shift 2 ;;
    --names-tree) names_tree=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    --) shift; paths+=("$@"); break ;;
    -*) echo "run_scan: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) paths+=("$1"); shift ;;
  esac
done

tree=$(realpath -m -- "$tree")
((${#paths[@]})) || paths=("$tree" /usr)

say() { printf '%s\n' "$*" >&2; }

# --- tools -----------------------------------------------------------------------------------
need=(gdu ncdu du find python3 "${CC:-cc}")
missing() {
  local t
  for t in "${need[@]}"; do command -v "$t" > /dev/null || return 0; done
  [[ -x /usr/bin/time ]] || return 0
  return 1
}
if missing; then
  say "run_scan: a tool is missing; running scripts/setup.sh"
  bash "$repo/scripts/setup.sh"
  if missing; then
    say "run_scan: still missing one of: ${need[*]} /usr/bin/time"
    exit 1
  fi
fi

# --- reference walker ------------------------------------------------------------------------
refwalk=$repo/build/bench/refwalk
if [[ ! -x $refwalk || $repo/bench/refwalk.c -nt $refwalk ]]; then
  mkdir -p "$(dirname "$refwalk")"
  "${CC:-cc}" -O2 -pthread -Wall -Wextra -o "$refwalk" "$repo/bench/refwalk.c"
fi

# --- program under test ----------------------------------------------------------------------
if [[ -z $dorvane ]]; then
  dorvane=$repo/build/release/dorvane
  [[ -x $dorvane || ! -x $repo/build/release/host/dorvane ]] || dorvane=$repo/build/release/host/dorvane
fi
have_dorvane=1
if [[ ! -x $dorvane ]]; then
  have_dorvane=0
  dorvane_missing="dorvane: $dorvane does not exist (build it with 'make release' or pass --dorvane BIN); its column is skipped"
  say "run_scan: $dorvane_missing"
fi

# --- generated tree --------------------------------------------------------------------------
for p in "${paths[@]}"; do
  if [[ $(realpath -m -- "$p") == "$tree" ]]; then
    python3 "$repo/bench/gen_tree.py" --scale "$scale" "$tree"
  fi
done

mkdir -p "$results"

# Entry count as `find PATH | wc -l` (one line per name, PATH itself included), counted with
# -printf so that a name holding a newline still counts once.  For the generated tree it is
# cached under the tree's parameter hash; other paths are counted once per run.
count_entries() {
  local p=$1 key=""
  if [[ $p == "$tree" && -f $tree/.dorvane-bench-tree.json ]]; then
    key=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["params_hash"])' \
      "$tree/.dorvane-bench-tree.json")
  fi
  local cache=$results/entries-$key
  if [[ -n $key && -s $cache ]]; then
    cat "$cache"
    return
  fi
  local n
  n=$(find "$p" -printf . | wc -c)
  [[ -z $key ]] || echo "$n" > "$cache"
  echo "$n"
}

# The command line of each tool; sets the array argv.
tool_argv() {
  case $1 in
    dorvane) argv=("$dorvane" --scan "$2") ;;
    refwalk) argv=("$refwalk" -t 2 "$2") ;;
    refwalk-t*) argv=("$refwalk" -t "${1#refwalk-t}" "$2") ;;
    gdu) argv=(gdu -n -p -c "$2") ;;
    ncdu) argv=(ncdu -0 -o /dev/null "$2") ;;
    du) argv=(du -s "$2") ;;
  esac
}

# Percentage of CPU time in use over one second, from /proc/stat; others' load skews timings.
cpu_busy() {
  local a b
  read -r -a a < /proc/stat
  sleep 1
  read -r -a b < /proc/stat
  local total=0 idle i
  for i in 1 2 3 4 5 6 7 8; do total=$((total + b[i] - a[i])); done
  idle=$((b[4] - a[4] + b[5] - a[5]))
  echo $((total > 0 ? 100 * (total - idle) / total : 0))
}

slug() { local s=${1#/}; s=${s//\//_}; echo "${s:-root}"; }

# --- cold cache ------------------------------------------------------------------------------
# Before each cold run every dirty page is written and the page, dentry and inode caches are
# dropped, as after a reboot. Only root may; elsewhere the cold run is skipped with a message.
cold_threads=(2 4 8 16 32)
dropper=$results/drop-caches.sh
mkdir -p "$results"
printf '#!/bin/sh\nsync && echo 3 > /proc/sys/vm/drop_caches\n' > "$dropper"
cold_why=""
if ((cold_runs <= 0)); then
  cold_why="--cold-runs is 0"
elif ! sh "$dropper" 2> /dev/null; then
  cold_why="cannot drop the page cache here (needs root: sync; echo 3 > /proc/sys/vm/drop_caches)"
fi

# The cold run of every command on one tree: dorvane, the reference walker at each thread
# count, gdu, ncdu and du, medians compared with the walker's best thread count.
cold_run() {
  local p=$1 name=$2 n t
  out ""
  out "--- $p, cold cache ($cold_runs runs each, page cache dropped before every run) ---"
  if [[ -n $cold_why ]]; then
    out "cold run skipped: $cold_why"
    return
  fi
  local tools=()
  ((have_dorvane)) && tools+=(dorvane)
  for t in "${cold_threads[@]}"; do tools+=("refwalk-t$t"); done
  tools+=(gdu ncdu du)
  local cold_json=$results/scan-$name.cold.json
  local hf=(python3 "$repo/bench/interleave.py" --runs "$cold_runs" --prepare "sh $dropper"
    --nice "$niceness" --export-json "$cold_json")
  for n in "${tools[@]}"; do
    tool_argv "$n" "$p"
    hf+=("$n=$(printf '%q ' "${argv[@]}")")
  done
  "${hf[@]}"
  python3 - "$cold_json" << 'EOF' | tee -a "$summary"
import json, sys

times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
walkers = {k: v for k, v in times.items() if k.startswith("refwalk-t")}
best = min(walkers, key=lambda k: walkers[k]["median"])
print("\n%-12s %9s %8s %8s  %8s %8s" % ("tool", "median s", "min s", "cpu s", "/best", "/t2"))
for tool, t in times.items():
    print("%-12s %9.3f %8.3f %8.3f  %7.2fx %7.2fx" % (
        tool, t["median"], t["min"], t["user"] + t["system"],
        t["median"] / walkers[best]["median"], t["median"] / times["refwalk-t2"]["median"]))
print("(refwalk-tN: the reference walker with N threads; best: %s)" % best)
print()
if "dorvane" in times:
    r = times["dorvane"]["median"] / walkers[best]["median"]
    print("target: cold dorvane wall <= 1.10x best refwalk (%s) ... %.2fx  %s"
          % (best, r, "met" if r <= 1.10 else "NOT MET"))
else:
    print("target: cold dorvane wall <= 1.10x best refwalk ... dorvane not run")
EOF
}

summary=$results/scan-summary.txt
: > "$summary"
out() { printf '%s\n' "$*" | tee -a "$summary"; }

for p in "${paths[@]}"; do
  p=$(realpath -- "$p")
  if [[ ! -d $p ]]; then
    say "run_scan: $p is not a folder; skipped"
    continue
  fi
  name=$(slug "$p")
  json=$results/scan-$name.json
  entries=$(count_entries "$p")

  names=()
  ((have_dorvane)) && names+=(dorvane)
  names+=(refwalk gdu ncdu du)

  out ""
  out "=== $p: $entries entries (find | wc -l) ==="
  ((have_dorvane)) || out "$dorvane_missing"
  busy=$(cpu_busy)
  if ((busy > 10)); then
    out "WARNING: the CPUs were ${busy}% busy just before this run; wall times will be inflated"
  fi
  hf=(python3 "$repo/bench/interleave.py" --warmup "$warmup" --runs "$runs" --nice "$niceness"
    --export-json "$json")
  for n in "${names[@]}"; do
    tool_argv "$n" "$p"
    # The command text is split like a shell's words: quote each word.
    hf+=("$n=$(printf '%q ' "${argv[@]}")")
  done
  "${hf[@]}"

  # Peak memory, right after the timed runs while the cache is still warm.
  declare -A peak=() output=()
  for n in "${names[@]}"; do
    tool_argv "$n" "$p"
    memfile=$(mktemp)
    if ! output[$n]=$(/usr/bin/time -f %M -o "$memfile" "${argv[@]}" 2> /dev/null); then
      say "run_scan: $n failed on $p"
    fi
    peak[$n]=$(tail -n 1 "$memfile")
    rm -f "$memfile"
  done
  memjson=$results/scan-$name.memory.json
  {
    printf '{"path": "%s", "entries": %s, "peak_kib": {' "$p" "$entries"
    sep=""
    for n in "${names[@]}"; do printf '%s"%s": %s' "$sep" "$n" "${peak[$n]}"; sep=", "; done
    printf '}}\n'
  } > "$memjson"

  is_generated=0
  [[ $p == "$tree" ]] && is_generated=1
  python3 - "$json" "$memjson" "$is_generated" << 'EOF' | tee -a "$summary"
import json, sys

times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
mem = json.load(open(sys.argv[2]))
generated = sys.argv[3] == "1"
entries = mem["entries"]
peaks = mem["peak_kib"]

def ratio(a, b):
    return "%.2fx" % (times[a]["mean"] / times[b]["mean"]) if a in times and b in times else "-"

print("\n%-8s %8s %7s %8s %7s  %8s %6s %6s  %10s %8s" % (
    "tool", "mean s", "+-sd", "min s", "cpu s", "/refwalk", "/gdu", "/ncdu", "peak KiB", "B/entry"))
for tool in ("dorvane", "refwalk", "gdu", "ncdu", "du"):
    if tool not in times:
        print("%-8s (not run)" % tool)
        continue
    t = times[tool]
    kib = int(peaks[tool])
    print("%-8s %8.3f %7.3f %8.3f %7.3f  %8s %6s %6s  %10d %8.1f" % (
        tool, t["mean"], t["stddev"] or 0.0, t["min"], t["user"] + t["system"],
        ratio(tool, "refwalk"), ratio(tool, "gdu"), ratio(tool, "ncdu"), kib,
        kib * 1024 / entries))
print("(refwalk: 2 threads; cpu s: user + system time per run; ncdu -o streams its export and"
      " keeps no tree, so its memory is not comparable)")

print()
if "dorvane" in times:
    r = times["dorvane"]["mean"] / times["refwalk"]["mean"]
    print("target: warm dorvane wall <= 1.10x refwalk -t 2 ... %.2fx  %s"
          % (r, "met" if r <= 1.10 else "NOT MET"))
    if generated:
        b = int(peaks["dorvane"]) * 1024 / entries
        print("target: dorvane peak <= 56 B/entry (generated) .... %.1f B  %s"
              % (b, "met" if b <= 56 else "NOT MET"))
else:
    print("target: warm dorvane wall <= 1.10x refwalk -t 2 ... dorvane not run")
    if generated:
        print("target: dorvane peak <= 56 B/entry (generated) .... dorvane not run")
EOF

  # What each tool counted, to catch a fast result that skipped part of the tree.
  out ""
  out "refwalk: $(tr '\n' ' ' <<< "${output[refwalk]}")(expected entries $((entries - 1)))"
  if ((have_dorvane)); then
    items=$(sed -n 's/^ *items *\([0-9]*\).*/\1/p' <<< "${output[dorvane]}" | head -n 1)
    size=$(sed -n 's/^ *size .*(\([0-9]*\) bytes).*/\1/p' <<< "${output[dorvane]}" | head -n 1)
    out "dorvane: items ${items:-?} size ${size:-?} bytes"
  fi
  out "du -s: $(cut -f1 <<< "${output[du]}") KiB on disk"
  refentries=$(sed -n 's/^entries //p' <<< "${output[refwalk]}")
  if [[ $refentries != $((entries - 1)) ]]; then
    out "WARNING: refwalk counted $refentries entries below $p, find counted $((entries - 1))"
  fi
  out "timings (JSON): $json"
  unset peak output
  cold_run "$p" "$name"
done

# --- memory with realistic name lengths ------------------------------------------------------
# The generated tree's names are short (about 13 bytes); a home folder's average about 20, and
# every name is kept. dorvane's peak resident memory on such a tree, median of three runs.
if [[ $names_tree != none ]] && ((have_dorvane)); then
  python3 "$repo/bench/gen_tree.py" --realistic-names --scale "$scale" "$names_tree"
  names_entries=$(python3 -c 'import json, sys
print(json.load(open(sys.argv[1]))["counts"]["entries_below_root"] + 1)' \
    "$names_tree/.dorvane-bench-tree.json")
  peaks=()
  for _ in 1 2 3; do
    memfile=$(mktemp)
    /usr/bin/time -f %M -o "$memfile" "$dorvane" --scan "$names_tree" > /dev/null 2>&1 ||
      say "run_scan: dorvane failed on $names_tree"
    peaks+=("$(tail -n 1 "$memfile")")
    rm -f "$memfile"
  done
  out ""
  out "=== $names_tree: $names_entries entries, names about 20 bytes ==="
  python3 - "$names_entries" "${peaks[@]}" << 'EOF' | tee -a "$summary"
import statistics, sys

entries = int(sys.argv[1])
kib = statistics.median(int(k) for k in sys.argv[2:])
b = kib * 1024 / entries
print("dorvane peak KiB per run: %s; median %d KiB" % (" ".join(sys.argv[2:]), kib))
print("target: dorvane peak <= 56 B/entry (realistic names) ... %.1f B  %s"
      % (b, "met" if b <= 56 else "NOT MET"))
EOF
fi
say ""
say "run_scan: summary in $summary"
