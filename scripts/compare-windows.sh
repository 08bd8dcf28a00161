#!/usr/bin/env bash
# Checks that the Windows program (under Wine) answers what the Linux program answers:
#   --scan FIXTURE --json        the same totals, item counts and names
#   --candidates FIXTURE --json  the same candidates (paths taken relative to the fixture)
#   --call NAME ARGS             byte for byte the same answer, error text and exit status
#
#   scripts/compare-windows.sh LINUX-DORVANE WINDOWS-DORVANE.EXE
#
# Run it inside a Wine session (scripts/wine-env.sh with ...). Folders' own allocation is the one
# known difference: the Linux build counts a folder's blocks, the Windows listing gives folders
# none, so allocation is compared for files only.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
linux=$1 windows=$2
wine() { bash "$repo/scripts/wine-env.sh" run "$windows" "$@" </dev/null; }

work=$(mktemp -d "$repo/build/compare-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
fix=$work/fixture
mkdir -p "$fix/docs/deep/er" "$fix/Temp" "$fix/media" "$fix/Cache"
printf 'hello' >"$fix/top.txt"
printf 'a%.0s' $(seq 1 5000) >"$fix/docs/a.txt"
head -c 100000 /dev/zero >"$fix/docs/deep/er/zeros.bin"
head -c 70000 /dev/urandom >"$fix/media/one.bin"
cp "$fix/media/one.bin" "$fix/docs/copy.bin"
printf 'x' >"$fix/Temp/t1.tmp"
printf 'yy' >"$fix/Cache/c1"
printf 'café' >"$fix/media/naïve – ünïcode.txt"
: >"$fix/empty"
winfix="Z:$(echo "$fix" | tr / '\\')"

failed=0
# compare WHAT LINUX-OUT WINDOWS-OUT: the Python normaliser gets both answers.
compare() {
  local what=$1
  if python3 - "$what" "$fix" "$winfix" "$2" "$3" <<'PY'; then echo "same: $what"; else failed=1; fi
import json, sys
what, fix, winfix, lin, win = sys.argv[1:]

def norm(value, root, sep):
    if isinstance(value, dict):
        out = {k: norm(v, root, sep) for k, v in value.items()}
        if out.get("node_type") == "Directory":
            out.pop("allocated", None)
        return out
    if isinstance(value, list):
        return [norm(v, root, sep) for v in value]
    if isinstance(value, str) and root in value:
        # A path, or a text that names one: the fixture's place and the separators aside.
        return value.replace(root, "<root>").replace(sep, "/")
    return value

a = norm(json.loads(lin), fix, "/")
b = norm(json.loads(win.replace("\r\n", "\n")), winfix, "\\")
if what.startswith("candidates"):
    key = lambda c: (c["category"], c["path"])
    a, b = sorted(a, key=key), sorted(b, key=key)
if a != b:
    print(f"DIFFERENT: {what}\n  linux:   {json.dumps(a, sort_keys=True)}\n  windows: {json.dumps(b, sort_keys=True)}")
    sys.exit(1)
PY
}

compare "scan totals" "$("$linux" --scan "$fix" --json)" "$(wine --scan "$winfix" --json)"
compare "candidates" "$("$linux" --candidates "$fix" --json)" "$(wine --candidates "$winfix" --json)"

# Command answers that hold no path: compared byte for byte, with the exit status.
calls=(
  'scan_status|{}' 'get_root_info|{}' 'get_node_children|{"path":"x"}'
  'dry_run_cleanup|{"paths":[]}' 'get_detect_progress|{}' 'cleanup_selected|{"paths":[]}'
  'get_type_stats|{}' 'start_scan|[1,2,3]' 'start_scan|{"options":{"root":"","exclude_patterns":[]}}'
  'get_identities|{"paths":["a"]}' 'compare_scan|{}' 'open_in_file_manager|{"path":"x"}'
  'rescan_folder|{"path":"x"}' 'detect_cleanup_candidates|{}' 'cancel_detect|{}'
  'cancel_scan|{}' 'export_scan|{}' 'nope|{}' 'start_scan|5' 'scan_status|not json'
)
for call in "${calls[@]}"; do
  name=${call%%|*} args=${call#*|}
  lin=$("$linux" --call "$name" "$args" 2>&1; echo "exit $?")
  win=$(wine --call "$name" "$args" 2>&1 | tr -d '\r'; echo "exit ${PIPESTATUS[0]}")
  if [[ "$lin" == "$win" ]]; then
    echo "same: --call $name $args"
  else
    echo "DIFFERENT: --call $name $args"
    echo "  linux:   $lin"
    echo "  windows: $win"
    failed=1
  fi
done
exit "$failed"
