#!/usr/bin/env bash
# Installs the Windows cross toolchain, Wine and NSIS from Debian, and builds the target's
# libraries once from Debian's own sources into the build folder:
#
#   build/windows-deps/<lib>-<Debian source version>/{src,build,install}
#   build/windows-deps/prefixes.cmake   the install folders in use, read by the toolchain file
#
# A library is rebuilt only when Debian's version of it changes; an older version's folder is
# removed then. Sources come from installed Debian packages or from `apt-get source` with a
# private deb-src list under build/ (the machine's apt configuration is not changed). Nothing is
# downloaded from anywhere else and nothing lands in the repository.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
deps=${DORVANE_WINDOWS_DEPS_ROOT:-$repo/build/windows-deps}
jobs=${JOBS:-2}
toolchain=$repo/cmake/toolchain-mingw64.cmake
mkdir -p "$deps"

# --- Debian packages ------------------------------------------------------------------------
packages=(
  cmake ninja-build dpkg-dev
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  wine64 wine nsis icoutils librsvg2-bin
  libtbb-dev libbrotli-dev libgtest-dev libgmock-dev librust-blake3-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
if ((${#missing[@]})); then
  echo "setup-windows: installing ${missing[*]}"
  # Other set-up runs may install at the same time: one apt at a time.
  "${sudo_cmd[@]}" flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# --- Helpers --------------------------------------------------------------------------------
# The Debian source version behind an installed binary package, made safe for a folder name.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1" | tr ':~' '__'
}

# The private source list: only deb-src lines, its own package lists, nothing of /etc/apt.
apt_private=(-o Dir::Etc::SourceList="$deps/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$deps/apt/lists" -o Dir::Cache="$deps/apt/cache")
apt_sources_ready=0
# fetch_source SOURCE-PACKAGE VERSION INTO: unpacks that source package into INTO. When the
# version cannot be fetched (the security archive's sources are not reachable from every
# network), the newest version of the updates suite or the release is taken instead; the
# choice is logged and kept in INTO/.debian-version.
fetch_source() {
  local package=$1 version=$2 into=$3
  if ((!apt_sources_ready)); then
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat >"$deps/apt/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
LIST
    apt-get "${apt_private[@]}" update -qq || return 1
    apt_sources_ready=1
  fi
  # The exact version first, then the newest of each suite (a version alone does not tell apt
  # which archive to take it from).
  local codename candidate v
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  for candidate in "$package=$version" "$package/$codename-updates" "$package/$codename"; do
    rm -rf "$into.fetch"
    mkdir -p "$into.fetch"
    if (cd "$into.fetch" && apt-get "${apt_private[@]}" source -qq "$candidate" >/dev/null); then
      v=$(cd "$into.fetch" && ls ./*.dsc | sed 's/^.*_\(.*\)\.dsc$/\1/')
      [[ "$v" == "$version" ]] || echo "setup-windows: $package $version cannot be fetched; built from $v" >&2
      local unpacked
      unpacked=$(find "$into.fetch" -mindepth 1 -maxdepth 1 -type d | head -n1)
      [[ -n "$unpacked" ]] || return 1
      mv "$unpacked" "$into" && rm -rf "$into.fetch" || return 1
      echo "$v" >"$into/.debian-version"
      return 0
    fi
  done
  echo "setup-windows: no source of $package could be fetched" >&2
  return 1
}

prefixes=()
# build_lib NAME VERSION FUNCTION: runs FUNCTION in build/windows-deps/NAME-VERSION once, with
# $dir (that folder) and $install (its install prefix) set; timed, and reused afterwards.
build_lib() {
  local name=$1 version=$2 fn=$3
  dir=$deps/$name-$version
  install=$dir/install
  prefixes+=("$install")
  for old in "$deps/$name"-*; do
    [[ -d "$old" && "$old" != "$dir" ]] && { echo "setup-windows: removing $old"; rm -rf "$old"; }
  done
  [[ -f "$dir/.done" ]] && return 0
  echo "setup-windows: building $name $version for Windows"
  rm -rf "$dir"
  mkdir -p "$dir"
  local start=$SECONDS
  "$fn" >"$dir/build.log" 2>&1 || { tail -n 40 "$dir/build.log"; echo "setup-windows: $name failed, log: $dir/build.log"; exit 1; }
  local built=""
  [[ -f "$dir/src/.debian-version" ]] && built=" from Debian source $(cat "$dir/src/.debian-version")"
  echo "setup-windows: $name $version built$built in $((SECONDS - start)) s"
  echo "$((SECONDS - start))" >"$dir/.done"
}

cmake_target() { # cmake_target SOURCE [cache entries...]
  local src=$1
  shift
  cmake -S "$src" -B "$dir/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DDORVANE_WINDOWS_DEPS="$install" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$install" -DBUILD_SHARED_LIBS=OFF "$@" &&
    nice cmake --build "$dir/build" -j "$jobs" &&
    cmake --install "$dir/build"
}

# --- The libraries --------------------------------------------------------------------------
build_onetbb() {
  fetch_source onetbb "$(dpkg-query -W -f='${source:Version}' libtbb-dev)" "$dir/src" &&
    cmake_target "$dir/src" -DTBB_TEST=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF \
    -DTBB_EXAMPLES=OFF -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON
}
build_lib onetbb "$(source_version libtbb-dev)" build_onetbb

build_brotli() {
  fetch_source brotli "$(dpkg-query -W -f='${source:Version}' libbrotli-dev)" "$dir/src" &&
    cmake_target "$dir/src" -DBROTLI_DISABLE_TESTS=ON
}
build_lib brotli "$(source_version libbrotli-dev)" build_brotli

# GoogleTest and GMock: Debian installs their sources with the -dev packages.
build_googletest() {
  cmake_target /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}
build_lib googletest "$(source_version libgtest-dev)" build_googletest

# BLAKE3: the C implementation librust-blake3-dev installs, with its x86-64 assembly for the
# GNU toolchain on Windows; a static library and its header.
build_blake3() {
  local c
  c=$(find /usr/share/cargo/registry -maxdepth 2 -type d -path '*/blake3-*/c' | sort -V | tail -n1)
  [[ -n "$c" ]] || return 1
  mkdir -p "$dir/build" "$install/lib" "$install/include"
  local objects=()
  for f in blake3.c blake3_dispatch.c blake3_portable.c \
    blake3_{sse2,sse41,avx2,avx512}_x86-64_windows_gnu.S; do
    x86_64-w64-mingw32-gcc-posix -O2 -c "$c/$f" -o "$dir/build/${f%.*}.o" || return 1
    objects+=("$dir/build/${f%.*}.o")
  done
  x86_64-w64-mingw32-gcc-ar-posix rcs "$install/lib/libblake3.a" "${objects[@]}" &&
    cp "$c/blake3.h" "$install/include/"
}
build_lib blake3 "$(source_version librust-blake3-dev)" build_blake3

# Header-only libraries: nlohmann-json, spdlog and fmt (spdlog used header-only with fmt
# header-only), copied from Debian's headers so the target's include root holds them.
build_headers() {
  mkdir -p "$install/include" "$install/share/cmake"
  cp -r /usr/include/nlohmann /usr/include/spdlog /usr/include/fmt "$install/include/" &&
    cp -r /usr/share/cmake/nlohmann_json "$install/share/cmake/"
}
build_lib headers "json$(source_version nlohmann-json3-dev)-spdlog$(source_version libspdlog-dev)-fmt$(source_version libfmt-dev)" build_headers

{
  echo "# Written by scripts/setup-windows.sh: the install prefixes of the target's libraries."
  echo "set(DORVANE_WINDOWS_PREFIXES"
  printf '  "%s"\n' "${prefixes[@]}"
  echo ")"
} >"$deps/prefixes.cmake.new"
mv "$deps/prefixes.cmake.new" "$deps/prefixes.cmake"
echo "setup-windows: target libraries ready in $deps"
