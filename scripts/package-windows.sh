#!/usr/bin/env bash
# Packs a cross-built dorvane.exe for Windows users, into OUT_DIR:
#   dorvane-<version>-setup.exe        the installer (NSIS; packaging/windows/dorvane.nsi)
#   dorvane-<version>-windows-x64.zip  the portable zip: dorvane-<version>/{dorvane.exe,LICENSE.txt,README.md}
# The version is the one the executable was built with (its build folder's CMake cache).
# Usage: package-windows.sh BUILD_DIR OUT_DIR    (BUILD_DIR holds dorvane.exe and CMakeCache.txt)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 2 ]] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
exe=$build/dorvane.exe
[[ -f $exe ]] || { echo "package-windows: $exe does not exist (make windows builds it)" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  { echo "package-windows: no x.y.z project version in $build/CMakeCache.txt" >&2; exit 1; }

setup=$out/dorvane-$version-setup.exe
zip=$out/dorvane-$version-windows-x64.zip
stage=$(mktemp -d "$out/.windows-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# The icon of the installer, the Start-menu entry and the Apps entry, from the program's SVG:
# the sizes Windows picks from, the largest kept as PNG as Windows Vista and later read it.
icon=$stage/dorvane.ico
pngs=()
for size in 16 24 32 48 64 256; do
  rsvg-convert --width=$size --height=$size --format=png --output="$stage/$size.png" "$repo/packaging/dorvane.svg"
  pngs+=("$stage/$size.png")
done
icotool --create --output="$icon" "${pngs[@]:0:5}" --raw="${pngs[5]}"

# -WX: a warning (an unused define, a missing file) fails the build like an error.
makensis -V2 -WX -NOCD \
  "-DVERSION=$version" "-DEXE=$exe" "-DICON=$icon" "-DLICENSE=$repo/LICENSE" \
  "-DREADME=$repo/README.md" "-DOUTFILE=$setup" "$repo/packaging/windows/dorvane.nsi"

mkdir "$stage/dorvane-$version"
cp "$exe" "$stage/dorvane-$version/dorvane.exe"
cp "$repo/LICENSE" "$stage/dorvane-$version/LICENSE.txt"
cp "$repo/README.md" "$stage/dorvane-$version/README.md"
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "dorvane-$version")
echo "package-windows: wrote $setup and $zip"
