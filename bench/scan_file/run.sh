#!/usr/bin/env bash
# Export, import and compare on the generated million-entry tree (bench/gen_tree.py), warm cache.
#
# One hyperfine run times four command lines; the figures asked for are differences of them:
#   export  = `--scan T --export -` minus `--scan T --json` (the same scan, then the export)
#   import  = `--import E --json` (the report it prints is two folder levels: negligible)
#   compare = `--compare E E2` minus the import of E and of E2 (E2: every size changed, so no
#             subtree is skipped as unchanged)
# Then the peak resident memory of the import against that of the scan (/usr/bin/time %M).
#
# Environment: DORVANE_BUILD (default build/release) holds host/dorvane; RUNS the timed runs;
# BENCH_TREE where the generated tree lives (default bench/data/tree; a folder outside the
# repository keeps a worktree small) and BENCH_OUT where the exports and results go. The figures
# are medians of the runs, printed with the load average (a loaded machine slows every figure).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(realpath -m "${DORVANE_BUILD:-$repo/build/release}")
dorvane=$build/host/dorvane
runs=${RUNS:-5}
tree=${BENCH_TREE:-$repo/bench/data/tree}
out=${BENCH_OUT:-$repo/bench/data/scan-file-results}
mkdir -p "$out"

[[ -x $dorvane ]] || { echo "missing $dorvane: build first (make release)" >&2; exit 1; }
for tool in hyperfine /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done
python3 "$repo/bench/gen_tree.py" "$tree"

export_file=$out/tree.json
changed=$out/tree-changed.json
"$dorvane" --scan "$tree" --export "$export_file"
sed 's/"asize":\([0-9]*\)/"asize":1\1/' "$export_file" > "$changed"
echo "export: $(stat -c %s "$export_file") bytes; load average $(cut -d' ' -f1-3 /proc/loadavg)"

hyperfine --warmup 1 --runs "$runs" -N --export-json "$out/hyperfine.json" \
    -n scan "$dorvane --scan $tree --json" \
    -n scan+export "$dorvane --scan $tree --export -" \
    -n import "$dorvane --import $export_file --json" \
    -n import-changed "$dorvane --import $changed --json" \
    -n compare "$dorvane --compare $export_file $changed" > /dev/null

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
scan_kib=$(peak "$dorvane" --scan "$tree" --json)
import_kib=$(peak "$dorvane" --import "$export_file" --json)

python3 - "$out/hyperfine.json" "$scan_kib" "$import_kib" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
scan_kib, import_kib = int(sys.argv[2]), int(sys.argv[3])
export = r["scan+export"] - r["scan"]
compare = r["compare"] - r["import"] - r["import-changed"]
def row(name, value, target):
    print(f"  {name:<8} {value:6.3f} s   (target <= {target} s)  {'ok' if value <= target else 'MISSED'}")
print("scan file benchmark (median of runs; load average "
      + " ".join(open("/proc/loadavg").read().split()[:3]) + "):")
print(f"  scan     {r['scan']:6.3f} s   (reference)")
row("export", export, 2.0)
row("import", r["import"], 2.0)
row("compare", compare, 1.0)
ratio = import_kib / scan_kib
print(f"  peak memory: scan {scan_kib} KiB, import {import_kib} KiB, ratio {ratio:.2f} "
      f"(target <= 1.2)  {'ok' if ratio <= 1.2 else 'MISSED'}")
PY
