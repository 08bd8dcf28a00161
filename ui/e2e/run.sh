#!/usr/bin/env bash
# End-to-end tests against a built program: the browser suite (Chromium driving
# `dorvane --serve` on a fixture tree) and, when the program has a window, the Xvfb window test.
# A Windows build (dorvane.exe) runs under Wine: the journey and the server's guards, the files
# that hold for either system's paths (the Windows window is a browser's, not the program's).
# Usage: run.sh DORVANE_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "$1")
cd "$here/.."
if [[ $bin == *.exe ]]; then
  DORVANE_BIN=$bin npx vitest run --config vitest.e2e.config.ts e2e/journey.e2e.ts e2e/guards.e2e.ts
  exit
fi
DORVANE_BIN=$bin npx vitest run --config vitest.e2e.config.ts
bash "$here/window.sh" "$bin" "$here/../../artifacts"
