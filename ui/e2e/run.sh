#!/usr/bin/env bash
# End-to-end tests against a built program: the browser suite (Chromium driving
# `dorvane --serve` on a fixture tree) and, when the program has a window, the Xvfb window test.
# Usage: run.sh DORVANE_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "$1")
cd "$here/.."
DORVANE_BIN=$bin npx vitest run --config vitest.e2e.config.ts
bash "$here/window.sh" "$bin" "$here/../../artifacts"
