#!/usr/bin/env bash
# Starts the app on a virtual X display, takes a screenshot of the desk window and checks that
# the desk was drawn into it.
set -euo pipefail
bin="$1"
out="${2:-$PWD/desk-screenshot.png}"
work="$(mktemp -d)"
trap 'kill ${app_pid:-} ${xvfb_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

# -displayfd lets the server pick a free display and names it once it accepts clients, so
# parallel tests never race for a display number.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
display=":$(tr -d '[:space:]' <"$work/display")"
export DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work" XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$work/run"

"$bin/TamvoAssistant" >"$work/app.log" 2>&1 &
app_pid=$!
# The desk is the window that carries our WM_CLASS (Qt also names a 1x1 group leader after it).
found=""
for _ in $(seq 1 150); do
  found="$(xwininfo -root -tree 2>/dev/null | awk '/"Tamvo Assistant": \("TamvoAssistant"/ {print $1; exit}')"
  if [ -n "$found" ] && xwininfo -id "$found" 2>/dev/null | grep -q IsViewable; then break; fi
  found=""
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; echo "app exited early"; exit 1; }
  sleep 0.1
done
[ -n "$found" ] || { cat "$work/app.log"; echo "desk window did not appear"; exit 1; }
sleep 1  # let the first frames paint
xwd -silent -id "$found" | /usr/bin/convert xwd:- "$out"
size="$(identify -format '%w %h' "$out")"
# The desk background dominates the picture.
top="$(/usr/bin/convert "$out" -format %c histogram:info:- | sort -rn | head -1)"
echo "screenshot $out ($size): most common colour: $top"
grep -qi "F6F5F2" <<<"$top" || { echo "desk background not found"; exit 1; }
w="${size% *}"; h="${size#* }"
[ "$w" -ge 960 ] && [ "$h" -ge 640 ] || { echo "desk window too small"; exit 1; }
echo "desk screenshot ok"
