#!/usr/bin/env bash
# Checks the Debian package that `make package` wrote: lintian must report no error; then, where
# this runs as root and no dorvane package is installed, the package is installed with apt-get
# (so its dependencies resolve), the installed program is run (--version, --scan on a fixture,
# browser mode from the installed module), its menu entry is validated, and it is removed again:
# every path it installed must be back to how it was before.
#
#   scripts/test_package.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: test_package.sh BUILD_DIR}
config="$build/release/CPackConfig.cmake"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$config")
arch=$(dpkg --print-architecture)
deb="$build/dorvane_${version}_${arch}.deb"
[[ -f $deb ]] || { echo "test-package: $deb not found (run make package)" >&2; exit 1; }
deb=$(realpath "$deb")

fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}

echo "test-package: lintian $deb"
# Errors fail the test; warnings and notes are shown for the record.
lintian --fail-on error "$deb" || fail "lintian reports errors"

if [[ $(id -u) -ne 0 ]]; then
  echo "test-package: SKIPPED installing: it needs root (installs and removes a system package)"
  exit 0
fi
# One run at a time installs the package on this machine; a second waits for the first.
exec 9>/tmp/dorvane-package-test.lock
flock 9
if status=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' dorvane 2>/dev/null) &&
  [[ $status != un* ]]; then
  echo "test-package: SKIPPED installing: a dorvane package is already on this machine" \
    "($status); remove it with 'dpkg -r dorvane' to run this test"
  exit 0
fi

apt_locked() {
  DEBIAN_FRONTEND=noninteractive flock /tmp/apt.lock "$@" </dev/null
}

work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then
    apt_locked dpkg -r dorvane >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The paths the package will own (what dpkg -L lists once it is installed), and whether each
# exists before it is installed.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d' \
  >"$work/contents"
while read -r path; do
  if [[ -e $path || -L $path ]]; then echo "$path present"; else echo "$path absent"; fi
done <"$work/contents" >"$work/before"

echo "test-package: apt-get install $deb"
installed=1
apt_locked apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install"; }

dpkg -L dorvane | sed '/^\/\.$/d' | sort >"$work/listed"
sort "$work/contents" | cmp -s - "$work/listed" ||
  fail "dpkg -L dorvane differs from the package's contents"
module=$(grep -E '^/usr/lib/.*/libdorvane_interactive\.so$' "$work/listed" || true)
[[ -n $module ]] || fail "the package holds no interactive module"
for f in /usr/bin/dorvane "$module" \
  /usr/share/applications/dorvane.desktop /usr/share/man/man1/dorvane.1.gz \
  /usr/share/icons/hicolor/32x32/apps/dorvane.png /usr/share/icons/hicolor/128x128/apps/dorvane.png \
  /usr/share/icons/hicolor/scalable/apps/dorvane.svg /usr/share/doc/dorvane/copyright \
  /usr/share/doc/dorvane/README.md; do
  grep -qxF "$f" "$work/listed" || fail "the package does not list $f"
  [[ -f $f ]] || fail "$f was not installed"
done

# The installed program, not one from a build tree: run it by its full path, from elsewhere.
cd "$work"
first=$(/usr/bin/dorvane --version | head -n 1)
[[ $first == "dorvane $version" ]] || fail "--version says '$first', expected 'dorvane $version'"
/usr/bin/dorvane --help | grep -q -- '--serve' || fail "--help does not list --serve"
man -w dorvane >/dev/null || fail "man cannot find the manual page"

# A fixture of exactly known totals: 3 files of 1000, 200 and 34 bytes in two folders.
mkdir -p fixture/sub
head -c 1000 /dev/zero >fixture/a.bin
head -c 200 /dev/zero >fixture/sub/b.bin
head -c 34 /dev/zero >fixture/sub/c.txt
/usr/bin/dorvane --scan fixture >scan.txt || fail "--scan exited with $?"
grep -qE '^  size .*\(1234 bytes\)$' scan.txt || { cat scan.txt >&2; fail "--scan size"; }
grep -qE '^  items  5$' scan.txt || { cat scan.txt >&2; fail "--scan item count"; }

# Browser mode loads the installed interactive module; its address line proves it started,
# and the page it serves is the program's document.
coproc server { exec /usr/bin/dorvane --serve --port 0 2>&1; }
read -r -t 60 line <&"${server[0]}" || true
address=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/' <<<"${line:-}" || true)
page=""
[[ -n $address ]] && page=$(curl -sS --max-time 30 "$address" || true)
kill "$server_PID" 2>/dev/null || true
wait "$server_PID" 2>/dev/null || true
[[ -n $address ]] || fail "--serve did not print its address: '${line:-}'"
grep -q '<div id="root"' <<<"$page" || fail "the served page is not the program's document"

desktop-file-validate /usr/share/applications/dorvane.desktop ||
  fail "desktop-file-validate rejects the menu entry"

echo "test-package: dpkg -r dorvane"
apt_locked dpkg -r dorvane >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
installed=0
if dpkg-query -W -f='${db:Status-Abbrev}' dorvane 2>/dev/null | grep -qv '^un'; then
  fail "dorvane is still registered after removal: $(dpkg-query -W dorvane)"
fi
# Every path the package owned is as before: its files gone, shared folders still there.
left=0
while read -r path state; do
  now=absent
  [[ -e $path || -L $path ]] && now=present
  if [[ $now != "$state" ]]; then
    echo "test-package: $path was $state before and is $now after removal" >&2
    left=1
  fi
done <"$work/before"
((left == 0)) || fail "the removal did not restore the file system"
echo "test-package: passed ($(wc -l <"$work/listed") paths installed and removed)"
