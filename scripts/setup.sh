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
  libwebkit2gtk-4.1-dev libsoup-3.0-dev brotli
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
ui="$(dirname "$0")/../ui"
if [[ ! -d "$ui/node_modules" || "$ui/package-lock.json" -nt "$ui/node_modules" ]]; then
  echo "setup: npm ci in ui/"
  (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error && touch node_modules)
fi
