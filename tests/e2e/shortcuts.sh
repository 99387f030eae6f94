#!/usr/bin/env bash
# A new dictation shortcut takes effect at once: a signed-in user opens Settings, Shortcuts,
# presses Record on the Dictate start row and presses Ctrl+Shift+K. Pressing Ctrl+Shift+K then
# starts a take; the old start, a double tap of Alt, no longer does.
#
#   shortcuts.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
out="${3:-$PWD/e2e-shortcuts.png}"

harness_start_desktop
harness_microphone_from_sink
harness_start_backend
harness_seed_account "Shortcut errand $$"
# A synced voice preset: until the account's presets arrive, a take is refused.
curl -sf -o /dev/null -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"name":"Plain","shortLabel":"PLAIN","intent":"paste","cleanupLevel":"none"}' "$api/presets" ||
  fail "seeding the preset failed"
harness_point_app_at_backend
harness_launch_app
harness_sign_in
wait_for 300 grep -q "sync presets=[1-9]" "$log" || fail "the capture configuration did not reach the native side"
wait_for 300 "$probe" find TamvoAssistant "Shortcut errand $$" || fail "the desk did not open"

takes() { grep -c "recorder started" "$log" || true; }
# The take the last press started ends without sending anything: the recorder is reset for it.
resets() { grep -c "recorder hard-reset.*cancel" "$log" || true; }
cancel_take() {
  local before_reset
  before_reset="$(resets)"
  xdotool key Escape
  reset_more() { [ "$(resets)" -gt "$before_reset" ]; }
  wait_for 100 reset_more || fail "Esc did not end the take"
}
double_tap() {
  xdotool keydown Alt_L sleep 0.04 keyup Alt_L sleep 0.1 keydown Alt_L sleep 0.04 keyup Alt_L
}

# Before: the default double tap of Alt starts a take.
before="$(takes)"
double_tap
started() { [ "$(takes)" -gt "$before" ]; }
wait_for 100 started || fail "the default double tap did not start a take"
cancel_take

# Settings, then Shortcuts.
"$probe" press TamvoAssistant "Settings" || fail "could not open the settings"
wait_for 100 "$probe" showing TamvoAssistant "Shortcuts" || fail "the settings did not open"
"$probe" press TamvoAssistant "Shortcuts" || fail "could not open the Shortcuts pane"
wait_for 100 "$probe" showing TamvoAssistant "Start shortcut" || fail "the Shortcuts pane did not show its rows"
wait_for 100 "$probe" showing TamvoAssistant "Alt ×2" || fail "the pane did not read the hot key document"

# Record: the first Record button is the Dictate start row's.
"$probe" press TamvoAssistant "Record" || fail "could not press Record"
wait_for 100 "$probe" showing TamvoAssistant "Listening…" || fail "the row did not start listening"
wait_for 100 harness_app_has_keyboard || fail "the desk does not have the keyboard to record the chord"
xdotool key ctrl+shift+k
wait_for 100 "$probe" showing TamvoAssistant "Default double-tap is off." || fail "the recorded shortcut was not saved"
"$probe" find TamvoAssistant "Saved" | head -3
# The recorded chord reads as this desktop names it.
wait_for 100 "$probe" showing TamvoAssistant "Ctrl+Shift+K" || fail "the recorded chord is not shown as Ctrl+Shift+K"

# After: the new chord starts a take at once...
before="$(takes)"
xdotool key ctrl+shift+k
wait_for 100 started || fail "the new shortcut did not start a take"
cancel_take

# ...and the old double tap no longer does.
before="$(takes)"
double_tap
# A deliberate time, not a wait for something: a take would have started well within it.
sleep $(( 3 * slow ))
started && fail "the old double tap still started a take"

desk="$(xdotool search --onlyvisible --name 'Tamvo' | head -1 || true)"
[ -n "$desk" ] && harness_screenshot "$desk" "$out" && echo "screenshot: $out"
harness_quit_app
echo "a recorded dictation shortcut started a take at once, and the old one stopped doing so"
