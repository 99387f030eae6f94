#!/usr/bin/env bash
# Texts that the editor's rules once changed or lost, typed into a real note through the keyboard:
# a year before a full stop, a heading sign in code, slashes in prose, blank and indented lines, blanks
# at a line's end, a link with a capitalised scheme, literal markers copied and pasted. After the
# autosave the backend holds each as typed; leaving and reopening the note, and restarting the app and
# reopening it, changes nothing. Then one key typed in a 5,000-block note reaches the backend alone.
#
# A second note walks what typing, pasting and choosing make: a "/" typed at a line's start and a
# menu pick that takes away only the "/", an "@" after a slash's words, divider markers typed fast
# and lines that hold more than the marker, text from another application pasted into code, empty
# paragraphs kept as spacing, a link whose address holds a parenthesis and a blank. Then the note is
# changed through the REST API while it is open and typed into on the desk: both edits are stored.
# Then the backend goes away while the user types, the note is left, and the backend comes back: the
# edit is stored by itself, once. A body written through the REST API keeps its numbers and its
# one-row table through typing; a pasted title stops at the backend's limit and says so, and the
# notes board's row of that title stays clickable.
#
# With another device: a save that meets the other device's edit is merged, and Ctrl+Z then takes
# back only what was typed here (the other device's block stays stored) and puts the caret where the
# undone text was; an open note nobody edits here shows the other device's change within the sync
# interval. Titles with emoji at the limit are stored whole, Backspace takes whole characters, and
# Ctrl+End and Ctrl+Home go to the note's end and start. A body past the backend's limit is said in
# words, kept on this computer and saved once it is short enough.
#
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
# shellcheck source=note_api.sh
source "$(dirname "${BASH_SOURCE[0]}")/note_api.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
shot="${3:-}"
note_title="Kept texts $$"
long_title="Long note $$"

harness_start_desktop
harness_start_backend
harness_seed_account "Other $$"
note_id="$(create_note "$note_title")"
[ -n "$note_id" ] || fail "seeding the note failed"
printf 'Start' | set_body "$note_id" || fail "seeding the body failed"
long_id="$(create_note "$long_title")"
[ -n "$long_id" ] || fail "seeding the long note failed"
python3 -c 'print("\n\n".join("Paragraph %d of the long note" % i for i in range(5000)), end="")' >"$work/long.md"
set_body "$long_id" <"$work/long.md" || fail "seeding the long body failed"
walk_title="Walked texts $$"
walk_id="$(create_note "$walk_title")"
printf 'Start' | set_body "$walk_id" || fail "seeding the walked note failed"
draft_id="$(create_note "Draft")"
[ -n "$draft_id" ] || fail "seeding the note to mention failed"
year_title="Year note $$"
year_id="$(create_note "$year_title")"
year_body="$(printf '2023. was a good year\n\n3. third\n\n| a | b |\n| --- | --- |')"
printf '%s' "$year_body" | set_body "$year_id" || fail "seeding the year note failed"
limit_title="Title limit $$"
limit_id="$(create_note "$limit_title")"
merged_title="Merged note $$"
merged_id="$(create_note "$merged_title")"
printf 'Start\n\ntwo' | set_body "$merged_id" || fail "seeding the merged note failed"
followed_title="Followed note $$"
followed_id="$(create_note "$followed_title")"
printf 'Alpha' | set_body "$followed_id" || fail "seeding the followed note failed"
chars_title="Characters $$"
chars_id="$(create_note "$chars_title")"
printf 'First' | set_body "$chars_id" || fail "seeding the characters note failed"
big_title="Big note $$"
big_id="$(create_note "$big_title")"
# 5,000 paragraphs, 10 characters short of the backend's limit.
python3 -c '
import sys
lines = ["%04d " % i + "b" * 93 for i in range(4999)]
body = "\n\n".join(lines)
sys.stdout.write(body + "\n\n" + "x" * (499990 - len(body) - 2))' >"$work/big.md"
set_body "$big_id" <"$work/big.md" || fail "seeding the big note failed"
# The backend's process, stopped and started again on the same address and data in the walk.
backend_pid="${pids[-1]}"
# The stand-in in front of the backend, which fails on cue; the app knows only its address, the
# walk's own requests go to the backend itself.
harness_start_bad_backend
harness_point_app_at_backend
api="$real_api"
set_mode() { harness_bad_mode "$1"; }
backend_port="${api#http://127.0.0.1:}"
backend_port="${backend_port%%/*}"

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

expected="$(printf 'Start\n\n2023. was a good year\n\na / three\nx\n\nsee /api\ny\n\n```\n# install\n```\n\nafter code\n\na\n\\ \\\nb\n\nc\n\\    d\n\ne   \\\n\n[docs](HTTPS://example.com)\n\na \\*\\*b\\*\\* c\n\na \\*\\*b\\*\\* c')"
body_is() { [ "$(body_of "$note_id")" = "$expected" ]; }
wait_for 300 body_is || fail "the backend did not get the typed texts: $(body_of "$note_id" | od -c | tail -12)"
wait_for 100 "$probe" find TamvoAssistant "Saved" || fail "the editor did not show Saved"
if [ -n "$shot" ]; then
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "$shot" && echo "screenshot: $shot"
fi

# clipboard <text>: text from another application on the clipboard.
clipboard() { printf '%s' "$1" | xclip -selection clipboard -i; }
walk_body() { body_of "$walk_id"; }
walk_is() { [ "$(walk_body)" = "$1" ]; }
open_note() {
  click "$1" || fail "could not open the note $1"
  wait_for 300 "$probe" find TamvoAssistant "Note title" || fail "the note editor did not open for $1"
}

open_note "$walk_title"
harness_caret_into "Block text" || fail "could not put the caret into the walked note (the focus is on: $(harness_focused))"
keys ctrl+End End
# A "/" typed at the start of a line: the menu offers every entry, and Text keeps the line whole.
next_block; typed "Meeting plan for Q3"; keys Home; typed "/"
wait_for 100 "$probe" showing TamvoAssistant "Heading 1" || fail "the slash menu did not open at the line's start"
keys Down Return
# An "@" after a slash's words opens the mention picker.
next_block; typed "and /code x"; typed " @Draft"
wait_for 100 "$probe" showing TamvoAssistant "Draft" || fail "the mention picker did not open after the slash's words"
keys Return
# Divider markers typed fast: a line that holds more than the marker is text; the marker alone and
# Return makes a divider, and what is typed next goes below it.
next_block; xdotool type --delay 12 -- "---after rule"
next_block; typed "--- end of section ---"
next_block; xdotool type --delay 12 -- "---"; keys Return; xdotool type --delay 12 -- "after rule"
# Text from another application pasted into code blocks stays as it is.
next_block; typed "/code"; keys Return
clipboard "y = a**2 + b**2"; keys ctrl+v
next_block; typed "/code"; keys Return
clipboard "int *p = *q;"; keys ctrl+v
# Empty paragraphs made as spacing.
next_block; typed "a"; next_block; next_block; typed "b"
# A link whose address holds a parenthesis and a blank.
next_block; typed "docs"; keys shift+Home ctrl+k; typed "https://x.example/a (b)"; keys Return
keys End
walk_expected="$(printf 'Start\n\nMeeting plan for Q3\n\nand /code x [@Draft](note:%s) \\\n\n---after rule\n\n--- end of section ---\n\n---\n\nafter rule\n\n```\ny = a**2 + b**2\n```\n\n```\nint *p = *q;\n```\n\na\n\n\\\n\nb\n\n[docs](<https://x.example/a (b)>)' "$draft_id")"
wait_for 300 walk_is "$walk_expected" || fail "the backend did not get the walked texts: $(walk_body | od -c | tail -20)"
if [ -n "$shot" ]; then
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "${shot%.png}-walked.png" && echo "screenshot: ${shot%.png}-walked.png"
fi

# Another device changes the open note through the REST API; typing on the desk then keeps both.
other_device "$walk_id" "$walk_expected$(printf '\n\nAdded on the phone')" || fail "the other device's edit failed"
# The note's first block, wherever the note is scrolled: from its title, Tab reaches the blocks
# from the first on.
harness_caret_into "Note title" || fail "could not put the caret into the walked note's title (the focus is on: $(harness_focused))"
for _ in 1 2 3 4 5 6 7 8; do harness_focus_on "Block text" && break; harness_tab; done
harness_focus_on "Block text" || fail "Tab from the title did not reach the walked note's text (the focus is on: $(harness_focused))"
keys ctrl+Home End
typed " here"
walk_expected="$(printf '%s\n\nAdded on the phone' "${walk_expected/#Start/Start here}")"
wait_for 300 walk_is "$walk_expected" || fail "the two edits were not both stored: $(walk_body | od -c | tail -20)"
wait_for 100 "$probe" find TamvoAssistant "Added on the phone" || fail "the editor did not show the other device's edit"
wait_for 100 "$probe" find TamvoAssistant "Saved" || fail "the editor did not show Saved after the merge"
shot_as() {
  [ -n "$shot" ] || return 0
  local desk
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "${shot%.png}-$1.png" && echo "screenshot: ${shot%.png}-$1.png"
}
shot_as merged

# The backend goes away while the user types; the note is left with its edit unsaved.
version_before="$(version_of "$walk_id")"
kill "$backend_pid"
wait "$backend_pid" 2>/dev/null || true
typed " offline"
wait_for 300 "$probe" find TamvoAssistant "Cannot reach the server" || fail "the editor did not say the server cannot be reached"
shot_as offline
"$probe" press TamvoAssistant "Notes" || fail "could not leave the walked note"
wait_for 100 "$probe" find TamvoAssistant "Leave this note?" || fail "leaving an unsaved note did not ask"
"$probe" press TamvoAssistant "Leave" || fail "could not answer Leave"
leave_asked() { "$probe" find TamvoAssistant "Leave this note?"; }
left_note() { ! leave_asked && ! "$probe" find TamvoAssistant "Note title"; }
wait_for 300 left_note || fail "the note was not left"
# The backend comes back on the same address with the same data: within a few seconds the edit
# goes out by itself, and once (one save, one version more).
"$bin/tamvo-backend" --port "$backend_port" --data "$work/backend" >>"$work/backend.log" 2>&1 &
pids+=($!)
walk_expected="${walk_expected/#Start here/Start here offline}"
wait_for 100 walk_is "$walk_expected" || fail "the edit made offline was not sent once the backend answered: $(walk_body | head -3)"
# A deliberate quiet time, not a wait for something: a second send would come within it.
sleep 3
[ "$(version_of "$walk_id")" = "$(( version_before + 1 ))" ] ||
  fail "the edit made offline was saved more than once: version $(version_of "$walk_id") after $version_before"

# A body written through the REST API keeps its numbers and its one-row table through typing.
open_note "$year_title"
wait_for 100 "$probe" find TamvoAssistant "2023. was a good year" || fail "the year note did not show its first line as written"
harness_caret_into "Block text" || fail "could not put the caret into the year note (the focus is on: $(harness_focused))"
keys ctrl+Home End
typed " ok"
year_expected="$(printf '2023. was a good year ok\n\n3. third\n\n| a | b |\n| --- | --- |')"
year_is() { [ "$(body_of "$year_id")" = "$year_expected" ]; }
wait_for 300 year_is || fail "the year note lost something on its first save: $(body_of "$year_id" | od -c | tail -8)"

# A title pasted longer than the backend keeps stops at its limit, and the desk says so.
open_note "$limit_title"
harness_caret_into "Note title" || fail "could not put the caret into the title (the focus is on: $(harness_focused))"
clipboard "$(python3 -c 'print("Long-title-" * 60, end="")')"
keys ctrl+a ctrl+v
wait_for 100 "$probe" find TamvoAssistant "A title holds at most 500 characters." || fail "the title field did not say it stopped"
shot_as title-limit
limit_stored() { [ "$(title_of "$limit_id" | wc -m)" -eq 500 ]; }
wait_for 300 limit_stored || fail "the long title was not stored at the limit: $(title_of "$limit_id" | wc -m) characters"
"$probe" find TamvoAssistant "Retry" >/dev/null && fail "the long title offered a Retry"

# The notes board cuts that title in its row, which stays as wide as the board (seen on the shot).
"$probe" press TamvoAssistant "Notes" || fail "could not leave the note"
wait_for 300 "$probe" showing TamvoAssistant "Date Modified" || fail "the notes board did not open"
shot_as notes-board

# caret_into_block <text>: the caret into the block that holds exactly <text>.
caret_into_block() {
  local attempt
  for attempt in 1 2 3; do
    wait_for 100 "$probe" where TamvoAssistant "$1" || return 1
    click "$1" || continue
    wait_for 20 harness_focus_on "Block text" && return 0
  done
  return 1
}
# Another device adds a block while this desk's save cannot get through; the save then meets it and
# both are merged. One Ctrl+Z takes back only what was typed here: the other device's block stays
# stored, and what is typed next lands where the undone text was.
open_note "$merged_title"
caret_into_block "two" || fail "could not put the caret into the merged note (the focus is on: $(harness_focused))"
keys End
set_mode 500
typed " three"
wait_for 300 "$probe" find TamvoAssistant "Retry" || fail "the save that could not get through was not said"
other_device "$merged_id" "$(printf 'Start\n\ntwo\n\nREMOTE LINE')" || fail "the other device's block was not stored"
set_mode good
merged_is() { [ "$(body_of "$merged_id")" = "$1" ]; }
# The note's version and body, and the revisions the backend kept of it, newest first.
merged_versions() {
  echo "version $(version_of "$merged_id"): $(body_of "$merged_id" | python3 -c 'import sys; print(repr(sys.stdin.read()))'); revisions:"
  curl -sf -H "Authorization: Bearer $token" "$api/workspace/notes/$merged_id/revisions" |
    python3 -c 'import json,sys; [print(r["version"], repr(r["body"])) for r in json.load(sys.stdin)]'
}
wait_for 300 merged_is "$(printf 'Start\n\ntwo three\n\nREMOTE LINE')" ||
  fail "the edit and the other device's block were not merged: $(body_of "$merged_id" | od -c | tail -6)"
wait_for 100 "$probe" find TamvoAssistant "REMOTE LINE" || fail "the editor did not show the other device's block"
wait_for 100 "$probe" find TamvoAssistant "Saved" || fail "the editor did not show Saved after the merge"
keys ctrl+z
wait_for 300 merged_is "$(printf 'Start\n\ntwo\n\nREMOTE LINE')" ||
  fail "Ctrl+Z after the merge did not keep the other device's block: $(merged_versions)"
typed "X"
wait_for 300 merged_is "$(printf 'Start\n\ntwoX\n\nREMOTE LINE')" ||
  fail "the text typed after Ctrl+Z did not land where the undone text was: $(body_of "$merged_id" | od -c | tail -6)"
shot_as merged-undo

# An open note nobody edits here shows another device's change within the sync interval (30 s).
open_note "$followed_title"
wait_for 100 "$probe" find TamvoAssistant "Alpha" || fail "the followed note did not open"
other_device "$followed_id" "$(printf 'Alpha\n\nFrom the phone')" || fail "the other device's change was not stored"
wait_for 350 "$probe" find TamvoAssistant "From the phone" || fail "the open note did not show the other device's change"
shot_as followed

# Whole characters. A title pasted past the limit ends before the character that would cross it and
# is stored as shown; the cases: name, the title pasted, how many UTF-16 units of it are kept.
open_note "$chars_title"
title_cases=(
  "emoji $(python3 -c 'print("x" * 499 + "\U0001F600", end="")') 499"
  "family $(python3 -c 'print("x" * 498 + "\U0001F468\u200D\U0001F469\u200D\U0001F467", end="")') 498"
  "flag $(python3 -c 'print("x" * 496 + "\U0001F1EB\U0001F1F7", end="")') 500"
)
# stored_title_is <pasted> <units>: the stored title is the first <units> UTF-16 units of <pasted>.
stored_title_is() {
  title_of "$chars_id" | python3 -c '
import sys
pasted, units = sys.argv[1], int(sys.argv[2])
kept = pasted.encode("utf-16-le")[: 2 * units].decode("utf-16-le")
sys.exit(0 if sys.stdin.read() == kept else 1)' "$1" "$2"
}
for case in "${title_cases[@]}"; do
  read -r name pasted kept <<<"$case"
  harness_caret_into "Note title" || fail "could not put the caret into the title for $name (the focus is on: $(harness_focused))"
  clipboard "$pasted"
  keys ctrl+a ctrl+v
  wait_for 300 stored_title_is "$pasted" "$kept" || fail "the $name title was not stored whole at the limit: $(title_of "$chars_id" | tail -c 24 | od -c)"
done
shot_as emoji-title
# Backspace after a character made of several takes all of it. Each case in a new block after the
# last, from the first block (Ctrl+End goes to the note's end): the text pasted, then one Backspace.
backspace_cases=(
  "$(python3 -c 'print("a\U0001F468\u200D\U0001F469\u200D\U0001F467", end="")')"
  "$(python3 -c 'print("b\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", end="")')"
  "$(python3 -c 'print("ce\u0301", end="")')"
  "$(python3 -c 'print("d\U0001F44D\U0001F3FD", end="")')"
)
for pasted in "${backspace_cases[@]}"; do
  caret_into_block "First" || fail "could not put the caret into the characters note (the focus is on: $(harness_focused))"
  keys ctrl+End
  next_block
  clipboard "$pasted"
  keys ctrl+v BackSpace
done
chars_expected="$(python3 -c 'print("First\n\na\n\nb\U0001F1EB\U0001F1F7\n\nc\n\nd", end="")')"
chars_is() { [ "$(body_of "$chars_id")" = "$chars_expected" ]; }
wait_for 300 chars_is || fail "Backspace did not take whole characters: $(body_of "$chars_id" | od -c | tail -8)"
# Ctrl+Home goes to the note's start.
keys ctrl+Home
typed "Z"
chars_expected="Z$chars_expected"
wait_for 300 chars_is || fail "Ctrl+Home did not go to the note's start: $(body_of "$chars_id" | od -c | head -3)"

# A body past the backend's limit: the page says how long a note may be, the text stays on the page
# and on this computer, and once shortened the note is saved.
open_note "$big_title"
wait_for 600 "$probe" find TamvoAssistant "0000 bbbb" || fail "the big note did not open"
harness_caret_into "Block text" || fail "could not put the caret into the big note (the focus is on: $(harness_focused))"
keys ctrl+End
clipboard "PAST THE LIMIT"
keys ctrl+v
wait_for 300 "$probe" find TamvoAssistant "a note holds at most 500,000 characters, and this one has 500,004" ||
  fail "the body past the limit was not said in words"
wait_for 100 "$probe" find TamvoAssistant "Not saved" || fail "the header did not say the note is not saved"
"$probe" find TamvoAssistant "Retry" >/dev/null && fail "a body past the limit offered a Retry"
shot_as body-limit
kept_holds() { grep -rqs "PAST THE LIMIT" "$XDG_DATA_HOME/TamvoAssistant/kept-work"; }
wait_for 100 kept_holds || fail "the body past the limit was not kept on this computer"
[ "$(body_of "$big_id")" = "$(cat "$work/big.md")" ] || fail "the backend took a body past its limit"
for _ in $(seq 10); do keys BackSpace; done
big_is() { [ "$(body_of "$big_id")" = "$(cat "$work/big.md")PAST" ]; }
wait_for 300 big_is || fail "the shortened body was not saved: $(body_of "$big_id" | tail -c 40 | od -c)"
wait_for 100 "$probe" find TamvoAssistant "Saved" || fail "the editor did not show Saved once the body was short enough"

# Leaving and reopening the note changes nothing.
"$probe" press TamvoAssistant "Notes" || fail "could not leave the note"
wait_for 300 "$probe" showing TamvoAssistant "Date Modified" || fail "the notes board did not open"
click "$note_title" || fail "could not open the note again"
wait_for 300 "$probe" find TamvoAssistant "after code" || fail "the editor did not show the body again"
# A deliberate quiet time, not a wait for something: longer than the editor's autosave delay
# (600 ms), so that a save of a body the opening changed would have reached the backend.
sleep 1.5
body_is || fail "reopening changed the body: $(body_of "$note_id" | od -c | tail -12)"
# others_kept <when>: opening the walked note and the year note again changes neither.
others_kept() {
  local reopened
  for reopened in "$walk_title" "$year_title"; do
    open_note "$reopened"
    # A deliberate quiet time, as above.
    sleep 1.5
  done
  walk_is "$walk_expected" || fail "$1 changed the walked note: $(walk_body | od -c | tail -12)"
  year_is || fail "$1 changed the year note: $(body_of "$year_id" | od -c | tail -8)"
}
others_kept "reopening"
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
others_kept "the restart"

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
echo "typed, pasted and chosen texts kept through autosave, a change elsewhere, the backend's absence, reopening and a restart; long note typing ok"
