#!/usr/bin/env bash
# Checks the Windows packages under Wine, in a Wine prefix of their own made for this run:
#   - the installer, silently (`/S`), into the default per-user folder and into a folder the user
#     picked that already holds a file of theirs: the files, the Start-menu entry and its target,
#     the Add/Remove Programs entry (HKCU only, nothing machine-wide), the installed program's
#     `--version`; then its uninstaller, silently: everything it installed goes, the user's file
#     and its folder stay;
#   - the portable zip: its three files, and the program in it answers `--version`.
# Usage: test_windows_package.sh BUILD_DIR OUT_DIR   (as for package-windows.sh)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 2 ]] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$(realpath "$1")
out=$(realpath "$2")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
setup=$out/dorvane-$version-setup.exe
zip=$out/dorvane-$version-windows-x64.zip
exe=$build/dorvane.exe
for f in "$setup" "$zip" "$exe"; do
  [[ -f $f ]] || { echo "windows package test: $f does not exist (make windows-package)" >&2; exit 1; }
done

fail() {
  echo "windows package test: FAIL: $*" >&2
  exit 1
}
pass() { echo "windows package test: ok: $*"; }

scratch=$(mktemp -d "$repo/build/.wine-package.XXXXXX")
export DORVANE_WINE_ROOT=$scratch
wine_env=$repo/scripts/wine-env.sh
cleanup() {
  bash "$wine_env" stop
  rm -rf "$scratch"
}
trap cleanup EXIT
bash "$wine_env" start
# A Windows program's output, without the \r of its line ends.
win() { bash "$wine_env" run "$@" | tr -d '\r'; }
unix_path() { win winepath -u "$1"; }
# The first line of a command's output: `--version` names the program and its version there.
first_line() {
  local text
  text=$("$@")
  echo "${text%%$'\n'*}"
}

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Dorvane'
# One value of the Add/Remove Programs entry, or nothing when the entry or the value is missing.
reg_value() {
  win reg query "$uninstall_key" /v "$1" 2>/dev/null | awk -v name="$1" '$1 == name { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }' || true
}

# The installer asks Windows for no elevation.
grep -aq 'level="asInvoker"' "$setup" || fail "the installer's manifest does not run it as the invoking user"

localappdata=$(win cmd /c 'echo %LOCALAPPDATA%')
appdata=$(win cmd /c 'echo %APPDATA%')
shortcut=$(unix_path "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Dorvane.lnk")
installed_files=(dorvane.exe dorvane.ico LICENSE.txt README.md uninstall.exe)

# check_install WINDOWS_FOLDER [SETUP_ARGUMENT]: installs silently (into the folder the argument
# names, or the default one), checks the install, uninstalls it and checks what is left.
check_install() {
  local dir_win=$1 arg=${2:-} dir
  dir=$(unix_path "$dir_win")
  local user_file=$dir/notes.txt
  local keeps_user_file=0
  [[ -f $user_file ]] && keeps_user_file=1

  bash "$wine_env" run "$setup" /S ${arg:+"$arg"} || fail "setup /S${arg:+ $arg} answered $?"
  local f
  for f in "${installed_files[@]}"; do [[ -f $dir/$f ]] || fail "$dir_win\\$f was not installed"; done
  cmp -s "$exe" "$dir/dorvane.exe" || fail "the installed dorvane.exe is not the one built"
  cmp -s "$repo/LICENSE" "$dir/LICENSE.txt" || fail "the installed LICENSE.txt is not the licence"
  local answer
  answer=$(first_line win "$dir/dorvane.exe" --version) || fail "the installed dorvane.exe --version failed"
  [[ $answer == "dorvane $version" ]] || fail "the installed dorvane.exe --version answered '$answer'"
  [[ -f $shortcut ]] || fail "no Start-menu entry at $shortcut"
  # The link's target is its local base path (a narrow string); its icon's place is a wide one.
  strings -a "$shortcut" | grep -qixF "$dir_win\\dorvane.exe" ||
    fail "the Start-menu entry does not start $dir_win\\dorvane.exe"
  strings -a -e l "$shortcut" | grep -qiF "$dir_win\\dorvane.ico" ||
    fail "the Start-menu entry does not show $dir_win\\dorvane.ico"
  [[ $(reg_value DisplayName) == Dorvane ]] || fail "Add/Remove Programs: DisplayName is '$(reg_value DisplayName)'"
  [[ $(reg_value DisplayVersion) == "$version" ]] || fail "Add/Remove Programs: DisplayVersion is '$(reg_value DisplayVersion)'"
  [[ $(reg_value InstallLocation) == "$dir_win" ]] || fail "Add/Remove Programs: InstallLocation is '$(reg_value InstallLocation)'"
  local quiet
  quiet=$(reg_value QuietUninstallString)
  [[ $quiet == "\"$dir_win\\uninstall.exe\" /S" ]] || fail "Add/Remove Programs: QuietUninstallString is '$quiet'"
  # Per user: nothing machine-wide.
  if win reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Dorvane' >/dev/null 2>&1; then
    fail "the installer wrote a machine-wide uninstall entry"
  fi
  pass "setup /S${arg:+ $arg} installed into $dir_win"

  # The uninstaller copies itself away and returns at once: wait for it to finish.
  bash "$wine_env" run "$dir/uninstall.exe" /S || fail "uninstall.exe /S answered $?"
  local i
  for ((i = 0; i < 600; i++)); do
    [[ -e $dir/uninstall.exe || -e $shortcut ]] || break
    sleep 0.1
  done
  for f in "${installed_files[@]}"; do [[ ! -e $dir/$f ]] || fail "$dir_win\\$f is still there after uninstalling"; done
  [[ ! -e $shortcut ]] || fail "the Start-menu entry is still there after uninstalling"
  for ((i = 0; i < 100; i++)); do
    [[ -n $(reg_value DisplayName) ]] || break
    sleep 0.1
  done
  [[ -z $(reg_value DisplayName) ]] || fail "the Add/Remove Programs entry is still there after uninstalling"
  if ((keeps_user_file)); then
    [[ $(cat "$user_file" 2>/dev/null) == "mine" ]] || fail "uninstalling changed or removed the user's $user_file"
    [[ $(ls -A "$dir") == notes.txt ]] || fail "uninstalling left $(ls -A "$dir" | tr '\n' ' ') in $dir_win"
  else
    [[ ! -e $dir ]] || fail "uninstalling left the folder $dir_win"
  fi
  pass "uninstall.exe /S removed what setup installed from $dir_win"
}

check_install "$localappdata\\Programs\\Dorvane"
# A folder of the user's choosing that already holds a file of theirs: /D= names it (and must be
# the last argument, unquoted).
chosen_win='C:\Tools\Dorvane'
chosen=$(unix_path "$chosen_win")
mkdir -p "$chosen"
echo mine >"$chosen/notes.txt"
check_install "$chosen_win" "/D=$chosen_win"

unpacked=$scratch/zip
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
[[ $(cd "$unpacked" && find . -type f | sort | tr '\n' ' ') == \
  "./dorvane-$version/LICENSE.txt ./dorvane-$version/README.md ./dorvane-$version/dorvane.exe " ]] ||
  fail "the zip holds $(cd "$unpacked" && find . -type f | tr '\n' ' ')"
cmp -s "$exe" "$unpacked/dorvane-$version/dorvane.exe" || fail "the zip's dorvane.exe is not the one built"
answer=$(first_line win "$unpacked/dorvane-$version/dorvane.exe" --version) || fail "the zip's dorvane.exe --version failed"
[[ $answer == "dorvane $version" ]] || fail "the zip's dorvane.exe --version answered '$answer'"
pass "the portable zip holds the program, its licence and README"
