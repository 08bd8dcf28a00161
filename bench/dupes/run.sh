#!/usr/bin/env bash
# Duplicate-finder benchmark, warm cache: our candidate listing against jdupes, rmlint and
# fdupes on the generated duplicates tree (one hyperfine run for all four), a check that each
# tool finds exactly the generator's duplicate sets, peak memory of each, and single-thread
# hashing of a cached 1 GiB file against b3sum.
#
# Environment: DORVANE_BUILD (default build/release) holds host/dorvane and
# cleanup/dorvane-b3; DORVANE_CANDIDATES overrides the candidate command (a command line that
# takes the tree's path and prints the JSON candidate list), RUNS the timed runs per tool.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(realpath -m "${DORVANE_BUILD:-$repo/build/release}")
candidates=${DORVANE_CANDIDATES:-$build/host/dorvane --candidates}
hasher=$build/cleanup/dorvane-b3
runs=${RUNS:-5}
data=$repo/bench/data
root=$data/dupes
truth=$root.truth.json
out=$data/dupes-results
mkdir -p "$out"

for tool in "${candidates%% *}" "$hasher"; do
    [[ -x $tool ]] || { echo "missing $tool: build first (make release)" >&2; exit 1; }
done
for tool in jdupes rmlint fdupes hyperfine b3sum /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done

python3 "$here/gen_dupes.py" "$root"
warm() { find "$@" -type f -print0 | xargs -0 cat > /dev/null; }
warm "$root"
echo "load average before timing: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# The same command lines are checked, timed and measured.
declare -A cmd=(
    [dorvane]="$candidates $root --json"
    [jdupes]="jdupes -r -q $root"
    [rmlint]="rmlint $root -o json:$out/rmlint.json"
    [fdupes]="fdupes -r -q $root"
)
declare -A format=([dorvane]=dorvane [jdupes]=blocks [rmlint]=rmlint [fdupes]=blocks)
order=(dorvane jdupes rmlint fdupes)

echo "== correctness (duplicate sets against the generator's truth)"
status=0
for t in "${order[@]}"; do
    (cd "$out" && ${cmd[$t]} > "$out/$t.out")
    result=$out/$t.out
    [[ $t == rmlint ]] && result=$out/rmlint.json
    printf '%-8s ' "$t"
    python3 "$here/check_sets.py" "$truth" "$root" "${format[$t]}" "$result" || status=1
done

echo "== wall time, warm cache, one hyperfine run ($runs runs each)"
args=()
for t in "${order[@]}"; do args+=(-n "$t" "${cmd[$t]}"); done
(cd "$out" && hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/hyperfine.json" "${args[@]}")

echo "== peak memory (maximum resident set, KiB)"
declare -A peak
for t in "${order[@]}"; do
    peak[$t]=$( (cd "$out" && /usr/bin/time -f %M ${cmd[$t]} 2>&1 > /dev/null) | tail -1)
done

# Peak memory must not follow the largest file: the same listing on two identical 1 GiB files.
big=$data/hash-1g.bin
if [[ ! -f $big ]]; then
    python3 - "$big" <<'PY'
import hashlib, sys
with open(sys.argv[1], "wb") as f:
    for i in range(128):
        f.write(hashlib.shake_128(f"hash-1g:{i}".encode()).digest(8 << 20))
PY
fi
pair=$data/big-pair
if [[ ! -f $pair/b.bin ]]; then
    mkdir -p "$pair"
    cp "$big" "$pair/a.bin"
    cp "$big" "$pair/b.bin"
fi
warm "$pair" "$big"
peak_pair=$( (/usr/bin/time -f %M $candidates "$pair" --json 2>&1 > /dev/null) | tail -1)

python3 - "$out/hyperfine.json" "${peak[dorvane]}" "${peak[jdupes]}" "${peak[rmlint]}" \
    "${peak[fdupes]}" "$peak_pair" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
peaks = dict(zip(["dorvane", "jdupes", "rmlint", "fdupes"], sys.argv[2:6]))
base = results["jdupes"]["mean"]
# CPU seconds (user + system) show the work done; on a machine shared with other jobs the
# wall time of a parallel tool says less than on idle cores.
print(f"{'tool':8} {'mean s':>8} {'± s':>7} {'min s':>7} {'vs jdupes':>10} {'CPU s':>7} "
      f"{'peak KiB':>10}")
for name in ["dorvane", "jdupes", "rmlint", "fdupes"]:
    r = results[name]
    print(f"{name:8} {r['mean']:8.3f} {r['stddev']:7.3f} {r['min']:7.3f} "
          f"{r['mean'] / base:9.2f}x {r['user'] + r['system']:7.3f} {peaks[name]:>10}")
ratio = results["dorvane"]["mean"] / base
print(f"target wall <= 0.6x jdupes: {ratio:.2f}x -> {'met' if ratio <= 0.6 else 'NOT met'}")
print(f"peak memory, two identical 1 GiB files: {sys.argv[6]} KiB "
      f"(the 20,000-file tree: {peaks['dorvane']} KiB)")
PY

echo "== hashing a cached 1 GiB file on one thread"
hyperfine -N --warmup 2 --runs 10 --export-json "$out/hash.json" \
    -n dorvane-b3 "$hasher $big" -n b3sum "b3sum --no-mmap --num-threads 1 $big"
[[ $("$hasher" "$big" | cut -d' ' -f1) == $(b3sum --no-mmap "$big" | cut -d' ' -f1) ]] ||
    { echo "digests differ from b3sum" >&2; status=1; }
python3 - "$out/hash.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
ratio = r["dorvane-b3"] / r["b3sum"]
print(f"dorvane-b3 {r['dorvane-b3']:.3f} s, b3sum {r['b3sum']:.3f} s: {ratio:.2f}x "
      f"-> target <= 1.1x {'met' if ratio <= 1.1 else 'NOT met'}")
PY
exit $status
