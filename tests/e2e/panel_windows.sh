#!/usr/bin/env bash
# The panel windows on a real display: the app starts signed out and, beside its desk, opens the
# assistant panel and then the dictate, refine and meeting panels, one after another, each as a
# window of its own. All five must exist as X windows of the app (the panels stay hidden until
# their hosts have something to show, so they are looked for whether mapped or not), the desk must
# still show, nothing may report a failed window or attachment, and the app must quit cleanly.
#
#   panel_windows.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"

harness_start_desktop
harness_start_backend
harness_point_app_at_backend

# The app's top-level X windows titled <title>, mapped or not: one id a line. Qt adds the
# application's name to other titles ("Tamvo dictate — Tamvo Assistant"). Qt's 1x1 group leader
# carries the app's class too; it is no window of ours.
windows_titled() {
  local w info
  for w in $({ xwininfo -root -tree 2>/dev/null || true; } |
             awk -v exact="\"$1\": (\"TamvoAssistant\"" -v named="\"$1 — Tamvo Assistant\": (\"TamvoAssistant\"" \
               'index($0, exact) || index($0, named) {print $1}'); do
    info="$(xwininfo -id "$w" 2>/dev/null)" || continue
    [ "$(awk '/Width:/ {print $2}' <<<"$info")" -gt 1 ] && echo "$w"
  done
}
# titled_at_least <title> <count>
titled_at_least() { [ "$(windows_titled "$1" | wc -l)" -ge "$2" ]; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
desk_shown() {
  local w
  for w in $(windows_titled "Tamvo Assistant"); do
    viewable "$w" && [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -ge 960 ] && return 0
  done
  return 1
}
harness_report_more() {
  echo "--- the app's windows"
  { xwininfo -root -tree 2>/dev/null || true; } | grep TamvoAssistant
}

harness_launch_app

# Signed out, the start gate shows the desk after its first frame, as without panels.
wait_for 150 desk_shown || fail "the desk did not show"
# The assistant panel is the second window titled "Tamvo Assistant".
wait_for 150 titled_at_least "Tamvo Assistant" 2 || fail "the assistant panel window was not made"
for kind in dictate refine meeting; do
  wait_for 150 titled_at_least "Tamvo $kind" 1 || fail "the $kind panel window was not made"
done
echo "the app's windows:"
{ xwininfo -root -tree 2>/dev/null || true; } | grep TamvoAssistant | grep -v '"TamvoAssistant": ("TamvoAssistant"' || true

# One window each, and the desk still the one that shows.
[ "$(windows_titled "Tamvo Assistant" | wc -l)" -eq 2 ] || fail "not exactly two windows titled Tamvo Assistant"
for kind in dictate refine meeting; do
  [ "$(windows_titled "Tamvo $kind" | wc -l)" -eq 1 ] || fail "not exactly one $kind panel window"
done
desk_shown || fail "the desk no longer shows"
# No compositing manager runs here: a see-through window (one with an alpha channel) would show
# black wherever it is clear, so every window, the desk and each panel, is opaque and paints its
# own background.
for w in $(windows_titled "Tamvo Assistant") $(windows_titled "Tamvo dictate") $(windows_titled "Tamvo refine") \
         $(windows_titled "Tamvo meeting"); do
  xwininfo -id "$w" | grep -q 'Depth: 24' || fail "window $w is see-through without a compositing manager"
done
# A failed creation or attachment is written to the log as a toolkit error.
if grep -E "ToolkitError .*(Failed to create dialog window|did not attach|view missing)" "$log"; then
  fail "a panel window failed"
fi

harness_quit_app
echo "the desk and its four panel windows ok"
