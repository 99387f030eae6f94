#!/usr/bin/env bash
# Starts the app on a virtual X display as a user would: signed out, the start gate opens the desk
# once the first frame is drawn; a second launch is a reopen that reaches the running app. Then
# takes a screenshot of the desk window, checks that the desk was drawn into it, and ends the app
# with SIGTERM, which must quit cleanly.
set -euo pipefail
# A private D-Bus session: without one, every D-Bus client of the app would have the bus library
# launch a session bus of its own on the test's display, in the shared home. Nothing of the
# desktop it was started from (display, sound server) reaches it.
if [ -z "${TAMVO_SCREENSHOT_BUS:-}" ]; then
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u AT_SPI_BUS_ADDRESS -u PULSE_SERVER TAMVO_SCREENSHOT_BUS=1 LC_ALL=C.UTF-8 \
    dbus-run-session -- bash "$0" "$@"
fi
bin="$1"
out="${2:-$PWD/desk-screenshot.png}"
work="$(mktemp -d)"
trap 'kill ${app_pid:-} ${xvfb_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

# -displayfd lets the server pick a free display and names it once it accepts clients, so
# parallel tests never race for a display number. -noreset keeps it from starting over (turning
# clients away meanwhile) whenever its last client leaves.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
display=":$(tr -d '[:space:]' <"$work/display")"
export DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state"
mkdir -m 700 "$work/run"
log="$work/state/TamvoAssistant/desktop.log"

fail() { cat "$work/app.log" 2>/dev/null; cat "$log" 2>/dev/null; echo "$1"; exit 1; }
# The window id of the desk (it carries our WM_CLASS; Qt also names a 1x1 group leader after it).
# The assistant panel has the same title; the desk is the one at least 960 wide.
# A window that goes away during the walk makes xwininfo fail; what it printed still counts.
desk_window() {
  { xwininfo -root -tree 2>/dev/null || true; } |
    awk '/"Tamvo Assistant": \("TamvoAssistant"/ {split($(NF-1), size, "x"); if (size[1] + 0 >= 960) {print $1; exit}}'
}
desk_viewable() { local id; id="$(desk_window)"; [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; }

"$bin/TamvoAssistant" >"$work/app.log" 2>&1 &
app_pid=$!
# Launching has finished once the capture coordinator has logged its start.
for _ in $(seq 1 300); do
  grep -q "TamvoCapture I host started" "$log" 2>/dev/null && break
  kill -0 "$app_pid" 2>/dev/null || fail "app exited early"
  sleep 0.05
done
grep -q "TamvoCapture I host started" "$log" 2>/dev/null || fail "the app did not finish launching"
# Signed out (this home has no session), the start gate opens the desk after the first frame.
for _ in $(seq 1 150); do
  desk_viewable && break
  kill -0 "$app_pid" 2>/dev/null || fail "app exited early"
  sleep 0.1
done
desk_viewable || fail "the signed-out start did not open the desk"

# A second launch is a reopen handed to the running app; the second process just ends and the
# first keeps running. (Whether a reopen shows the desk is decided by the delegate and tested
# with its clock in test_host; with the desk already open there is nothing to see here.)
timeout 20 "$bin/TamvoAssistant" >"$work/second.log" 2>&1 || fail "the second launch failed"
for _ in $(seq 1 100); do grep -q "TamvoCapture I app reopen" "$log" && break; sleep 0.05; done
grep -q "TamvoCapture I app reopen" "$log" || fail "the reopen did not reach the running app"
kill -0 "$app_pid" 2>/dev/null || fail "the running app ended on a reopen"
found="$(desk_window)"
# The shot is taken once the desk has drawn its first frames: the paper colour is the picture's
# most common colour.
most_common() { { /usr/bin/convert "$1" -format %c histogram:info:- | sort -rn || true; } | head -1; }
desk_painted() {
  xwd -silent -id "$found" | /usr/bin/convert xwd:- "$out" || return 1
  # head ends the pipe early: sort may then stop on SIGPIPE, which is no failure here.
  top="$(most_common "$out")"
  grep -qi "F5F2EB" <<<"$top"
}
top=""
for _ in $(seq 1 100); do desk_painted && break; sleep 0.1; done
size="$(identify -format '%w %h' "$out")"
# The desk background dominates the picture.
echo "screenshot $out ($size): most common colour: $top"
grep -qi "F5F2EB" <<<"$top" || fail "desk background (the paper colour) not found"
w="${size% *}"; h="${size#* }"
[ "$w" -ge 960 ] && [ "$h" -ge 640 ] || fail "desk window too small"

# Quitting ends the process with status 0.
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the app did not quit cleanly (status $status)"
echo "desk launch, reopen, screenshot and quit ok"
