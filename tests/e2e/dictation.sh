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
#   7. mousepad (GTK);
#   8. mousepad, pressing ← and 2 while the take records: the take's preset changes, and mousepad
#      gets neither key (its text and caret stay);
#   9. mousepad, a second take started half a second after a stop: both land;
#  10. mousepad, pressing Alt+Tab while the take records: the windows switch, the take lands;
#  16. mousepad, a digit pressed 0.05 s after the second tap: the take takes it for its preset,
#      and mousepad's text and caret stay;
#  17. mousepad holding a large document (1 MB in four tabs): a stop double tap 0.2 s after the
#      start ends the take, and Esc during a take cancels it, while the app answers throughout;
#  11. the desk's own "Filter notes…" field after using mousepad: the words go there, and mousepad
#      is neither raised nor changed;
#  11b. the desk with the keyboard on its sidebar's "Tasks" button: nothing is raised or typed into;
#      the words wait in the dictation bubble with Copy and Paste here, and Paste here puts them
#      into the field the user then clicks into;
#  12. a Tk entry and 13. xedit, which name no process and show nothing over accessibility: each
#      gets its own paste key, the words land spaced, and no paste that landed is called failed;
#      a rewrite's Replace there leaves exactly the rewritten text, with the whole text selected;
#  14. (a rewrite) a selection in xterm with a shell running cat: it is read from the primary
#      selection, and no copy key reaches the terminal;
#  15. the first field, the server stopped while the take records: the failure is read whole by a
#      screen reader, and once the server is back the take lands by itself, without Retry;
#  15b. the same, but the user went on to mousepad meanwhile: the take is neither pasted there nor
#      into the window it was made for, nothing is raised, and it waits in the bubble until Paste
#      here;
#  18. no microphone: the tray's Dictate and Record meeting say that none is connected;
#   6. the first field again, with a start shortcut recorded in Settings → Shortcuts, the take
#      stopped by the shortcut's second press (last: it turns the double tap off); the recorder
#      first refuses Improve's shortcut, without running the rewrite, and a bare letter.
# Every take lands, spaced from the text before it. After the first take the user selects a word
# and presses the rewrite hot key: the selection is read without disturbing the field or the
# clipboard, and the rewrite panel shows in a capture of the whole screen (no compositing manager
# runs). The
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
# A failure shows the screen as it was.
harness_report_more() { import -window root "${out%.png}-failed.png" && echo "screenshot: ${out%.png}-failed.png"; }

harness_start_desktop
harness_start_tray
harness_microphone_from_sink

harness_start_backend
# Stopped and started again in step 15.
backend_pid="${pids[-1]}"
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
# No compositing manager runs: the panel must show its content in a capture of the whole screen,
# as a user sees it, not only in a capture of its own window.
refine_window() {
  local w
  for w in $(harness_app_windows); do
    xprop -id "$w" WM_NAME 2>/dev/null | grep -q '= "Tamvo\( — Tamvo Assistant\)\?"$' || continue
    xwininfo -id "$w" | grep -q 'Map State: IsViewable' && { echo "$w"; return 0; }
  done
  return 1
}
# The mean lightness (0 black to 1 white) of the rewrite panel in a capture of the whole screen.
panel_lightness_on_screen() {
  local w x y width height
  w="$(refine_window)" || return 1
  read -r x y width height < <(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}')
  # Read from a copy of its own: another run of this walk may write the same screenshot.
  import -window root "$work/rewrite-screen.png" || return 1
  cp "$work/rewrite-screen.png" "${out%.png}-rewrite-screen.png"
  convert "$work/rewrite-screen.png" -crop "${width}x${height}+${x}+${y}" +repage -colorspace Gray -format '%[fx:mean]' info:
}
lightness="$(panel_lightness_on_screen)" || fail "the rewrite panel's window was not found on screen"
echo "the rewrite panel in a capture of the whole screen: lightness $lightness (screenshot: ${out%.png}-rewrite-screen.png)"
awk -v m="$lightness" 'BEGIN {exit !(m > 0.6)}' || fail "the rewrite panel is dark in a capture of the whole screen ($lightness)"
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
# Where nothing shows the field's text the separating space is typed before the paste: the
# clipboard holds the words alone.
clipboard_holds silent "${silent_text# }" || fail "the unconfirmed text is not on the clipboard: $(field_clipboard silent)"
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
# One take's words, not two takes' (a second take nobody asked for once pasted here as well).
[ "$(wc -w <<<"$term_heard")" -lt $(( 2 * $(wc -w <<<"$direct") )) ] || fail "the terminal got more than one take"
clipboard_holds silent "$term_heard" || fail "the terminal's text is not on the clipboard: $(field_clipboard silent)"

# The tray icon and its menu (an override-redirect window of the app).
icon_window() { harness_tray_icon; }
menus() { harness_menus; }
menu_open() { [ -n "$(menus)" ]; }
menu_closed() { [ -z "$(menus)" ]; }
open_menu() {
  harness_click_tray_icon "the tray menu"
  xdotool mousemove 2 990
}
# The menu takes the keyboard once it shows; keys sent before that go elsewhere.
press() { harness_menu_keys "$@"; }

# landed_in <reader> <before> <what>: the text that <reader> prints grew by a spaced take.
landed_in() {
  local reader="$1" before="$2" what="$3" now
  grown() { [ "$($1)" != "$2" ]; }
  wait_for 100 grown "$reader" "$before" || fail "$what: no text arrived"
  now="$($reader)"
  echo "$what: holds \"$now\""
  landed_after "$before" "$now" || fail "$what: the take did not land as it should"
}
main_text() { field_value main; }
landed_in_main() { landed_in main_text "$@"; }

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

# --- 7. mousepad (GTK), whose field accessibility shows: the words land after its text, spaced.
dictation_mousepad "Dear team."
landed_in_mousepad() { landed_in mousepad_text "$@"; }
before="$(mousepad_text)"
dictate double_tap double_tap
landed_in_mousepad "$before" "7. mousepad"

# --- 8. The keys of a take stay in the app: ← and 2, pressed while a take records with mousepad in
# front, change the take's preset, and mousepad gets neither: its text and caret stay as they were,
# so the words land at the end of its text.
before="$(mousepad_text)"
[ "$(mousepad_caret)" = "${#before}" ] || fail "mousepad's caret is not at the end of its text ($(mousepad_caret))"
notes_of() { grep -c "note message=\"$1" "$log" || true; }
more_notes() { [ "$(notes_of "$1")" -gt "$2" ]; }
latches_opened() { grep -c "dictate preset-latch count=[0-9]* open=y" "$log" || true; }
start_and_switch_presets() {
  local opened stepped slotted
  opened="$(latches_opened)"
  stepped="$(notes_of "Preset · ")"
  slotted="$(notes_of "Preset 2 · ")"
  double_tap
  latch_opened() { [ "$(latches_opened)" -gt "$opened" ]; }
  wait_for $(( 100 * slow )) latch_opened || fail "the take did not take its preset keys"
  xdotool key Left
  wait_for 100 more_notes "Preset · " "$stepped" || fail "← did not change the take's preset"
  xdotool key 2
  wait_for 100 more_notes "Preset 2 · " "$slotted" || fail "2 did not choose the preset of slot 2"
  import -window root "${out%.png}-preset-keys.png" && echo "screenshot: ${out%.png}-preset-keys.png"
  [ "$(mousepad_text)" = "$before" ] || fail "a key of the take reached mousepad: \"$(mousepad_text)\""
}
dictate start_and_switch_presets double_tap
grep "note message=\"Preset" "$log" | tail -2
landed_in_mousepad "$before" "8. after ← and 2"

# --- 9. A second take started half a second after a stop, while the first is on its way: both
# land, one after the other.
before="$(mousepad_text)"
ended="$(takes_ended)"
settled="$(takes_settled)"
pasted_into_mousepad() { grep -c "TextSelection: voice insert → pasted into mousepad" "$app_out" || true; }
pasted="$(pasted_into_mousepad)"
take_start double_tap
take_speak
double_tap
# The user's own pace before the next sentence, not a wait for the app.
sleep 0.5
take_start double_tap
take_speak
double_tap
takes_landed $(( ended + 1 )) "$settled" "started half a second after a stop"
both_pasted() { [ "$(pasted_into_mousepad)" -ge $(( pasted + 2 )) ]; }
wait_for 100 both_pasted || fail "9. not both takes were pasted into mousepad"
landed_in_mousepad "$before" "9. two takes half a second apart"
added="$(mousepad_text)"
added="${added#"$before"}"
# Each take brings its sentence: twice as many words as one.
[ "$(wc -w <<<"$added")" -ge $(( 2 * $(wc -w <<<"$direct") - 2 )) ] || fail "9. only one take's words landed: \"$added\""

# --- 10. Alt+Tab during a take switches windows and the take goes on: it lands where it began.
before="$(mousepad_text)"
main_before="$(field_value main)"
ended="$(takes_ended)"
settled="$(takes_settled)"
take_start double_tap
xdotool key alt+Tab
switched() { [ "$(xdotool getactivewindow 2>/dev/null)" != "$mousepad_window" ]; }
wait_for 100 switched || fail "Alt+Tab did not switch windows during the take"
echo "10. Alt+Tab went to: $(xdotool getactivewindow getwindowname 2>/dev/null)"
take_speak
double_tap
takes_landed "$ended" "$settled" "with Alt+Tab in it"
landed_in_mousepad "$before" "10. after Alt+Tab"
[ "$(field_value main)" = "$main_before" ] || fail "10. the take landed in another window too"

# --- 16. The take's keys are taken from the moment its double tap is recognised: a digit pressed
# 0.05 s after the second tap chooses the take's preset, and mousepad gets nothing of it.
activate "$mousepad_window"
before="$(mousepad_text)"
[ "$(mousepad_caret)" = "${#before}" ] || fail "16. mousepad's caret is not at the end of its text ($(mousepad_caret))"
slotted="$(notes_of "Preset 2 · ")"
double_tap_then_two() {
  xdotool keydown Alt_L sleep 0.04 keyup Alt_L sleep 0.1 keydown Alt_L sleep 0.04 keyup Alt_L sleep 0.05 key 2
}
latch_closed_on_speech() { grep -c "dictate preset-latch open=n speech=y" "$log" || true; }
closed_before="$(latch_closed_on_speech)"
ended="$(takes_ended)"
settled="$(takes_settled)"
take_start double_tap_then_two
wait_for 100 more_notes "Preset 2 · " "$slotted" || fail "16. the 2 right after the double tap did not choose the preset of slot 2"
take_speak
# Once the user speaks the latch closes: the bubble shows the preset without its position.
latch_closed() { [ "$(latch_closed_on_speech)" -gt "$closed_before" ]; }
wait_for 100 latch_closed || fail "16. the latch did not close once the user spoke"
import -window root "${out%.png}-spoken.png" && echo "screenshot: ${out%.png}-spoken.png"
double_tap
takes_landed "$ended" "$settled" "with a digit right after its double tap"
landed_in_mousepad "$before" "16. a digit right after the double tap"
case "$(mousepad_text)" in *2*) fail "16. the 2 reached mousepad: \"$(mousepad_text)\"" ;; esac

# --- 17. mousepad holding a large document (1 MB in four tabs), whose accessibility answers
# slowly: the app answers throughout, so a stop double tap 0.2 s after the start ends the take,
# and Esc during a take cancels it.
dictation_mousepad_large
# A take this short is told to be too short (or to have caught no audio at all): that note says
# the stop ended it.
short_notes() { echo $(( $(notes_of "Too short") + $(notes_of "No audio was captured") )); }
short_before="$(short_notes)"
more_short_notes() { [ "$(short_notes)" -gt "$short_before" ]; }
starts="$(grep -c "recorder started" "$log" || true)"
# The start, and 0.2 s later the stop, as one user's hand.
xdotool keydown Alt_L sleep 0.04 keyup Alt_L sleep 0.1 keydown Alt_L sleep 0.04 keyup Alt_L sleep 0.2 \
  keydown Alt_L sleep 0.04 keyup Alt_L sleep 0.1 keydown Alt_L sleep 0.04 keyup Alt_L
wait_for 100 more_short_notes || fail "17. the stop 0.2 s after the start was not recognised ($(tail -5 "$log"))"
[ "$(grep -c "recorder started" "$log" || true)" -eq $(( starts + 1 )) ] || fail "17. the stop's taps started another take"
takes_asked=$(( takes_asked + 1 ))
cancelled="$(notes_of "Dictation cancelled — Esc was pressed.")"
take_start double_tap
xdotool key Escape
wait_for 100 more_notes "Dictation cancelled — Esc was pressed." "$cancelled" || fail "17. Esc during the take did not cancel it"
import -window root "${out%.png}-large-document.png" && echo "screenshot: ${out%.png}-large-document.png"
echo "17. with 1 MB in mousepad: a stop 0.2 s after the start ended the take, and Esc cancelled the next"
# The large document's tabs go, as the user closes them.
large_open() { xdotool search --onlyvisible --name 'large-[1-4]\.txt' >/dev/null 2>&1; }
for _ in 1 2 3 4; do large_open && xdotool key ctrl+w; done
wait_for 100 bash -c '! xdotool search --onlyvisible --name "large-[1-4]\.txt"' || fail "17. the large document's tabs did not close"

# --- 11. The desk's own field, after using mousepad: the words go into the desk's "Filter notes…"
# where the user types; mousepad, the application used last, is neither raised nor changed.
activate "$mousepad_window"
before="$(mousepad_text)"
open_menu
press Down Return
wait_for 100 harness_desk_shown || fail "Open Desk… did not show the desk"
harness_caret_into "Filter notes" || fail "could not click into the desk's filter field"
desk_window="$(xdotool getactivewindow)"
typed_into_desk() { grep -c "TextSelection: voice insert → typed into this app's field" "$app_out" || true; }
typed="$(typed_into_desk)"
dictate double_tap double_tap
filter_text() { { "$probe" dump TamvoAssistant 2>/dev/null || true; } | sed -n 's/^ *\[text\] Filter notes | //p' | head -1; }
filtered() { [ -n "$(filter_text)" ]; }
wait_for 100 filtered || fail "11. no text arrived in the desk's filter field"
echo "11. the desk's filter field holds: \"$(filter_text)\""
shares_words "$(filter_text)" || fail "11. the desk's filter field got too few of the words"
[ "$(typed_into_desk)" -gt "$typed" ] || fail "11. the text was not typed into the desk's own field"
[ "$(xdotool getactivewindow)" = "$desk_window" ] || fail "11. another window was raised over the desk"
[ "$(mousepad_text)" = "$before" ] || fail "11. mousepad changed: \"$(mousepad_text)\""
harness_settled_shot "$desk_window" "${out%.png}-desk-filter.png" && echo "screenshot: ${out%.png}-desk-filter.png"

# --- 11b. The desk in front with the keyboard on its sidebar's "Tasks" button, which takes no text:
# nothing is raised and nothing is typed anywhere; the words wait in the dictation bubble, which
# says to click into a text field and offers Copy and Paste here. The user clicks into the desk's
# filter field and presses Paste here: the words go there.
harness_caret_into "Tasks" || fail "11b. could not put the keyboard on the desk's Tasks button"
echo "11b. the keyboard is on: $(harness_focused)"
filter_before="$(filter_text)"
held_logged() { grep -c "DictateEngine: text held in the bubble" "$app_out" || true; }
held_before="$(held_logged)"
take_start double_tap
take_speak
double_tap
more_held() { [ "$(held_logged)" -gt "$1" ]; }
wait_for 400 more_held "$held_before" || fail "11b. the words did not wait in the bubble"
wait_for 100 "$probe" showing TamvoAssistant "Paste here" || fail "11b. the bubble does not offer Paste here"
"$probe" showing TamvoAssistant "Copy" >/dev/null || fail "11b. the bubble does not offer Copy"
"$probe" find TamvoAssistant "Click into a text field" >/dev/null || fail "11b. the bubble does not say to click into a text field"
[ "$(xdotool getactivewindow)" = "$desk_window" ] || fail "11b. another window was raised over the desk"
[ "$(mousepad_text)" = "$before" ] || fail "11b. mousepad changed: \"$(mousepad_text)\""
[ "$(filter_text)" = "$filter_before" ] || fail "11b. the desk's filter field changed before Paste here"
import -window root "${out%.png}-held.png" && echo "screenshot: ${out%.png}-held.png"
harness_caret_into "Filter notes" || fail "11b. could not click into the desk's filter field"
xdotool key End
"$probe" press TamvoAssistant "Paste here" || fail "11b. could not press Paste here"
filter_grew() { [ "$(filter_text)" != "$filter_before" ]; }
wait_for 100 filter_grew || fail "11b. Paste here put nothing into the filter field"
echo "11b. after Paste here the filter field holds: \"$(filter_text)\""
landed_after "$filter_before" "$(filter_text)" || fail "11b. Paste here did not put the words after the field's text"
[ "$(mousepad_text)" = "$before" ] || fail "11b. mousepad changed: \"$(mousepad_text)\""

# rewrite_of <text>: what the backend makes of <text> with the "refine" action, trimmed as the app
# shows it.
rewrite_of() {
  python3 -c 'import json, sys; print(json.dumps({"text": sys.argv[1], "action": "refine"}))' "$1" |
    curl -sf -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' --data-binary @- "$api/rewrite" |
    python3 -c 'import json, sys; sys.stdout.write(json.load(sys.stdin)["text"].strip())'
}
# rewrite_and_replace <step>: the rewrite hot key on the selection, then Replace once it is ready.
rewrite_and_replace() {
  local ready
  ready="$(notes_of "Ready · Refine writing")"
  xdotool key super+shift+i
  wait_for 200 more_notes "Ready · Refine writing" "$ready" || fail "$1: the selection was not rewritten"
  "$probe" press TamvoAssistant "Replace" || fail "$1: could not press Replace"
}
# Nothing shows these fields' text: a Replace there is never called "Replaced".
replaced_notes() { grep -c 'note message="Replaced"' "$log" || true; }

# --- 12. and 13. A Tk entry and xedit (the Athena text widget), which name no process on their
# windows and show nothing over accessibility: each is known by its own window, gets the paste
# key it takes (Ctrl+V in Tk; Shift+Insert with the primary selection in xedit, where Ctrl+V
# scrolls), and the words land spaced; nothing claims the paste failed.
unconfirmable() { grep -c "Could not confirm insertion" "$log" || true; }
false_alarms="$(unconfirmable)"
dictation_tk_field tk "Dear team."
before="$(field_value tk)"
dictate double_tap double_tap
tk_text() { field_value tk; }
landed_in tk_text "$before" "12. the Tk entry"
grep -q "TextSelection: voice insert → sent to tk_field.tcl unconfirmed" "$app_out" ||
  fail "12. the paste was not sent to the Tk entry's own window"

# --- 12b. Rewrite → Replace with the Tk entry's whole text selected: exactly the rewrite is left (Tk's
# own paste goes in beside its selection, so the selection goes first). The text is one the
# rewrite changes.
tk_before="dear team,  please review   the plan"
[ "$(field_ask tk "text $(printf '%s' "$tk_before" | base64 -w0)")" = set ] || fail "12b. the Tk entry did not take its text"
expected="$(rewrite_of "$tk_before")"
[ -n "$expected" ] && [ "$expected" != "$tk_before" ] || fail "12b. the backend's rewrite changes nothing: \"$expected\""
[ "$(field_ask tk "select 0 ${#tk_before}")" = selected ] || fail "12b. the Tk entry did not select its text"
replaced_before="$(replaced_notes)"
rewrite_and_replace "12b."
tk_is_rewrite() { [ "$(field_value tk)" = "$expected" ]; }
wait_for 100 tk_is_rewrite || fail "12b. the Tk entry holds \"$(field_value tk)\", not exactly \"$expected\""
echo "12b. Replace left the Tk entry with: \"$(field_value tk)\""
wait_for 50 grep -q "TextSelection: rewrite replace → sent to tk_field.tcl unconfirmed" "$app_out" ||
  fail "12b. the replace was not reported unconfirmed"
[ "$(replaced_notes)" = "$replaced_before" ] || fail "12b. a replace nothing could see was called Replaced"

dictation_xedit "Dear team."
dictate double_tap double_tap
# The walk saves with keys of its own: they go only once the app has sent its paste. A key of the
# app's between the walk's Ctrl+X and Ctrl+S turns that Ctrl+S into xedit's search, whose window
# then takes every key after it, and nothing is saved again.
wait_for 100 grep -q "TextSelection: voice insert → sent to xedit unconfirmed" "$app_out" || fail "13. the paste was not sent to xedit"
wait_for 50 xedit_saved_other_than "Dear team." || fail "13. no text arrived in xedit"
echo "13. xedit holds: \"$(cat "$work/xedit.txt")\""
landed_after "Dear team." "$(cat "$work/xedit.txt")" || fail "13. the take did not land in xedit as it should"

# --- 13b. Rewrite → Replace in xedit, its line selected with the mouse: exactly the rewrite is left.
# The user first types words the rewrite changes at the end of the line.
xdotool key ctrl+e
xdotool type --delay 40 " see  you   soon"
wait_for 50 xedit_saved_other_than "$(cat "$work/xedit.txt")" || fail "13b. xedit did not take the typed words"
xedit_before="$(cat "$work/xedit.txt")"
expected="$(rewrite_of "$xedit_before")"
[ -n "$expected" ] && [ "$expected" != "$xedit_before" ] || fail "13b. the backend's rewrite changes nothing: \"$expected\""
read -r left top < <(xwininfo -id "$xedit_window" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')
# The text's first line, under the buttons, the messages and the file's label.
xdotool mousemove $(( left + 16 )) $(( top + 136 )) mousedown 1 mousemove $(( left + 300 )) $(( top + 136 )) \
  mousemove $(( left + 510 )) $(( top + 136 )) mouseup 1
primary_reads_before="$(grep -c "TextSelection: rewrite read the primary selection" "$app_out" || true)"
replaced_before="$(replaced_notes)"
replaces_sent() { grep -c "TextSelection: rewrite replace → sent to xedit" "$app_out" || true; }
sent_before="$(replaces_sent)"
rewrite_and_replace "13b."
[ "$(grep -c "TextSelection: rewrite read the primary selection" "$app_out" || true)" -gt "$primary_reads_before" ] ||
  fail "13b. the rewrite did not read xedit's selection"
# As in 13: the walk's save keys go once the app's Delete and paste are out.
replace_sent() { [ "$(replaces_sent)" -gt "$sent_before" ]; }
wait_for 100 replace_sent || fail "13b. the replace was not sent to xedit"
xedit_is_rewrite() { xdotool key ctrl+x ctrl+s; [ "$(cat "$work/xedit.txt")" = "$expected" ]; }
wait_for 50 xedit_is_rewrite || fail "13b. xedit holds \"$(cat "$work/xedit.txt")\", not exactly \"$expected\""
echo "13b. Replace left xedit with: \"$(cat "$work/xedit.txt")\""
[ "$(replaced_notes)" = "$replaced_before" ] || fail "13b. a replace nothing could see was called Replaced"
[ "$(unconfirmable)" = "$false_alarms" ] || fail "12./13. a paste that landed was reported as not confirmed"
import -window root "${out%.png}-tk-xedit.png" && echo "screenshot: ${out%.png}-tk-xedit.png"

# --- 14. Rewrite of a selection in xterm, a shell running cat there: the selection is read from
# the primary selection, and no copy key reaches the terminal (its Ctrl+C would interrupt cat;
# with the terminal raw, it arrives as the byte 0x03).
sentence="Dear team, please review the plan."
xterm -T Rewrite -geometry 60x5+600+720 -e sh -c 'printf "%s\r\n" "$1"; stty raw -echo; cat >"$0"' \
  "$work/rewrite-term.out" "$sentence" >"$work/rewrite-term.log" 2>&1 &
pids+=($!)
rewrite_term_front() { xdotool getactivewindow getwindowname 2>/dev/null | grep -qx Rewrite; }
wait_for 100 rewrite_term_front || fail "14. the terminal did not come to front"
rewrite_term="$(xdotool getactivewindow)"
wait_for 100 test -e "$work/rewrite-term.out" || fail "14. cat did not start in the terminal"
# The user selects the sentence: a triple click on its line.
read -r left top < <(xwininfo -id "$rewrite_term" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')
xdotool mousemove $(( left + 30 )) $(( top + 8 )) click --repeat 3 --delay 60 1
# The line's selection: the sentence, with its line break.
primary_reads() { grep -c "TextSelection: rewrite read the primary selection ($(( ${#sentence} + 1 )) chars)" "$app_out" || true; }
read_before="$(primary_reads)"
ready_before="$(notes_of "Ready · Refine writing")"
no_copy_key() { [ "$(tr -dc '\003' <"$work/rewrite-term.out" | wc -c)" -eq 0 ] || fail "14. a copy key reached the terminal (0x03 arrived)"; }
xdotool key super+shift+i
if ! wait_for 200 more_notes "Ready · Refine writing" "$ready_before"; then
  no_copy_key
  fail "14. the terminal's selection was not rewritten"
fi
no_copy_key
[ "$(primary_reads)" -gt "$read_before" ] || fail "14. the selection was not read from the primary selection"
import -window root "${out%.png}-xterm-rewrite.png" && echo "screenshot: ${out%.png}-xterm-rewrite.png"
xdotool key Escape
wait_for 100 rewrite_closed || fail "14. Esc did not close the rewrite"
no_copy_key

# --- 15. The server goes away while a take records: the failure says so, and once the server is
# back the take lands by itself within a few seconds, without Retry, whether the failure still
# shows or not.
activate "$main_window"
before="$(field_value main)"
unreachable_before="$(notes_of "Cannot reach the server")"
take_start double_tap
take_speak
kill "$backend_pid"
wait "$backend_pid" 2>/dev/null || true
double_tap
wait_for 300 more_notes "Cannot reach the server" "$unreachable_before" || fail "15. the failure to reach the server was not told"
import -window root "${out%.png}-server-gone.png" && echo "screenshot: ${out%.png}-server-gone.png"
# A screen reader reads the whole message, not the part the pill has room for.
"$probe" find TamvoAssistant "Cannot reach the server. The dictation is kept and sent as soon as the server answers." >/dev/null ||
  fail "15. the failure message cannot be read whole over accessibility"
[ "$(field_value main)" = "$before" ] || fail "15. text arrived while the server was away"
port="${api#http://127.0.0.1:}"
port="${port%%/*}"
listening="$(grep -c "listening on" "$work/backend.log")"
"$bin/tamvo-backend" --port "$port" --data "$work/backend" >>"$work/backend.log" 2>&1 &
pids+=($!)
backend_back() { [ "$(grep -c "listening on" "$work/backend.log")" -gt "$listening" ]; }
wait_for 100 backend_back || fail "15. the backend did not start again on port $port"
wait_for 400 has_grown "$before" || fail "15. the kept take did not land by itself once the server was back"
landed_in_main "$before" "15. after the server came back"
grep -q "DictateEngine: sending a kept take again" "$app_out" || fail "15. the take was not sent again by itself"

# --- 15b. The server goes away while a take records, and the user goes on to mousepad before it is
# back: the kept take is sent by itself, but pasted neither into mousepad nor into the field it
# was made for, and nothing is raised. It waits in the bubble; Paste here puts it into mousepad.
activate "$mousepad_window"
xdotool key ctrl+End
mousepad_before="$(mousepad_text)"
activate "$main_window"
before="$(field_value main)"
unreachable_before="$(notes_of "Cannot reach the server")"
take_start double_tap
take_speak
backend_pid="${pids[-1]}"
kill "$backend_pid"
wait "$backend_pid" 2>/dev/null || true
double_tap
wait_for 300 more_notes "Cannot reach the server" "$unreachable_before" || fail "15b. the failure to reach the server was not told"
# The user moves on.
activate "$mousepad_window"
held_before="$(held_logged)"
listening="$(grep -c "listening on" "$work/backend.log")"
"$bin/tamvo-backend" --port "$port" --data "$work/backend" >>"$work/backend.log" 2>&1 &
pids+=($!)
wait_for 100 backend_back || fail "15b. the backend did not start again on port $port"
wait_for 400 more_held "$held_before" || fail "15b. the kept take did not wait in the bubble once the server was back"
wait_for 100 "$probe" showing TamvoAssistant "Paste here" || fail "15b. the bubble does not offer Paste here"
"$probe" find TamvoAssistant "arrived after you moved on" >/dev/null || fail "15b. the bubble does not say why the words wait"
[ "$(field_value main)" = "$before" ] || fail "15b. the kept take was pasted into the window the user left: \"$(field_value main)\""
[ "$(mousepad_text)" = "$mousepad_before" ] || fail "15b. the kept take was pasted into mousepad: \"$(mousepad_text)\""
[ "$(xdotool getactivewindow)" = "$mousepad_window" ] || fail "15b. another window was raised over mousepad"
import -window root "${out%.png}-kept-held.png" && echo "screenshot: ${out%.png}-kept-held.png"
pasted_held() { grep -c "DictateEngine: idle after the held text was pasted" "$app_out" || true; }
pasted_before="$(pasted_held)"
"$probe" press TamvoAssistant "Paste here" || fail "15b. could not press Paste here"
landed_in_mousepad "$mousepad_before" "15b. Paste here into mousepad"
# The bubble shows that it went in, then goes.
more_pasted() { [ "$(pasted_held)" -gt "$pasted_before" ]; }
wait_for 100 more_pasted || fail "15b. the dictation did not settle after Paste here"
[ "$(field_value main)" = "$before" ] || fail "15b. the kept take went into the window the user left too"

# --- 18. No microphone: the tray's Dictate and Record meeting say that none is connected, on the
# dictation bubble and on the meeting bar, instead of doing nothing.
microphone_modules() { pactl list short modules | awk '$2 == "module-null-source" || $2 == "module-remap-source" {print $1}'; }
for module in $(microphone_modules); do pactl unload-module "$module" || fail "18. could not take the microphone away"; done
# Whether the menu offers "Allow Microphone…" above its capture rows depends on when the app
# heard that the microphone is gone: the rows are counted from the bottom, where the menu ends
# with Dictate, Tamvo Assistant, Record meeting, Active preset, Improve selected text, Quit.
menu_whole_picture() { { xwd -silent -id "$1" 2>/dev/null | convert xwd:- rgb:- 2>/dev/null || true; } | md5sum; }
menu_moved() { [ "$(menu_whole_picture "$1")" != "$2" ]; }
# tray_row <Ups>: Up into the tray menu makes its last row (Quit) the current one; <Ups> more go up
# from there, and Return chooses that row.
tray_row() {
  local menu before attempt
  open_menu
  menu="$(harness_menus | head -1)"
  [ -n "$menu" ] || fail "18. the tray menu did not open"
  harness_settled_shot "$menu" "$work/menu-before-up.png" || fail "18. could not look at the tray menu"
  before="$(menu_whole_picture "$menu")"
  for attempt in 1 2 3 4 5; do
    xdotool key Up
    wait_for 50 menu_moved "$menu" "$before" && break
    [ "$attempt" -lt 5 ] || fail "18. the tray menu took no key"
  done
  for _ in $(seq 1 "$1"); do xdotool key Up; done
  xdotool key Return
  wait_for 100 menu_closed || fail "18. the tray menu did not close after its row was chosen"
}
tray_row 5
wait_for 100 "$probe" find TamvoAssistant "No microphone is connected. Connect a microphone, then dictate again." ||
  fail "18. the tray's Dictate without a microphone said nothing"
# Esc puts the bubble away, and the tray's rows are those of an idle app again.
dictation_bubble_gone() {
  xdotool key Escape
  ! "$probe" showing TamvoAssistant "No microphone is connected. Connect a microphone, then dictate again."
}
wait_for 100 dictation_bubble_gone || fail "18. Esc did not put the dictation bubble away"
tray_row 3
wait_for 100 "$probe" find TamvoAssistant "No microphone is connected. Connect a microphone, then start the meeting again." ||
  fail "18. the tray's Record meeting without a microphone said nothing"
import -window root "${out%.png}-no-microphone.png" && echo "screenshot: ${out%.png}-no-microphone.png"
# Its close button puts the bar away.
"$probe" press TamvoAssistant "Cancel meeting" || fail "18. could not press the meeting bar's close button"
meeting_bar_gone() { ! "$probe" showing TamvoAssistant "No microphone is connected. Connect a microphone, then start the meeting again."; }
wait_for 100 meeting_bar_gone || fail "18. the meeting bar's close button did not put it away"
# The microphone comes back for the walk's last step.
pactl load-module module-null-source >/dev/null || fail "18. could not bring the null source back"
pactl load-module module-remap-source master="$sink.monitor" source_name=tamvo_e2e_mic \
  source_properties=device.description=TamvoE2eMic >/dev/null || fail "18. could not bring the microphone back"
pactl set-default-source tamvo_e2e_mic || fail "18. could not make the microphone the default again"

# --- 6. A start shortcut recorded in Settings → Shortcuts, stopped by its second press.
open_menu
press Down Return
wait_for 100 "$probe" showing TamvoAssistant "Settings" || fail "Open Desk… did not show the desk"
"$probe" press TamvoAssistant "Settings" || fail "could not open the settings"
wait_for 100 "$probe" showing TamvoAssistant "Shortcuts" || fail "the settings did not open"
"$probe" press TamvoAssistant "Shortcuts" || fail "could not open the Shortcuts pane"
wait_for 100 "$probe" showing TamvoAssistant "Start shortcut" || fail "the Shortcuts pane did not show its rows"
# record_start <keys>: Record on the start row, then <keys> pressed for it.
record_start() {
  "$probe" press TamvoAssistant "Record" || fail "could not press Record"
  wait_for 100 "$probe" showing TamvoAssistant "Listening…" || fail "the row did not start listening"
  wait_for 100 harness_app_has_keyboard || fail "the desk does not have the keyboard to record the chord"
  xdotool key "$1"
}
# Improve's own shortcut, pressed while recording: the recorder says who holds it and saves
# nothing, and the rewrite it stands for does not run.
rewrites_asked="$(notes_of "Reading selection")"
record_start super+shift+i
wait_for 100 "$probe" showing TamvoAssistant "Shift+Super+I is already the shortcut of Improve selected text" ||
  fail "6. the recorder did not refuse Improve's shortcut"
[ "$(notes_of "Reading selection")" = "$rewrites_asked" ] || fail "6. Improve's shortcut fired its rewrite while it was recorded"
# A letter alone would start a take whenever it is typed.
record_start k
wait_for 100 "$probe" showing TamvoAssistant "K cannot be a shortcut on its own" || fail "6. the recorder took a bare letter"
"$probe" showing TamvoAssistant "Default double-tap is off." && fail "6. a refused shortcut was saved"
record_start ctrl+shift+k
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
echo "every take landed: in a field, in a silent field, in xterm, after the tray menu, from its Dictate, in mousepad (with"
echo "the preset keys, two takes in a row, Alt+Tab), in the desk's field, in a Tk entry, in xedit, after the server came back"
echo "and with a recorded shortcut; the terminal's selection was read without a copy key"
