#!/usr/bin/env bash
# Runs Windows programs under Wine in a private prefix inside the build folder.
#
#   scripts/wine-env.sh start          create the prefix if needed and start its Wine server
#   scripts/wine-env.sh run PROG ARGS  run PROG (a .exe) with ARGS; its exit status is returned
#   scripts/wine-env.sh stop           stop the prefix's Wine server
#   scripts/wine-env.sh with CMD ARGS  start, run the Linux command CMD (e.g. ctest), stop
#
# The prefix (build/wine/prefix) and XDG_DATA_HOME (build/wine/data, where Wine keeps its Recycle
# Bin as a freedesktop trash) never touch the user's own; DORVANE_WINE_ROOT moves both, and
# DORVANE_WINE_DATA gives one run an XDG_DATA_HOME (so a trash) of its own.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
root=${DORVANE_WINE_ROOT:-$repo/build/wine}
mkdir -p "$root/prefix" "$root/data" "${DORVANE_WINE_DATA:-$root/data}"
export WINEPREFIX=$root/prefix
export XDG_DATA_HOME=${DORVANE_WINE_DATA:-$root/data}
export WINEDEBUG=-all
# No .NET or Gecko installers, no desktop menu entries for the programs run here.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d"
export WINEARCH=win64
loader=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[[ -x $server ]] || server=$(command -v wineserver)

start() {
  # A persistent server keeps every test from paying Wine's start-up; the first start creates
  # the prefix.
  "$server" -p 2>/dev/null || true # already running for this prefix: keep it
  "$loader" cmd /c exit >/dev/null 2>&1 || true
}

stop() {
  "$server" -k 2>/dev/null || true
  "$server" -w 2>/dev/null || true
}

case "${1:-}" in
start) start ;;
stop) stop ;;
run)
  shift
  exec "$loader" "$@"
  ;;
with)
  shift
  start
  status=0
  "$@" || status=$?
  stop
  exit "$status"
  ;;
*)
  echo "usage: $0 start|stop|run PROG [ARGS...]|with CMD [ARGS...]" >&2
  exit 2
  ;;
esac
