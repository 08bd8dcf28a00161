#!/usr/bin/env bash
# Micro-benchmarks of the command layer: a 100,000-child answer and the status poll mid-scan.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin="${DORVANE_BUILD:-$here/../../build/release}/bench/commands_bench"
if [[ ! -x $bin ]]; then
  echo "micro: $bin is missing (build with make release)" >&2
  exit 1
fi
"$bin" --benchmark_counters_tabular=true
