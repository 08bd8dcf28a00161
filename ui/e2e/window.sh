#!/usr/bin/env bash
# Starts the real program in a virtual X display with a window manager and checks the window:
# its title, its 1200×800 inner size, its 800×600 minimum (a resize below it is refused), and
# that the page rendered inside it. Keeps a screenshot as an artefact. Then runs the web-view
# tests (host_window_tests beside the program) on the same display.
# Usage: window.sh DORVANE_BINARY [ARTIFACT_DIR]
set -euo pipefail
bin=$(realpath "$1")
out=$(mkdir -p "${2:-artifacts}" && realpath "${2:-artifacts}")
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
fail() { echo "window test: FAIL: $*" >&2; exit 1; }

display=""
for n in $(seq 91 140); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
[[ -n $display ]] || fail "no free X display number"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
openbox >"$out/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

"$bin" >"$out/window-stdout.log" 2>"$out/window-stderr.log" &
pids+=($!)
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Dorvane$' | head -1) ||
  fail "no visible window named Dorvane within 30 s"

xprop -id "$win" WM_NAME | grep -q '"Dorvane"' || fail "title is not Dorvane"
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 800 by 600" <<<"$hints" || fail "minimum size: $hints"
geometry() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
[[ $(geometry) == "1200x800" ]] || fail "inner size is $(geometry), not 1200x800"

# The page is drawn once its style sheet colours the window, in the theme the system prefers:
# dark, the header (#16213e) in the top left corner, clear of any control; light, a white header
# there and the views' ground (#f4f6fa) below it. Neither is a blank web view's white alone, nor
# the dark ground the document shows before its sheet arrives.
pos=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
read -r x y <<<"$pos"
pixel_at() { import -window root -crop "1x1+$(($1))+$(($2))" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
drawn() {
  pixel=$(pixel_at "x + 5" "y + 5")
  ground=$(pixel_at "x + 600" "y + 150")
  [[ $pixel == "#16213E" || ($pixel == "#FFFFFF" && $ground == "#F4F6FA") ]]
}
pixel="" ground=""
for _ in $(seq 100); do
  drawn && break
  sleep 0.2
done
import -window root "$out/window.png"
drawn || fail "the page did not render (header pixel $pixel, ground pixel $ground); see $out/window.png"

# Dragging the border below the minimum stops at 800×600.
xdotool windowsize "$win" 500 400
sleep 0.5
[[ $(geometry) == "800x600" ]] || fail "resized to $(geometry) below the 800x600 minimum"

echo "window test: ok (title, 1200x800, minimum 800x600, page drawn; screenshot $out/window.png)"

# The native bridge, the page files and the navigation policy inside the real web view.
tests="$(dirname "$bin")/host_window_tests"
if [[ -x $tests ]]; then
  "$tests" --gtest_brief=1 || fail "host_window_tests failed"
else
  echo "window test: $tests not built; native bridge checks skipped"
fi
