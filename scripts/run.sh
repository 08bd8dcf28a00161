#!/usr/bin/env bash
# Starts the program: its window when a display is available, otherwise browser mode on
# 127.0.0.1, which prints the address (with its access token) to open in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=./build/release/host/dorvane
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$bin"
fi
echo "run: no display (DISPLAY/WAYLAND_DISPLAY unset): starting browser mode"
exec "$bin" --serve ${DORVANE_PORT:+--port "$DORVANE_PORT"}
