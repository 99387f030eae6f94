#!/usr/bin/env bash
# The panel windows on a real display: the app starts signed out and, beside its desk, opens the
# assistant panel and then the dictate, refine and meeting panels, one after another, each as a
# window of its own. All five must exist as X windows of the app (the panels stay hidden until
# their hosts have something to show, so they are looked for whether mapped or not), the desk must
# still show, nothing may report a failed window or attachment, and the app must quit cleanly.
# The window manager is told what each window is: the desk a normal window, the assistant panel
# the dock, the dictation bubble a notification, the meeting and rewrite panels utilities; every
# panel is on all workspaces (sticky, desktop 0xFFFFFFFF), the borderless ones out of the task bar
# and the pager.
# The desktop's settings portal (a stand-in on the private bus) first says dark and reduced
# motion, then light with motion while the app runs: the app follows both, as its log says, and
# the panels' windows tell the window manager their dark variant and then no more.
#
#   panel_windows.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> <settings portal>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
portal_program="$3"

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
# The title of a kind's panel window: the rewrite panel's host names its window "Tamvo" as it
# attaches it; the others keep the title they were made with.
panel_title() { if [ "$1" = refine ]; then echo "Tamvo"; else echo "Tamvo $1"; fi; }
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

# The desktop's settings portal: dark, reduced motion.
"$portal_program" color-scheme=1 reduced-motion=1 >"$work/portal.log" 2>&1 &
pids+=($!)
wait_for 100 grep -q '^ready' "$work/portal.log" || fail "the settings portal stand-in did not start"

# Started as from a login shell without a locale: the app still names its windows in UTF-8
# (the titles below hold a dash that is not ASCII).
harness_launch_app_without_locale

# Signed out, the start gate shows the desk after its first frame, as without panels.
wait_for 150 desk_shown || fail "the desk did not show"
# The assistant panel is the second window titled "Tamvo Assistant".
wait_for 150 titled_at_least "Tamvo Assistant" 2 || fail "the assistant panel window was not made"
for kind in dictate refine meeting; do
  wait_for 150 titled_at_least "$(panel_title $kind)" 1 || fail "the $kind panel window was not made"
done
echo "the app's windows:"
{ xwininfo -root -tree 2>/dev/null || true; } | grep TamvoAssistant | grep -v '"TamvoAssistant": ("TamvoAssistant"' || true

# One window each, and the desk still the one that shows.
[ "$(windows_titled "Tamvo Assistant" | wc -l)" -eq 2 ] || fail "not exactly two windows titled Tamvo Assistant"
for kind in dictate refine meeting; do
  [ "$(windows_titled "$(panel_title $kind)" | wc -l)" -eq 1 ] || fail "not exactly one $kind panel window"
done
desk_shown || fail "the desk no longer shows"
# No compositing manager runs here: a see-through window (one with an alpha channel) would show
# black wherever it is clear, so every window, the desk and each panel, is opaque and paints its
# own background.
for w in $(windows_titled "Tamvo Assistant") $(windows_titled "Tamvo dictate") $(windows_titled "$(panel_title refine)") \
         $(windows_titled "Tamvo meeting"); do
  xwininfo -id "$w" | grep -q 'Depth: 24' || fail "window $w is see-through without a compositing manager"
done
# What the window manager is told of each window: its type first, then its states and desktop.
window_type() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | sed -n 's/.*= \([A-Z_]*\).*/\1/p'; }
window_states() { xprop -id "$1" _NET_WM_STATE 2>/dev/null; }
window_desktop() { xprop -id "$1" _NET_WM_DESKTOP 2>/dev/null | sed -n 's/.*= //p'; }
desk="$(harness_desk_window)"
[ -n "$desk" ] || fail "no desk window"
[ "$(window_type "$desk")" = _NET_WM_WINDOW_TYPE_NORMAL ] || fail "the desk is a $(window_type "$desk"), not a normal window"
assistant="$(windows_titled "Tamvo Assistant" | grep -v "^$desk\$" | head -1)"
check_panel() { # <window> <what> <type> <out of the task bar: yes|no>
  local type states
  type="$(window_type "$1")"
  [ "$type" = "$3" ] || fail "the $2 is a $type, not a $3"
  states="$(window_states "$1")"
  # A manager that keeps no sticky state (openbox) drops it when it maps the window, and shows
  # it on every desktop all the same.
  grep -q _NET_WM_STATE_STICKY <<<"$states" || { viewable "$1" && ! sticky_kept; } ||
    fail "the $2 is not on every workspace: $states"
  [ "$(window_desktop "$1")" = 4294967295 ] || fail "the $2 is on desktop $(window_desktop "$1"), not on all"
  if [ "$4" = yes ]; then
    grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$states" && grep -q _NET_WM_STATE_SKIP_PAGER <<<"$states" ||
      fail "the $2 is listed in the task bar or the pager: $states"
  else
    ! grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$states" || fail "the $2 is left out of the task bar"
  fi
  echo "the $2: $type; $states; desktop $(window_desktop "$1")"
}
sticky_kept() { xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_WM_STATE_STICKY; }
# The panels are written their hints when their hosts attach them, a moment after they are made.
panel_hinted() { [ "$(window_desktop "$1")" = 4294967295 ]; }
for w in "$assistant" $(windows_titled "Tamvo dictate") $(windows_titled "$(panel_title refine)") $(windows_titled "Tamvo meeting"); do
  wait_for 150 panel_hinted "$w" || fail "window $w was never told its workspaces: $(window_states "$w")"
done
check_panel "$assistant" "assistant panel" _NET_WM_WINDOW_TYPE_DOCK yes
check_panel "$(windows_titled "Tamvo dictate")" "dictation bubble" _NET_WM_WINDOW_TYPE_NOTIFICATION yes
check_panel "$(windows_titled "Tamvo meeting")" "meeting bar" _NET_WM_WINDOW_TYPE_UTILITY yes
check_panel "$(windows_titled "$(panel_title refine)")" "rewrite panel" _NET_WM_WINDOW_TYPE_UTILITY no

# The desktop said dark and reduced motion before the app started: the app took both, and the
# panels' windows tell the window manager they are drawn dark.
# The last appearance the log says the app took (it says the defaults before the portal answers).
appearance_logged() { grep "appearance desktop" "$log" | tail -1 | grep -q "dark=$1 reducedMotion=$2"; }
panels_dark() {
  local w
  for w in "$assistant" $(windows_titled "Tamvo dictate") $(windows_titled "Tamvo meeting"); do
    xprop -id "$w" _GTK_THEME_VARIANT 2>/dev/null | grep -q '"dark"' || return 1
  done
}
panels_light() {
  local w
  for w in "$assistant" $(windows_titled "Tamvo dictate") $(windows_titled "Tamvo meeting"); do
    ! xprop -id "$w" _GTK_THEME_VARIANT 2>/dev/null | grep -q '"dark"' || return 1
  done
}
wait_for 100 appearance_logged y y || fail "the app did not take the desktop's dark, reduced-motion setting"
wait_for 100 panels_dark || fail "the panels' windows do not say they are dark: $(xprop -id "$assistant" _GTK_THEME_VARIANT)"
# The user turns both off on the desktop: the app follows at once.
control() {
  dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.tamvo.test.SettingsControl.Set string:org.freedesktop.appearance "string:$1" "uint32:$2" >/dev/null
}
control color-scheme 2 || fail "could not change the portal's colour scheme"
control reduced-motion 0 || fail "could not change the portal's reduced motion"
wait_for 100 appearance_logged n n || fail "the app did not follow the desktop to light with motion"
wait_for 100 panels_light || fail "the panels' windows still say they are dark"
grep "appearance.*desktop" "$log"

# A failed creation or attachment is written to the log as a toolkit error.
if grep -E "ToolkitError .*(Failed to create dialog window|did not attach|view missing)" "$log"; then
  fail "a panel window failed"
fi

harness_quit_app
echo "the desk and its four panel windows ok"
