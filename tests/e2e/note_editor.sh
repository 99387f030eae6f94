#!/usr/bin/env bash
# The note editor against the local backend: the account holds a note with one paragraph; the user
# signs in, opens the note from the sidebar, types a paragraph with bold text and a mention of
# another note through the keyboard, waits past the autosave, quits and starts the app again, and the backend holds the
# body the editor wrote, byte for byte, before and after the restart. A rename made right before
# Quit, or right before the session ends, is saved before the app ends.
#
#   note_editor.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
shot="${3:-}"
note_title="Garden plan $$"

harness_start_desktop
harness_start_backend
harness_seed_account "Garden notes $$"
note_id="$(curl -sf -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"title\":\"$note_title\"}" "$api/workspace/notes" | json_text id)"
[ -n "$note_id" ] || fail "seeding the note failed"
seeds_title="Seed list $$"
seeds_id="$(curl -sf -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"title\":\"$seeds_title\"}" "$api/workspace/notes" | json_text id)"
[ -n "$seeds_id" ] || fail "seeding the second note failed"
curl -sf -X PATCH -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"body":"Start"}' "$api/workspace/notes/$note_id" >/dev/null || fail "seeding the body failed"
# A note holding a code block and a callout, which the editor draws in boxes of their own.
boxes_title="Watering $$"
boxes_body="$(printf 'Before the code.\n\n```js\nconst beds = 4;\nfor (let i = 0; i < beds; i++) water(i);\n```\n\n> 💡 Water the seedlings every morning\n> before the sun is high.')"
boxes_id="$(curl -sf -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"title\":\"$boxes_title\"}" "$api/workspace/notes" | json_text id)"
[ -n "$boxes_id" ] || fail "seeding the note with code failed"
python3 -c 'import json,sys; print(json.dumps({"body": sys.argv[1]}))' "$boxes_body" |
  curl -sf -X PATCH -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    --data-binary @- "$api/workspace/notes/$boxes_id" >/dev/null || fail "seeding the code body failed"
harness_point_app_at_backend

note_body() { curl -sf -H "Authorization: Bearer $token" "$api/workspace/notes/$note_id" | python3 -c 'import json,sys; sys.stdout.write(json.load(sys.stdin)["body"])'; }
body_is() { [ "$(note_body)" = "$1" ]; }

harness_launch_app
harness_sign_in

# click <text>: a mouse click on the centre of the showing element named <text>.
click() {
  local at
  at="$("$probe" where TamvoAssistant "$1")" || return 1
  # shellcheck disable=SC2086  # "x y"
  xdotool mousemove $at click 1
}

wait_for 600 "$probe" showing TamvoAssistant "$note_title" || fail "the sidebar did not list the note"
click "$note_title" || fail "could not open the note"
wait_for 300 "$probe" find TamvoAssistant "Note title" || fail "the note editor did not open"
harness_caret_into "Block text" || fail "could not put the caret into the body (the focus is on: $(harness_focused))"
# At the end of "Start", a new paragraph with one bold word.
xdotool key End Return
xdotool type --delay 30 "Plant the tomatoes"
# The last word selected and made bold, then the sentence goes on.
# Keys all go to the field with the caret and are taken in order: no pause between them.
xdotool key shift+ctrl+Left
xdotool key ctrl+b
xdotool key End
xdotool type --delay 30 " early. See @Seed li"
# The mention picker offers the other note; Return takes it.
wait_for 100 "$probe" showing TamvoAssistant "$seeds_title" || fail "the mention picker did not offer the note"
# The picker is drawn inside the editor, which takes the keys in order: what is typed next follows
# the chosen mention without a pause.
xdotool key Return
# The picker puts a space after the mention.
xdotool type --delay 30 "first."
expected="$(printf 'Start\nPlant the **tomatoes** early. See [@%s](note:%s) first.' "$seeds_title" "$seeds_id")"
wait_for 300 body_is "$expected" || fail "the backend did not get the typed body: $(note_body | od -c | tail -4)"
wait_for 100 "$probe" find TamvoAssistant "Saved" || fail "the editor did not show Saved"
if [ -n "$shot" ]; then
  # The desk is the window at least 960 wide.
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "$shot" && echo "screenshot: $shot"
fi
# The mentioned note lists this one among its backlinks.
curl -sf -H "Authorization: Bearer $token" "$api/workspace/notes/$seeds_id/backlinks" | grep -q "$note_id" ||
  fail "the mentioned note has no backlink"
harness_quit_app

# Again after a restart: the editor shows what the backend holds, and opening it changes nothing.
harness_launch_app
wait_for 600 "$probe" showing TamvoAssistant "$note_title" || fail "the sidebar did not list the note after the restart"
click "$note_title" || fail "could not open the note after the restart"
wait_for 300 "$probe" find TamvoAssistant "tomatoes" || fail "the editor did not show the saved body"
# A deliberate quiet time, not a wait for something: longer than the editor's autosave delay
# (600 ms), so that a save of a body the opening changed would have reached the backend.
sleep 1.5
body_is "$expected" || fail "the body changed after the restart: $(note_body | od -c | tail -4)"

# A rename made just before Quit (the desk's menu: no tray runs here) is saved before the app ends.
note_title_is() { [ "$(curl -sf -H "Authorization: Bearer $token" "$api/workspace/notes/$note_id" |
  python3 -c 'import json,sys; sys.stdout.write(json.load(sys.stdin)["title"])')" = "$1" ]; }
harness_caret_into "Note title" || fail "could not put the caret into the title (the focus is on: $(harness_focused))"
xdotool key End
xdotool type --delay 30 " now"
click "Tamvo Assistant menu" || fail "could not open the desk's menu"
desk_menu_open() { [ -n "$(harness_menus)" ]; }
wait_for 100 desk_menu_open || fail "the desk's menu did not open"
xdotool key Up Return
status=0
harness_ended_within $(( 100 * slow )) "$app_pid" || fail "the app did not end after Quit"
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "Quit ended the app with status $status"
note_title_is "$note_title now" || fail "the rename made before Quit was lost"
note_title="$note_title now"
body_is "$expected" || fail "the body changed on Quit: $(note_body | od -c | tail -4)"

harness_launch_app
wait_for 600 "$probe" showing TamvoAssistant "$note_title" || fail "the sidebar did not list the note after Quit"
click "$note_title" || fail "could not open the note after Quit"
wait_for 300 "$probe" find TamvoAssistant "tomatoes" || fail "the editor did not show the body after Quit"

# The note with a code block and a callout opens in its boxes and, untouched, keeps its body.
boxes_body_now() { curl -sf -H "Authorization: Bearer $token" "$api/workspace/notes/$boxes_id" | python3 -c 'import json,sys; sys.stdout.write(json.load(sys.stdin)["body"])'; }
click "$boxes_title" || fail "could not open the note with code"
wait_for 300 "$probe" showing TamvoAssistant "Language" || fail "the code block showed no language label"
# A deliberate quiet time, not a wait for something: longer than the editor's autosave delay
# (600 ms), so that a save of a body the opening changed would have reached the backend.
sleep 1.5
[ "$(boxes_body_now)" = "$boxes_body" ] || fail "opening the note with code changed its body: $(boxes_body_now | od -c | tail -4)"
if [ -n "$shot" ]; then
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "${shot%.png}-code.png" && echo "screenshot: ${shot%.png}-code.png"
fi

# Back to the notes board, which lists the notes with their count.
"$probe" press TamvoAssistant "Notes" || fail "could not go back to the notes board"
wait_for 300 "$probe" showing TamvoAssistant "4 items" || fail "the notes board did not show its count"
"$probe" showing TamvoAssistant "Date Modified" >/dev/null || fail "the notes board did not show its columns"
if [ -n "$shot" ]; then
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "${shot%.png}-board.png" && echo "screenshot: ${shot%.png}-board.png"
fi

# The same when the session ends (SIGTERM) right after a rename.
click "$note_title" || fail "could not open the note from the sidebar again"
wait_for 300 "$probe" find TamvoAssistant "tomatoes" || fail "the editor did not open again"
harness_caret_into "Note title" || fail "could not put the caret into the title again (the focus is on: $(harness_focused))"
xdotool key End
xdotool type --delay 30 " and then"
harness_quit_app
note_title_is "$note_title and then" || fail "the rename made before the session ended was lost"
echo "note editor typing, autosave, restart and saving on quit ok"
