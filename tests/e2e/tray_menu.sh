#!/usr/bin/env bash
# The tray menu, walked as a user does: a system tray (trayer, an XEmbed tray) on the virtual
# display, a right click on the app's icon, rows chosen with the keyboard (one with the mouse), so
# that the menu's own event handling runs. Signed out, then signed in through the menu's own
# "Sign in" row, every row whose effect is safe here is chosen, and after each choice the app must
# still be alive and its menu must open again. Choosing a row rebuilds the menu (a note in its
# status row, another preset); the menu that was chosen from must not be used after it is gone.
# "Quit" comes last, ending the app with status 0. A second start, signed in, shows no window, so
# the app is not the active one when its menu opens (as when the user comes from another
# application); the menu must stay open, and it opens the hidden desk.
#
#   tray_menu.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
#
# Under memcheck (not part of the suite; an error turns Quit's status into 99):
#   TAMVO_E2E_WRAP="valgrind --error-exitcode=99 --num-callers=40 --log-file=/tmp/vg.%p.log
#     --suppressions=tests/e2e/valgrind.supp" TAMVO_E2E_SLOW=30 tray_menu.sh ...
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
out="${3:-$PWD/e2e-tray-menu.png}"
note_title="Tray errand $$"

harness_start_desktop
harness_start_backend
harness_seed_account "$note_title"
harness_point_app_at_backend

# The tray, at the top right of the screen, and the app's icon in it.
harness_start_tray
icon_window() { harness_tray_icon; }
has_icon() { harness_has_tray_icon; }
menus() { harness_menus; }
menu_open() { [ "$(menus | wc -l)" -ge "${1:-1}" ]; }
menu_closed() { [ -z "$(menus)" ]; }

# The menu opens on a right click on the icon. The pointer then leaves for a corner, so that it
# hovers no row and the keys alone choose.
open_menu() {
  harness_click_tray_icon "$1"
  xdotool mousemove 2 990
  # The menu must stay: a menu replaced while it shows closes under the user's pointer. A
  # deliberate time, not a wait for something: the menu is seen still open after it.
  sleep "0.$(( slow * 3 > 9 ? 9 : slow * 3 ))"
  menu_open || fail "the menu closed by itself right after opening ($1)"
  # The menu takes the keyboard as it shows; the first key waits until a row of it has the focus.
  menu_keys_pending=1
}

# press <key...>: one key at a time, each let go at once (xdotool's --delay also holds a key that
# long, and the server's auto-repeat turns a held key into several).
press() {
  local key
  if [ "${menu_keys_pending:-0}" = 1 ]; then
    menu_keys_pending=0
    harness_menu_keys "$1"
    shift
  fi
  # The menu and its submenus take the keys in the order they were sent: no pause between them.
  for key in "$@"; do
    xdotool key "$key"
  done
}

alive() {
  harness_ended_within 0 "$app_pid" && harness_app_ended "the app ended after: $1"
  return 0
}

# choose <what> <keys...>: opens the menu, presses the keys (ending with Return), and checks that
# the menu closed and the app lives on.
choose() {
  local what="$1"; shift
  open_menu "before $what"
  press "$@"
  wait_for 100 menu_closed || fail "the menu stayed open after choosing $what"
  alive "$what"
  echo "chose: $what"
}

# quit_from_menu <what>: the last row, Quit; the app must end, with status 0.
quit_from_menu() {
  local status=0
  open_menu "before $1"
  press Up Return
  harness_ended_within $(( 100 * slow )) "$app_pid" || fail "the app did not end after $1"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "$1 ended the app with status $status"
  echo "chose: $1 (status 0)"
}

log_lines() { if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi; }
# logged_since <line count> <regex>: desktop.log got a line matching <regex> after <line count>.
logged_since() { tail -n +"$(( $1 + 1 ))" "$log" 2>/dev/null | grep -Eq "$2"; }

# menu_picture <file>: what the open menu (the first of them) shows, as the server's own dump:
# the same menu gives the same bytes (a PNG would not: it carries its time of writing).
menu_picture() {
  xwd -silent -id "$(menus | head -1)" >"$1"
}

# shoot <png>: the open menus with the tray, as the user sees them.
shoot() {
  local x=1600 y=0 w gx gy gh
  for w in $(menus); do
    read -r gx gy _ gh < <(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
      /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    [ "$gx" -lt "$x" ] && x="$gx"
    [ $(( gy + gh )) -gt "$y" ] && y=$(( gy + gh ))
  done
  x=$(( x > 20 ? x - 20 : 0 ))
  xwd -silent -root | /usr/bin/convert xwd:- -crop "$((1600 - x))x$((y + 20))+$x+0" +repage "$1"
}

harness_report_more() {
  echo "--- windows"; xwininfo -root -tree 2>&1 | head -60
  echo "--- trayer"; cat "$work/trayer.log"
}

# --- Signed out: the desk shows the sign-in card; the menu offers the desk, sign-in and quit.
harness_launch_app
wait_for 300 "$probe" find TamvoAssistant "Sign in with Browser" || fail "the sign-in card did not appear"
wait_for 300 has_icon || fail "the app's icon did not appear in the tray"

open_menu "signed out"
shoot "${out%.png}-signed-out.png"
press Escape
wait_for 100 menu_closed || fail "Escape did not close the menu"
alive "closing the menu"

choose "Open Desk… (signed out)" Down Return
wait_for 100 harness_desk_shown || fail "the desk is not shown after Open Desk…"

opened="$(harness_opened_count)"
choose "Sign in to Tamvo Assistant…" Down Down Return
wait_for 200 harness_opened_more "$opened" || fail "Sign in did not open the browser"
authorize="$(tail -1 "$work/opened")"
case "$authorize" in "$api/desktop-auth/authorize?"*) ;; *) fail "unexpected browser address: $authorize" ;; esac
harness_approve "$authorize"
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "signed in from the menu, the desk did not show the account's note"
echo "signed in from the menu"

# --- Signed in: Open Desk…, a status row, Dictate · <preset>, Tamvo Assistant, Record meeting,
# Active preset ▸, Improve selected text, Quit; during a meeting, Finish meeting and Cancel take
# the place of the capture rows. Rows that cannot start here leave a note in the
# status row, and that rebuilds the menu from inside its own row.
open_menu "signed in"
shoot "$out"
echo "screenshot: $out"
press Escape
wait_for 100 menu_closed || fail "Escape did not close the menu"

# choose_row <what> <log regex> <keys...>: the row's effect shows in desktop.log.
choose_row() {
  local what="$1" effect="$2" before
  shift 2
  before="$(log_lines)"
  choose "$what" "$@"
  wait_for 100 logged_since "$before" "$effect" || fail "choosing $what left no trace in desktop.log ($effect)"
}

# What a chosen row leaves in desktop.log: the note it shows, or the capture it starts (a
# dictation take starts the recorder).
dictated='note message=.*[Dd]ictat|dictat.*start|recorder started'
# dictate_row <what>: Dictate starts a take, whose preset latch takes the arrows, Return and Esc
# for its first seconds; Esc ends the take, and the menu has its keys again.
dictate_row() {
  local before
  choose_row "$1" "$dictated" Down Down Return
  before="$(log_lines)"
  press Escape
  wait_for 100 logged_since "$before" 'hard-reset reason=cancel' || fail "Esc did not end the take of $1"
}
# assistant_row <what>: the assistant row opens a session whose free-talk take records; Esc ends
# the session, and the menu has its keys again.
assistant_row() {
  local before
  before="$(log_lines)"
  choose_row "$1" 'recorder started|note message=.*Tamvo · speak' Down Down Down Return
  # The session takes Esc once its keyboard tap is in place, a moment after the take starts.
  wait_for 100 logged_since "$before" 'assistant-panel keyboard-tap-ready' || fail "the session of $1 did not take the keyboard"
  before="$(log_lines)"
  press Escape
  wait_for 100 logged_since "$before" 'hard-reset reason=cancel' || fail "Esc did not end the session of $1"
}
# cancel_meeting_row <what>: Cancel discards the meeting at once while it is only a few seconds
# long; a longer one (a busy machine can take that long between the two menus) is discarded once
# the user answers the question that asks.
cancel_meeting_row() {
  local before
  before="$(log_lines)"
  choose "$1" Down Down Down Return
  discarded() { logged_since "$before" 'note message=.*Meeting discarded'; }
  asked() { "$probe" showing TamvoAssistant "Keep recording"; }
  discarded_or_asked() { discarded || asked; }
  wait_for 100 discarded_or_asked ||
    fail "choosing $1 left no trace in desktop.log (note message=.*Meeting discarded) and asked nothing"
  if ! discarded; then
    "$probe" press TamvoAssistant "Discard" || fail "could not answer Discard to the question of $1"
    wait_for 100 discarded || fail "answering Discard to $1 left no trace in desktop.log (note message=.*Meeting discarded)"
    echo "answered Discard to the question of $1"
  fi
}
for round in 1 2; do
  dictate_row "Dictate (round $round)"
  assistant_row "Tamvo Assistant (round $round)"
  # A meeting records until its Cancel row (the meeting rows replace the capture rows) discards it.
  choose_row "Record meeting (round $round)" 'note message=.*Meeting · recording' Down Down Down Down Return
  cancel_meeting_row "Cancel the meeting (round $round)"
  improve_from="$(log_lines)"
  choose_row "Improve selected text (round $round)" 'note message=.*([Rr]ewrite|[Rr]efine|Reading selection)' Up Up Return
  # Nothing is selected here: once the selection has been read, the rewrite panel stays up with
  # its message and takes Esc, in this app too, until Esc closes it. An Esc before that would be
  # gone by the time the message shows.
  read_done() { tail -n +"$(( improve_from + 1 ))" "$log" | grep 'note message=' | grep -vq 'Reading selection'; }
  wait_for 100 read_done || fail "the rewrite did not finish reading the selection (round $round)"
  press Escape
done

# The dictation row, then straight back into the rebuilt menu, down to its submenu.
dictate_row "Dictate"
open_menu "right after Dictate"
press Down Down Down Down Down Right
wait_for 100 menu_open 2 || fail "the preset submenu did not open"
press Escape Escape
wait_for 100 menu_closed || fail "Escape did not close the menus"
alive "leaving the preset submenu"

# Each preset in turn from the submenu; each one renames the dictation row, so the menu's
# picture changes every time.
open_menu "presets"
menu_picture "$work/menu-0.xwd"
press Escape
wait_for 100 menu_closed || fail "Escape did not close the menu"
presets=0
for downs in 0 2 3 4 1; do
  keys=(Down Down Down Down Down Right)
  for _ in $(seq 1 "$downs"); do keys+=(Down); done
  open_menu "preset $downs"
  press "${keys[@]}"
  wait_for 100 menu_open 2 || fail "the preset submenu did not open"
  press Return
  wait_for 100 menu_closed || fail "the menus stayed open after choosing a preset"
  alive "choosing preset $downs"
  presets=$((presets + 1))
  # The row's new name reaches the menu when the choice has gone round the UI, which a busy
  # machine may not have done by the time the menu opens again: look again a few times.
  changed=0
  for look in 1 2 3 4 5; do
    open_menu "after preset $downs (look $look)"
    menu_picture "$work/menu-$presets.xwd"
    press Escape
    wait_for 100 menu_closed || fail "Escape did not close the menu"
    if ! cmp -s "$work/menu-$((presets - 1)).xwd" "$work/menu-$presets.xwd"; then changed=1; break; fi
  done
  [ "$changed" = 1 ] || fail "choosing preset $downs did not change the menu"
  echo "chose: preset $downs of the submenu"
done

quit_from_menu "Quit Tamvo Assistant"

# --- Signed in from the start: no window shows, so the app is not the active one when its menu
# opens (as when the user comes from another application), and the desk stays hidden until the
# menu opens it.
harness_launch_app
wait_for 300 has_icon || fail "the app's icon did not appear in the tray after the restart"
harness_desk_shown && fail "a signed-in start showed the desk"
# By mouse this time: the first row, a little below the menu's top edge.
open_menu "Open Desk… by mouse"
menu="$(menus | head -1)"
harness_settled_shot "$menu" "$work/menu-before-pointer.png" || fail "could not look at the menu"
before="$(harness_menu_picture "$menu")"
xdotool mousemove --window "$menu" 40 12
wait_for 100 harness_menu_changed "$menu" "$before" || fail "the pointer over the first row did not make it the menu's current row"
xdotool click 1
wait_for 100 menu_closed || fail "the menu stayed open after clicking Open Desk…"
alive "Open Desk… by mouse"
wait_for 100 harness_desk_shown || fail "Open Desk… did not show the hidden desk"
echo "chose: Open Desk… (mouse, the desk was hidden)"
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "the opened desk did not show the account's note"
dictate_row "Dictate (after the restart)"
open_menu "after Dictate, before Quit"
press Escape
wait_for 100 menu_closed || fail "Escape did not close the menu"
quit_from_menu "Quit Tamvo Assistant (after the restart)"
echo "the tray menu's rows ok, signed out and signed in"
