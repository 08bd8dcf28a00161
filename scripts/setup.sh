#!/usr/bin/env bash
# Installs what building, testing and benchmarking need, and nothing twice.
# Safe to run on every `make`: it only calls apt-get when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ninja-build
  libtbb-dev libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libspdlog-dev libbrotli-dev librust-blake3-dev
  libglib2.0-dev clang clang-format libclang-rt-14-dev
  hyperfine gdu ncdu time curl
  jdupes rmlint fdupes b3sum e2fsprogs
  libwebkit2gtk-4.1-dev brotli
  chromium xvfb xauth x11-utils xdotool imagemagick openbox fonts-noto-color-emoji
  lintian desktop-file-utils librsvg2-bin man-db file
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# The page's toolchain, exactly as locked. Node and npm come with the machine image; Debian's
# nodejs/npm are the fallback on a machine without them.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: installing nodejs npm"
  node_sudo=()
  [[ $(id -u) -eq 0 ]] || node_sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${node_sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${node_sudo[@]}" apt-get install -y -qq --no-install-recommends \
    nodejs npm </dev/null
fi
root="$(cd "$(dirname "$0")/.." && pwd)"

# cpp-httplib: Debian's libcpp-httplib-dev is only declarations plus a Linux-only library, so the
# loopback server builds from the full single header of Debian's cpp-httplib source package. It
# is fetched with a private deb-src list and private apt state inside the build folder (the
# machine's apt configuration is never touched), once; CMake finds it there.
httplib="$root/build/deps/cpp-httplib"
if [[ ! -f "$httplib/httplib.h" ]]; then
  apt_dir="$root/build/deps/apt"
  src_dir="$root/build/deps/src"
  rm -rf "$src_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src_dir" "$httplib"
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main"
  } >"$apt_dir/sources.list"
  apt_private=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=$(id -un)"
  )
  echo "setup: fetching cpp-httplib's source package into build/deps"
  apt-get "${apt_private[@]}" update -qq </dev/null
  (cd "$src_dir" && apt-get "${apt_private[@]}" source -qq cpp-httplib </dev/null)
  header=$(find "$src_dir" -maxdepth 2 -name httplib.h -path '*/cpp-httplib-*/httplib.h' | head -n1)
  [[ -n "$header" ]] || { echo "setup: cpp-httplib's source package holds no httplib.h" >&2; exit 1; }
  cp "$header" "$httplib/httplib.h.tmp"
  mv "$httplib/httplib.h.tmp" "$httplib/httplib.h"
  ls "$src_dir"/*.dsc | sed 's/.*_\(.*\)\.dsc/\1/' >"$httplib/VERSION"
  echo "setup: cpp-httplib $(cat "$httplib/VERSION")"
fi

ui="$root/ui"
if [[ ! -d "$ui/node_modules" || "$ui/package-lock.json" -nt "$ui/node_modules" ]]; then
  echo "setup: npm ci in ui/"
  (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error && touch node_modules)
fi
