#!/usr/bin/env bash
# The desk closed right after a launch, as a user who closes it at once meets it. With a tray on
# the display and signed out, the desk shows at launch; a window manager's close sent the moment
# the desk is on screen, and another sent the moment the app's icon reaches the tray, each hide
# it, it stays hidden while the rest of the start-up goes on, and the app lives on in the tray.
#
#   early_close.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> <tamvo-wm-close> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
closer="$3"
out="${4:-$PWD/e2e-early-close.png}"

harness_start_desktop
harness_start_backend
harness_point_app_at_backend
harness_start_tray

log_lines() { if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi; }
# started_since <line count>: desktop.log got, after <line count>, the lines the start-up ends
# with: the three capture panels attached.
started_since() {
  local kind lines
  lines="$(tail -n +"$(( $1 + 1 ))" "$log" 2>/dev/null | grep "capture-panels ready" || true)"
  for kind in dictate refine meeting; do grep -q "kind=$kind" <<<"$lines" || return 1; done
}
desk_hidden() { ! harness_desk_shown; }
alive() { harness_ended_within 0 "$app_pid" && harness_app_ended "the app ended after $1"; return 0; }

# The moment the desk is on screen: the closer watches the window tree from before the launch.
before="$(log_lines)"
"$closer" --first-map TamvoAssistant "Tamvo Assistant" 960 $(( 60 * slow )) >"$work/closer.log" 2>&1 &
closer_pid=$!
pids+=("$closer_pid")
wait_for 100 grep -q "^watching" "$work/closer.log" || fail "the closer did not start"
harness_launch_app
harness_ended_within $(( 600 * slow )) "$closer_pid" || fail "the closer did not finish"
grep -q "^sent " "$work/closer.log" || fail "the close was not sent when the desk showed: $(cat "$work/closer.log")"
wait_for 100 desk_hidden || fail "a close sent the moment the desk showed did not close it"
wait_for 300 started_since "$before" || fail "the start-up did not finish after the early close"
wait_for 100 harness_has_tray_icon || fail "the app's icon did not reach the tray"
alive "the early close"
harness_desk_shown && fail "the desk showed again after it was closed during the start-up"
xwd -silent -root | /usr/bin/convert xwd:- "$out"
harness_quit_app
echo "closed the moment it showed: the desk stayed hidden through the start-up"

# The moment the icon is in the tray, as a user who sees it there closes the desk.
before="$(log_lines)"
harness_launch_app
wait_for 300 harness_has_tray_icon || fail "the app's icon did not reach the tray"
# The icon and the desk come up side by side: on a busy machine the desk's window may reach the
# window tree a moment after the icon reached the tray.
desk_window_up() { [ -n "$(harness_desk_window)" ]; }
wait_for 100 desk_window_up || fail "the desk did not show at a signed-out launch"
desk="$(harness_desk_window)"
"$closer" "$desk" || fail "the close could not be sent"
wait_for 100 desk_hidden || fail "a close sent the moment the icon reached the tray did not close the desk"
wait_for 300 started_since "$before" || fail "the start-up did not finish after the close"
alive "the close"
harness_desk_shown && fail "the desk showed again after it was closed during the start-up"
harness_quit_app
echo "closed the moment the icon reached the tray: the desk stayed hidden"
echo "PASS"
