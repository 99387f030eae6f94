#!/usr/bin/env bash
# Dictation, the whole road, as a new user meets it on a desktop with a window manager (openbox)
# and a tray (trayer): a new account signs in and gets the voice presets every account starts
# with, nothing seeded. The user says a sentence into:
#   1. a text field of another application (double tap of Alt to start and to stop): the words
#      land after the field's text with a separating space, and the clipboard holds again what it
#      held before;
#   2. a field whose application exposes nothing over accessibility: the words land all the same,
#      and stay on the clipboard, since nothing can confirm the paste;
#   3. xterm, which pastes the primary selection with Shift+Insert: the words reach the program
#      in the terminal, and stay on the clipboard;
#   4. the first field again, after opening the tray menu and dismissing it with Esc;
#   5. the first field again, the take started from the tray menu's "Dictate";
#   6. the first field again, with a start shortcut recorded in Settings → Shortcuts, the take
#      stopped by the shortcut's second press.
# Every take lands, spaced from the text before it. Then the user selects a word and presses the
# rewrite hot key: the selection is read without disturbing the field or the clipboard. The
# microphone is the monitor of the sound server's own sink; the test "says" the sentence by
# playing synthesised speech into that sink. The backend's recogniser is weak on synthetic speech,
# so each landing is compared with what it makes of the same sentence sent to it directly: at
# least half of its words, and never nothing.
#
#   dictation.sh <folder with TamvoAssistant, tamvo-backend and tamvo-atspi-field-app> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"
# shellcheck source=dictation_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/dictation_steps.sh"

harness_init "$1" "$2"
out="${3:-$PWD/e2e-dictation.png}"
kept="kept on the clipboard $$"

harness_start_desktop
harness_start_tray
harness_microphone_from_sink

harness_start_backend
# A new account: no preset is seeded.
harness_seed_account "Dictation errand $$"
harness_point_app_at_backend
harness_launch_app
harness_sign_in
wait_for 300 grep -q "sync presets=5 " "$log" || fail "the new account's voice presets did not reach the native side"
grep "sync presets=" "$log" | tail -1
dictation_sentence "please write a short note"

dictation_clipboard_owner "$kept"
clipboard_kept() { case "$(field_clipboard "$1")" in *" text/plain|$clip_b64"*) return 0 ;; *) return 1 ;; esac; }
clipboard_holds() {
  local reply b64
  reply="$(field_clipboard "$1")"
  b64="$(printf '%s' "$2" | base64 -w0)"
  case "$reply" in *"text/plain|$b64"*) return 0 ;; *) return 1 ;; esac
}

# landed_after <before> <after>: <after> is <before>, one separating space (none in an empty
# field), and words the recogniser hears.
landed_after() {
  local before="$1" after="$2" added
  case "$after" in "$before"*) ;; *) echo "the old text changed: \"$after\""; return 1 ;; esac
  added="${after#"$before"}"
  if [ -n "$before" ]; then
    case "$added" in " "[!\ ]*) ;; *) echo "not spaced: \"$before\" + \"$added\""; return 1 ;; esac
  fi
  [ -n "${added// /}" ] || { echo "nothing landed"; return 1; }
  shares_words "$added"
}

# --- 1. The field, with its application in front.
dictation_field main "Dear team."
main_window="$(field_window main)"
before="$(field_value main)"
dictate double_tap double_tap
has_grown() { [ "$(field_value main)" != "$1" ]; }
wait_for 100 has_grown "$before" || fail "no text arrived in the field"
heard="$(field_value main)"
echo "1. the field holds: \"$heard\""
landed_after "$before" "$heard" || fail "the field's first take did not land as it should"
grep -q "TextSelection: voice insert → pasted" "$app_out" || fail "the paste was not confirmed"
wait_for 50 clipboard_kept main || fail "the clipboard was not put back: $(field_clipboard main)"
first_take="$heard"

# Rewrite: the user selects the first word and presses the rewrite hot key (Super+Shift+I). The
# selection is read from the field and rewritten by the backend; the field and the clipboard
# stay as they are until the user chooses Replace.
[ "$(field_ask main "select 0 4")" = selected ] || fail "the field did not select its first word"
rewrites_before="$(grep -c "rewrite ok" "$log" || true)"
xdotool key super+shift+i
rewritten() { [ "$(grep -c "rewrite ok" "$log" || true)" -gt "$rewrites_before" ]; }
wait_for 200 rewritten || fail "the selection was not rewritten"
# The panel's note follows the backend's answer, a moment after the result is logged.
ready_noted() { grep -q 'note message="Ready · Refine writing"' "$log"; }
wait_for 50 ready_noted || fail "the rewrite did not say it is ready"
[ "$(field_value main)" = "$first_take" ] || fail "the field changed before Replace: $(field_value main)"
wait_for 50 clipboard_kept main || fail "the rewrite's read left the clipboard changed: $(field_clipboard main)"
xdotool key Escape
rewrite_closed() { ! "$probe" showing TamvoAssistant "Replace" >/dev/null 2>&1; }
wait_for 100 rewrite_closed || fail "Esc did not close the rewrite"
field_has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(field_window main)" ]; }
wait_for 100 field_has_keyboard || fail "the field did not have the keyboard again after the rewrite"
# The caret back at the end of the field.
[ "$(field_ask main "select ${#first_take} 0")" = selected ] || fail "the field did not take the caret to its end"

# --- 2. A field whose application is silent over accessibility.
dictation_field silent "" AT_SPI_BUS_ADDRESS="unix:path=$work/no-accessibility-bus" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0
unconfirmed_before="$(grep -c "unconfirmed, kept on the clipboard" "$app_out" || true)"
dictate double_tap double_tap
has_text() { [ -n "$(field_value silent)" ]; }
wait_for 100 has_text || fail "no text arrived in the field that accessibility does not show"
silent_text="$(field_value silent)"
echo "2. the silent field holds: \"$silent_text\""
landed_after "" "$silent_text" || fail "the silent field's take did not land"
reported_unconfirmed() { [ "$(grep -c "unconfirmed, kept on the clipboard" "$app_out" || true)" -gt "$unconfirmed_before" ]; }
wait_for 50 reported_unconfirmed || fail "the paste into the silent field was not reported unconfirmed"
clipboard_holds silent "$silent_text" || fail "the unconfirmed text is not on the clipboard: $(field_clipboard silent)"
told_on_clipboard() { grep -q "note message=\"Pasted — this app doesn't show its text, so it is also on the clipboard.\"" "$log"; }
wait_for 50 told_on_clipboard || fail "the user was not told that the text is on the clipboard"

# --- 3. xterm: what is pasted reaches the program in the terminal.
xterm -T Term -geometry 80x10+40+600 -e sh -c 'stty raw -echo; exec cat >"$0"' "$work/xterm.out" \
  >"$work/xterm.log" 2>&1 &
pids+=($!)
term_front() { xdotool getactivewindow getwindowname 2>/dev/null | grep -qx Term; }
wait_for 100 term_front || fail "xterm did not come to front"
term_has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(xdotool getactivewindow 2>/dev/null)" ]; }
wait_for 100 term_has_keyboard || fail "xterm did not get the keyboard"
dictate double_tap double_tap
term_text() { [ -s "$work/xterm.out" ] && [ -n "$(tr -d '[:space:]' <"$work/xterm.out")" ]; }
wait_for 100 term_text || fail "nothing reached the terminal"
term_heard="$(cat "$work/xterm.out")"
echo "3. the terminal got: \"$term_heard\""
shares_words "$term_heard" || fail "the terminal got too few of the words"
clipboard_holds silent "$term_heard" || fail "the terminal's text is not on the clipboard: $(field_clipboard silent)"

# The tray icon and its menu (an override-redirect window of the app).
icon_window() { harness_tray_icon; }
menus() { harness_menus; }
menu_open() { [ -n "$(menus)" ]; }
menu_closed() { [ -z "$(menus)" ]; }
open_menu() {
  local icon
  icon="$(icon_window)"
  [ -n "$icon" ] || fail "the tray has no icon of the app"
  xdotool mousemove --window "$icon" 8 8 click 3
  wait_for 100 menu_open || fail "the tray menu did not open"
  xdotool mousemove 2 990
}
# The menu takes the keyboard once it shows; keys sent before that go elsewhere.
press() { harness_menu_keys "$@"; }

# landed_in_main <what>: the main field grew by a spaced take.
landed_in_main() {
  local before="$1" what="$2" now
  wait_for 100 has_grown "$before" || fail "$what: no text arrived in the field"
  now="$(field_value main)"
  echo "$what: the field holds: \"$now\""
  landed_after "$before" "$now" || fail "$what: the take did not land as it should"
}

# --- 4. After the tray menu was opened and dismissed.
activate "$main_window"
open_menu
press Escape
wait_for 100 menu_closed || fail "Esc did not close the tray menu"
activate "$main_window"
before="$(field_value main)"
dictate double_tap double_tap
landed_in_main "$before" "4. after the tray menu"

# --- 5. From the tray menu's "Dictate" (Open Desk…, then Dictate; the status row is skipped).
activate "$main_window"
before="$(field_value main)"
tray_dictate() { open_menu; press Down Down Return; }
dictate tray_dictate double_tap
landed_in_main "$before" "5. from the tray's Dictate"

# --- 6. A start shortcut recorded in Settings → Shortcuts, stopped by its second press.
open_menu
press Down Return
wait_for 100 "$probe" showing TamvoAssistant "Settings" || fail "Open Desk… did not show the desk"
"$probe" press TamvoAssistant "Settings" || fail "could not open the settings"
wait_for 100 "$probe" showing TamvoAssistant "Shortcuts" || fail "the settings did not open"
"$probe" press TamvoAssistant "Shortcuts" || fail "could not open the Shortcuts pane"
wait_for 100 "$probe" showing TamvoAssistant "Start shortcut" || fail "the Shortcuts pane did not show its rows"
"$probe" press TamvoAssistant "Record" || fail "could not press Record"
wait_for 100 "$probe" showing TamvoAssistant "Listening…" || fail "the row did not start listening"
wait_for 100 harness_app_has_keyboard || fail "the desk does not have the keyboard to record the chord"
xdotool key ctrl+shift+k
wait_for 100 "$probe" showing TamvoAssistant "Default double-tap is off." || fail "the recorded shortcut was not saved"
wait_for 100 "$probe" showing TamvoAssistant "Ctrl+Shift+K" || fail "the recorded chord is not shown"
activate "$main_window"
shortcut() { xdotool key ctrl+shift+k; }
for round in 1 2; do
  before="$(field_value main)"
  dictate shortcut shortcut
  landed_in_main "$before" "6. with the recorded shortcut (round $round)"
done

import -window root "$out" && echo "screenshot: $out"

echo quit >&"$FIELD_main_IN"
echo quit >&"$FIELD_silent_IN"
harness_quit_app
echo "every take landed: in a field, in a silent field, in xterm, after the tray menu, from its Dictate and with a recorded shortcut"
