#!/usr/bin/env bash
# Entry point of `make bench`: the scan benchmark, then every other benchmark folder that
# brings its own run.sh (bench/dupes/run.sh, for instance).  Arguments go to the scan benchmark.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

bash "$here/run_scan.sh" "$@"

for script in "$here"/*/run.sh; do
  [[ -f $script ]] || continue
  echo
  echo "=== $(basename "$(dirname "$script")") ==="
  bash "$script"
done
