#!/usr/bin/env bash
# The desk as a desktop window, used from the keyboard alone, under a window manager and without a
# compositing manager. A signed-in user's desk has the window manager's frame; Tab reaches every
# sidebar entry and the account's notes, and Enter on a note opens it; from a board's search field
# Ctrl+K opens the command palette, a second Ctrl+K (in the palette's own field) closes it, and so
# does Esc; a note opened from the palette has the keyboard in its editor. Every control on screen
# has a name a screen reader can say. A minimised desk comes back to the front, with the keyboard,
# on a second launch. The desk, the assistant panel and a new dialog hold no black pixels; Esc
# closes the dialog. Tab and Enter open a meeting from its card on the Meetings board, and Esc
# leaves its page.
#
# What the desk shows and where the keyboard is, is read through the accessibility bus; keys are
# typed as the user types them.
#
#   desk_keyboard.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot folder]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
shots="${3:-$work/shots}"
mkdir -p "$shots"
note_title="Keyboard plan $$"
other_title="Palette pick $$"

harness_start_desktop
harness_start_backend
harness_seed_account "$note_title"
curl -sf -o /dev/null -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"title\":\"$other_title\"}" "$api/workspace/notes" || fail "seeding the second note failed"
# A recorded meeting, for the meeting page: half a second of silence.
python3 - "$work/meeting.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(16000)
    w.writeframes(b"\0\0" * 8000)
PY
meeting_title="$(curl -sf -H "Authorization: Bearer $token" -F "audio=@$work/meeting.wav;type=audio/wav" \
  -F durationSeconds=1 -F meetingType=general "$api/meeting/sessions" | json_text title)" || fail "seeding the meeting failed"
[ -n "$meeting_title" ] || fail "the seeded meeting has no title"
harness_point_app_at_backend
harness_launch_app
harness_sign_in
wait_for 600 "$probe" showing TamvoAssistant "$note_title" || fail "the sidebar did not list the note"

# The desk's own X window: the app's viewable top-level at least 960 wide.
desk_window() {
  local w
  for w in $(xdotool search --class TamvoAssistant 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -ge 960 ] && echo "$w" && return 0
  done
  return 1
}
focused() { "$probe" focused TamvoAssistant 2>/dev/null || true; }
focused_is() { [[ "$(focused)" == "$1" ]]; }
focused_has() { [[ "$(focused)" == *"$1"* ]]; }
# focused_named <name>: the keyboard is on a control of exactly that name (cards elsewhere that
# show the same words are named by more of what they show).
focused_named() { local f; f="$(focused)"; f="${f#\[*\] }"; [[ "$f" == "$1" || "$f" == "$1 | "* ]]; }
showing() { "$probe" showing TamvoAssistant "$1" >/dev/null 2>&1; }
not_showing() { ! showing "$1"; }
harness_report_more() {
  echo "--- focused"; focused
  echo "--- unnamed controls"; "$probe" unnamed TamvoAssistant || true
  echo "--- windows"; { xwininfo -root -children 2>/dev/null || true; } | grep TamvoAssistant || true
}
# no_unnamed <where>: every showing control has a name.
no_unnamed() {
  local found
  found="$("$probe" unnamed TamvoAssistant)" || fail "controls without a name on $1: $found"
}
# black_pixels <png>: how many pixels of the window's outer band (8 pixels wide, where a see-through
# margin drawn without a compositor shows black) are pure black. Content inside may be black ink.
black_pixels() {
  local size w h
  size="$(/usr/bin/identify -format '%w %h' "$1")"
  w="${size% *}"; h="${size#* }"
  /usr/bin/convert "$1" -alpha off -fill white -draw "rectangle 8,8 $(( w - 9 )),$(( h - 9 ))" \
    -fill white +opaque black -fill black -opaque black -colorspace Gray -format '%[fx:round(w*h*(1-mean))]' info:
}
# few_black <png> <what>: a black margin for want of a compositor would be hundreds of pixels.
few_black() {
  local black
  black="$(black_pixels "$1")"
  echo "black pixels in $2: $black"
  [ "$black" -lt 50 ] || fail "$2 is drawn with $black black pixels ($1)"
}
# screen_shot <png>: the whole screen as the display holds it. import reads the root's own pixels;
# xwd -root puts its picture together from the window tree and shows a new dialog's frame black
# where the screen holds the dialog drawn, so it is no witness of what is on screen.
screen_shot() { /usr/bin/import -silent -window root "$1"; }
# on_screen <window id> <png> <what>: the part of a full-screen capture where the window's content
# is, with no black margin and not mostly black: what the user sees there, whatever the window's
# own contents are.
on_screen() {
  local geometry black_share
  geometry="$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')"
  screen_shot "$work/screen.png"
  /usr/bin/convert "$work/screen.png" -crop "$geometry" +repage "$2"
  few_black "$2" "$3 on screen"
  black_share="$(/usr/bin/convert "$2" -alpha off -fill white +opaque black -colorspace Gray \
    -format '%[fx:round(100*(1-mean))]' info:)"
  echo "black share of $3 on screen: $black_share%"
  [ "$black_share" -lt 20 ] || fail "$3 is $black_share% black on screen ($2)"
}

wait_for 100 desk_window >/dev/null || fail "the desk window is not viewable"
desk="$(desk_window)"

# The window manager's frame: close, minimise, maximise and resizing come with it.
extents="$(xprop -id "$desk" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')"
echo "frame extents of the desk: ${extents:-none}"
[ -n "$extents" ] && [ "$extents" != "0, 0, 0, 0" ] || fail "the desk has no window manager frame (extents: ${extents:-none})"
if xprop -id "$desk" _MOTIF_WM_HINTS 2>/dev/null | grep -q "= 0x2, 0x0, 0x0"; then
  fail "the desk asks for no decorations"
fi
screen_shot "$shots/desk.png"
no_unnamed "the home page"

# Tab goes round every control: all sidebar entries and the notes must come by.
xdotool windowactivate --sync "$desk" 2>/dev/null || true
seen="$work/seen"
: >"$seen"
for _ in $(seq 1 120); do
  harness_tab
  focused >>"$seen"
done
for entry in Home Tasks Automations Reminders Meetings "Tamvo activity" Settings "$note_title" "$other_title" \
  "Filter notes" "New note"; do
  grep -qF "$entry" "$seen" || { cat "$seen"; fail "Tab never reached \"$entry\""; }
done
grep -q '\[' "$seen" || fail "the accessibility bus never reported a focused control"

# Enter on the note's row opens it.
for _ in $(seq 1 120); do
  focused_named "$note_title" && break
  harness_tab
done
focused_named "$note_title" || fail "the keyboard did not come back to the note's row"
xdotool key Return
wait_for 300 "$probe" find TamvoAssistant "Note title" || fail "Enter on the row did not open the note"
focused_has "$note_title" || fail "the keyboard left the row when the note opened (now: $(focused))"
no_unnamed "a note"

# A board's search field: Ctrl+K there opens the palette and leaves the field's text alone.
for _ in $(seq 1 120); do
  focused_named "Tasks" && break
  harness_tab
done
focused_named "Tasks" || fail "Tab did not reach Tasks"
xdotool key space
for _ in $(seq 1 120); do
  focused_has "Search tasks" && break
  harness_tab
done
focused_has "Search tasks" || fail "Tab did not reach the tasks board's search field"
no_unnamed "the tasks board"
xdotool type --delay 30 "abc"
xdotool key Home
xdotool key ctrl+k
wait_for 100 showing "Search the command palette" || fail "Ctrl+K in a board's search field did not open the palette"
wait_for 50 focused_has "Search the command palette" || fail "the palette's field did not take the keyboard (now: $(focused))"
screen_shot "$shots/palette.png"
no_unnamed "the command palette"
xdotool key ctrl+k
wait_for 100 not_showing "Search the command palette" || fail "Ctrl+K in the palette's own field did not close it"
"$probe" find TamvoAssistant "abc" >/dev/null || fail "Ctrl+K changed the search field's text"
xdotool key ctrl+k
wait_for 100 showing "Search the command palette" || fail "Ctrl+K did not open the palette again"
xdotool key Escape
wait_for 100 not_showing "Search the command palette" || fail "Esc did not close the palette"

# A note opened from the palette has the keyboard in its editor.
shown_count() { "$probe" showing TamvoAssistant "$1" 2>/dev/null | wc -l; }
more_shown() { [ "$(shown_count "$1")" -gt "$2" ]; }
sidebar_count="$(shown_count "$other_title")"
xdotool key ctrl+k
wait_for 100 focused_has "Search the command palette" || fail "the palette did not open for a note"
xdotool type --delay 30 "$other_title"
wait_for 100 more_shown "$other_title" "$sidebar_count" || fail "the palette did not list the note"
xdotool key Return
wait_for 100 not_showing "Search the command palette" || fail "choosing the note did not close the palette"
wait_for 300 "$probe" find TamvoAssistant "Note title" || fail "the palette did not open the note"
wait_for 100 focused_has "Block text" || fail "the note from the palette does not have the keyboard in its editor (now: $(focused))"

# Without a compositing manager the desk holds no black pixels; nor does the assistant panel.
harness_screenshot "$desk" "$shots/desk-note.png"
few_black "$shots/desk-note.png" "the desk"
# A new dialog without a compositing manager: no black around it, neither at once nor a moment
# later; Esc closes it.
icon_dialog() { xdotool search --name "^Select an Icon" 2>/dev/null | head -1; }
dialog_up() { local w; w="$(icon_dialog)" && [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable'; }
"$probe" press TamvoAssistant "Add icon" || fail "could not press the note's Add icon"
wait_for 100 dialog_up || fail "Add icon opened no dialog"
dialog="$(icon_dialog)"
# An opaque window of the screen's own depth, painting its own background.
xwininfo -id "$dialog" | grep -q 'Depth: 24' || fail "the icon dialog is see-through without a compositing manager"
harness_screenshot "$dialog" "$shots/dialog-at-once.png"
few_black "$shots/dialog-at-once.png" "the icon dialog as it opens"
on_screen "$dialog" "$shots/dialog-screen-at-once.png" "the icon dialog as it opens"
harness_settled_shot "$dialog" "$shots/dialog.png" || fail "could not take a shot of the icon dialog"
few_black "$shots/dialog.png" "the icon dialog"
on_screen "$dialog" "$shots/dialog-screen.png" "the icon dialog"
cp "$work/screen.png" "$shots/dialog-desk.png"
xdotool key Escape
wait_for 100 eval '! dialog_up' || fail "Esc did not close the icon dialog"

xdotool key ctrl+j
panel_window() {
  local w
  for w in $(xdotool search --class TamvoAssistant 2>/dev/null); do
    [ "$w" = "$desk" ] && continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -gt 40 ] && echo "$w" && return 0
  done
  return 1
}
if wait_for 100 panel_window >/dev/null; then
  for w in $(xdotool search --class TamvoAssistant 2>/dev/null); do
    [ "$w" = "$desk" ] && continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -gt 40 ] || continue
    harness_settled_shot "$w" "$shots/panel-$w.png" || fail "could not take a shot of panel window $w"
    few_black "$shots/panel-$w.png" "panel window $w"
  done
else
  fail "Ctrl+J showed no assistant panel"
fi
xdotool key Escape

# The meeting page: opened from the Meetings board with the keyboard, left with Esc as its shortcut
# hint says.
xdotool windowactivate --sync "$desk" 2>/dev/null || true
for _ in $(seq 1 120); do
  focused_named "Meetings" && break
  harness_tab
done
focused_named "Meetings" || fail "Tab did not reach Meetings"
xdotool key space
wait_for 300 showing "$meeting_title" || fail "the Meetings board did not list the meeting"
no_unnamed "the meetings board"
# Tab comes to the meeting's card, a button named by the meeting's title; Enter opens it.
card_focused() { [[ "$(focused)" == "[push button] $meeting_title"* ]]; }
for _ in $(seq 1 120); do
  card_focused && break
  harness_tab
done
card_focused || fail "Tab did not reach the meeting's card (now: $(focused))"
screen_shot "$shots/meeting-card-focus.png"
xdotool key Return
wait_for 300 showing "Shortcuts:" || fail "Enter on the meeting's card did not open its page"
screen_shot "$shots/meeting.png"
no_unnamed "the meeting page"
xdotool key Escape
wait_for 100 not_showing "Shortcuts:" || fail "Esc did not leave the meeting page"
wait_for 100 showing "$meeting_title" || fail "Esc did not go back to the meetings board"

# Minimised, the desk comes back to the front with the keyboard on a second launch.
xdotool windowminimize --sync "$desk" 2>/dev/null || xdotool windowminimize "$desk"
iconic() { xprop -id "$desk" WM_STATE 2>/dev/null | grep -q "Iconic"; }
wait_for 100 iconic || fail "the desk did not minimise"
timeout $(( 20 * slow )) "$bin/TamvoAssistant" >"$work/second.log" 2>&1 || fail "the second launch failed"
normal() { xprop -id "$desk" WM_STATE 2>/dev/null | grep -q "Normal"; }
wait_for 100 normal || fail "a second launch did not restore the minimised desk"
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$desk" ]; }
wait_for 100 active || fail "the restored desk is not the active window (active: $(xdotool getactivewindow 2>/dev/null))"

harness_quit_app
echo "the desk is a desktop window used from the keyboard: frame ($extents), Tab, Enter, Ctrl+K, Esc, names, raise"
