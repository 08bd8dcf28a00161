#!/usr/bin/env bash
# Builds the page into OUT_DIR (type check, then bundle). Called by the C++ build.
# Usage: build_page.sh UI_DIR OUT_DIR NPM [PLATFORM]
# PLATFORM (linux or windows, default linux) is the system the page is built for.
set -euo pipefail
ui=$1 out=$2 npm=$3
export VITE_DORVANE_PLATFORM=${4:-linux}
if [[ ! -d "$ui/node_modules" ]]; then
  echo "build_page: $ui/node_modules is missing; run scripts/setup.sh (it runs npm ci)" >&2
  exit 1
fi
cd "$ui"
"$npm" run --silent build -- --outDir "$out" --emptyOutDir --logLevel warn
