#!/usr/bin/env bash
# Texts that the editor's rules once changed or lost, typed into a real note through the keyboard:
# a year before a full stop, a heading sign in code, slashes in prose, blank and indented lines, blanks
# at a line's end, a link with a capitalised scheme, literal markers copied and pasted. After the
# autosave the backend holds each as typed; leaving and reopening the note, and restarting the app and
# reopening it, changes nothing. Then one key typed in a 5,000-block note reaches the backend alone.
#
#   note_texts.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
shot="${3:-}"
note_title="Kept texts $$"
long_title="Long note $$"

harness_start_desktop
harness_start_backend
harness_seed_account "Other $$"
create_note() {
  curl -sf -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"title\":\"$1\"}" "$api/workspace/notes" | json_text id
}
set_body() {
  python3 -c 'import json,sys; print(json.dumps({"body": sys.stdin.read()}))' |
    curl -sf -X PATCH -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      --data-binary @- "$api/workspace/notes/$1" >/dev/null
}
body_of() { curl -sf -H "Authorization: Bearer $token" "$api/workspace/notes/$1" | python3 -c 'import json,sys; sys.stdout.write(json.load(sys.stdin)["body"])'; }
note_id="$(create_note "$note_title")"
[ -n "$note_id" ] || fail "seeding the note failed"
printf 'Start' | set_body "$note_id" || fail "seeding the body failed"
long_id="$(create_note "$long_title")"
[ -n "$long_id" ] || fail "seeding the long note failed"
python3 -c 'print("\n\n".join("Paragraph %d of the long note" % i for i in range(5000)), end="")' >"$work/long.md"
set_body "$long_id" <"$work/long.md" || fail "seeding the long body failed"
harness_point_app_at_backend

harness_launch_app
harness_sign_in

click() {
  local at
  at="$("$probe" where TamvoAssistant "$1")" || return 1
  # shellcheck disable=SC2086  # "x y"
  xdotool mousemove $at click 1
}
# Keys all go to the field with the caret and are taken in order: no pause after them.
keys() { xdotool key --delay 60 "$@"; }
typed() { xdotool type --delay 40 -- "$1"; }
# A new paragraph below the one with the caret.
next_block() { keys shift+Return; }

wait_for 600 "$probe" showing TamvoAssistant "$note_title" || fail "the sidebar did not list the note"
click "$note_title" || fail "could not open the note"
wait_for 300 "$probe" find TamvoAssistant "Note title" || fail "the note editor did not open"
harness_caret_into "Block text" || fail "could not put the caret into the body (the focus is on: $(harness_focused))"
keys ctrl+End End

# A year and a full stop begin a sentence, not a list.
next_block; typed "2023. was a good year"
# A slash in prose is text, and Enter keeps making a line break.
next_block; typed "a / three"; keys Return; typed "x"
next_block; typed "see /api"; keys Return; typed "y"
# A code block whose text begins with a heading sign stays code.
next_block; typed "/code"; keys Return; typed "# install"
next_block; typed "after code"
# A blank line inside a block, and an indented line.
next_block; typed "a"; keys Return; typed "x"; keys Return; typed "b"; keys Up BackSpace space
keys ctrl+End End
next_block; typed "c"; keys Return; typed "    d"
# Blanks at the end of a paragraph.
next_block; typed "e   "
# A link whose scheme is written in capitals.
next_block; typed "docs"; keys shift+Home ctrl+k; typed "HTTPS://example.com"; keys Return
keys End
# Literal markers copied and pasted inside the editor.
next_block; typed 'a **b** c'; keys shift+Home ctrl+c End
next_block; keys ctrl+v

expected="$(printf 'Start\n\n\\2023. was a good year\n\na / three\nx\n\nsee /api\ny\n\n```\n# install\n```\n\nafter code\n\na\n\\ \\\nb\n\nc\n\\    d\n\ne   \\\n\n[docs](HTTPS://example.com)\n\na \\*\\*b\\*\\* c\n\na \\*\\*b\\*\\* c')"
body_is() { [ "$(body_of "$note_id")" = "$expected" ]; }
wait_for 300 body_is || fail "the backend did not get the typed texts: $(body_of "$note_id" | od -c | tail -12)"
wait_for 100 "$probe" find TamvoAssistant "Saved" || fail "the editor did not show Saved"
if [ -n "$shot" ]; then
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "$shot" && echo "screenshot: $shot"
fi

# Leaving and reopening the note changes nothing.
"$probe" press TamvoAssistant "Notes" || fail "could not leave the note"
wait_for 300 "$probe" showing TamvoAssistant "Date Modified" || fail "the notes board did not open"
click "$note_title" || fail "could not open the note again"
wait_for 300 "$probe" find TamvoAssistant "after code" || fail "the editor did not show the body again"
# A deliberate quiet time, not a wait for something: longer than the editor's autosave delay
# (600 ms), so that a save of a body the opening changed would have reached the backend.
sleep 1.5
body_is || fail "reopening changed the body: $(body_of "$note_id" | od -c | tail -12)"
harness_quit_app

# Nor does a restart.
harness_launch_app
wait_for 600 "$probe" showing TamvoAssistant "$note_title" || fail "the sidebar did not list the note after the restart"
click "$note_title" || fail "could not open the note after the restart"
wait_for 300 "$probe" find TamvoAssistant "after code" || fail "the editor did not show the saved body"
# A deliberate quiet time, not a wait for something: longer than the editor's autosave delay
# (600 ms), so that a save of a body the opening changed would have reached the backend.
sleep 1.5
body_is || fail "the body changed after the restart: $(body_of "$note_id" | od -c | tail -12)"

# A key typed in a note of 5,000 blocks changes that block alone.
click "$long_title" || fail "could not open the long note"
wait_for 600 "$probe" find TamvoAssistant "Paragraph 0 of the long note" || fail "the long note did not open"
harness_caret_into "Block text" || fail "could not put the caret into the long note (the focus is on: $(harness_focused))"
keys End
typed "!"
long_is() {
  python3 - "$work/long.md" "$long_id" "$token" "$api" <<'PY'
import json, sys, urllib.request
body = open(sys.argv[1]).read()
req = urllib.request.Request(sys.argv[4] + "/workspace/notes/" + sys.argv[2], headers={"Authorization": "Bearer " + sys.argv[3]})
now = json.load(urllib.request.urlopen(req))["body"]
sys.exit(0 if now == body.replace("Paragraph 0 of the long note", "Paragraph 0 of the long note!", 1) else 1)
PY
}
wait_for 300 long_is || fail "the key typed in the long note did not reach the backend alone"
harness_quit_app
echo "typed texts kept through autosave, reopening and a restart; long note typing ok"
