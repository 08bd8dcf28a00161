#!/usr/bin/env bash
# Starts the program. Until the window exists, this runs one headless scan of the folder in
# DORVANE_RUN_PATH (default: the home folder) and prints where the space went.
set -euo pipefail
cd "$(dirname "$0")/.."
exec ./build/release/dorvane --scan "${DORVANE_RUN_PATH:-$HOME}"
