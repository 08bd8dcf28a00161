#!/usr/bin/env bash
# Page benchmark: how long the page takes to draw a large folder in each view, in headless
# Chromium against `dorvane --serve`. A temporary fixture holds one folder of 20,000 files and
# one of 100,000 (sparse, varied sizes); each is scanned through the header, then every view is
# timed from the click on its tab to the frame that shows it (median of RUNS runs).
#
# Required figures, against TARGET_MS (300): treemap and sunburst on 20,000 children, the report
# on 100,000; the other pairs are printed for information. Then the clean-up panel on a folder
# that yields 100,000 candidates: the page's share of opening it (from the answer's text to the
# frame, within 1 s) and a tick (from the click to the new total, within 16 ms). A slow figure
# is reported as FAIL but does not fail the script; only a real error does (no binary, no
# browser, a timeout, a view that did not draw what it should).
#
# Then the charts' figures (charts_bench.mjs): a click on a folder's rectangle to the frame with
# its 20,000 and 100,000 children, one pointer move over 20,000 rectangles, and, on CHARTS_TREE
# (default /usr), the host's table of types, three treemap levels and three sunburst rings of its
# largest folder.
#
# When the report's scroll has long tasks, trace_report.mjs (run by hand against a server, see its
# head) records a Chromium trace of the same scroll and says what each long task spent its time on.
#
# Environment: CHARTS_ONLY (non-empty: the charts' figures alone), DORVANE_BIN (default
# build/release/host/dorvane), CHROMIUM (default
# /usr/bin/chromium), RUNS (default 5), TARGET_MS (default 300), ONLY (a comma list of tab texts
# to time only those views; "Cleanup" for the clean-up panel).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=$(realpath -m "${DORVANE_BIN:-$repo/build/release/host/dorvane}")
export CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
export RUNS=${RUNS:-5}
export TARGET_MS=${TARGET_MS:-300}
export ONLY=${ONLY:-}
export CHARTS_TREE=${CHARTS_TREE:-/usr}

[[ -x $bin ]] || { echo "page: $bin is missing (build first: make release)" >&2; exit 1; }
[[ -x $CHROMIUM ]] || { echo "page: no Chromium at $CHROMIUM (run scripts/setup.sh)" >&2; exit 1; }
command -v node > /dev/null || { echo "page: node is missing (run scripts/setup.sh)" >&2; exit 1; }
[[ -d $repo/ui/node_modules/playwright-core ]] ||
    { echo "page: ui/node_modules/playwright-core is missing (cd ui && npm ci)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-page-bench.XXXXXX")
server_pid=
cleanup() {
    if [[ -n $server_pid ]] && kill -0 "$server_pid" 2> /dev/null; then
        kill "$server_pid" 2> /dev/null || true
        wait "$server_pid" 2> /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "making the fixture in $work"
python3 "$here/make_fixture.py" "$work/tree"

# The server's trash and settings stay inside the fixture; it never opens a window.
mkdir -p "$work/data"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$work/data" \
    "$bin" --serve --port 0 > "$work/server.out" 2> "$work/server.err" &
server_pid=$!

address=
for _ in $(seq 200); do
    address=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/#token=[0-9a-f]{64}' "$work/server.out" | head -n1 || true)
    [[ -n $address ]] && break
    kill -0 "$server_pid" 2> /dev/null || break
    sleep 0.1
done
if [[ -z $address ]]; then
    echo "page: dorvane --serve printed no address" >&2
    cat "$work/server.out" "$work/server.err" >&2
    exit 1
fi

if [[ -z ${CHARTS_ONLY:-} ]]; then
    node "$here/page_bench.mjs" "$address" "$work/tree/files-20000" "$work/tree/files-100000" "$work/tree/cleanup-100000"
    echo
fi
node "$here/charts_bench.mjs" "$address" "$work/tree" "${CHARTS_TREE:-/usr}"
