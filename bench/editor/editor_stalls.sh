#!/usr/bin/env bash
# The longest stall of the app's GUI thread while large notes are worked with on the real note
# screen: the real app signed in to the local backend, under openbox on a virtual display, and
# tamvo-stall-probe pinging the app's desk window every 10 ms from outside (a stall is how long the
# window, its input and its screen reader answers wait). Each phase is measured on its own, from the
# user's action until what it brings is on screen and stored:
#   open     a note of half a megabyte (5,000 blocks of every kind) opened from the sidebar
#   typing   a sentence typed at 8 ms a key into that note
#   paste    10,000 lines pasted into another note
#   after    a sentence typed at 8 ms a key after the paste
# Prints each phase's longest stall and 95th percentile beside the goal: every stall under 100 ms.
#
#   editor_stalls.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> <tamvo-stall-probe>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
e2e="$here/../../tests/e2e"
# shellcheck source=../../tests/e2e/harness.sh
source "$e2e/harness.sh"
# shellcheck source=../../tests/e2e/note_api.sh
source "$e2e/note_api.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
stall_probe="$3"
goal=100

harness_start_desktop
harness_start_backend
harness_seed_account "Stalls $$"
# About 100 characters a block, of every kind a long note holds.
python3 - >"$work/large.md" <<'PY'
import sys
kinds = [
    "Paragraph {i} of the long note, with **bold words** and a [link](https://example.org/{i}) to read at some later time today.",
    "- A bullet item {i} that carries some *italic text* and a few more words to make it longer still",
    "## Heading {i} over a section of the long note kept here",
    "1. A numbered item {i} with `inline code` and words that follow it here and then some more",
    "> A quotation {i} that someone said once, kept here for later reading on a quiet evening",
    "- [ ] A task {i} still to do before the end of the week, with notes and reminders attached",
]
sys.stdout.write("\n\n".join(kinds[i % 6].format(i=i) for i in range(5000)))
PY
large_title="Half a megabyte $$"
large_id="$(create_note "$large_title")"
set_body "$large_id" <"$work/large.md" || fail "seeding the large note failed"
large_words="$(python3 -c 'import sys; print(len(open(sys.argv[1]).read().split()))' "$work/large.md")"
paste_title="Paste target $$"
paste_id="$(create_note "$paste_title")"
printf 'Start' | set_body "$paste_id" || fail "seeding the paste target failed"
python3 -c 'print("\n".join("Pasted line %05d of ten thousand" % i for i in range(10000)), end="")' >"$work/paste.txt"

harness_point_app_at_backend
harness_launch_app
harness_sign_in
wait_for 600 "$probe" showing TamvoAssistant "$large_title" || fail "the sidebar did not list the large note"
desk="$(harness_desk_window)"
[ -n "$desk" ] || fail "no desk window to ping"

click() {
  local at
  at="$("$probe" where TamvoAssistant "$1")" || return 1
  # shellcheck disable=SC2086  # "x y"
  xdotool mousemove $at click 1
}
# The probe pings once it holds its connection to the display.
connected() { find "/proc/$1/fd" -lname 'socket:*' 2>/dev/null | grep -q .; }

# phase <name> <command...>: the probe runs from before the command until the command's wait for
# the phase's end has passed; adds the phase's line to results.
results=()
met=1
phase() {
  local name="$1" probe_pid line longest p95
  shift
  "$stall_probe" --window "$desk" >"$work/stall-$name.txt" 2>&1 &
  probe_pid=$!
  wait_for 50 connected "$probe_pid" || fail "the stall probe did not start"
  "$@"
  kill -INT "$probe_pid"
  wait "$probe_pid" || fail "the stall probe failed: $(cat "$work/stall-$name.txt")"
  line="$(grep '^stall_probe ' "$work/stall-$name.txt")" || fail "the stall probe said nothing: $(cat "$work/stall-$name.txt")"
  longest="$(sed -n 's/.*longest_ms=\([0-9.]*\).*/\1/p' <<<"$line")"
  p95="$(sed -n 's/.* p95_ms=\([0-9.]*\).*/\1/p' <<<"$line")"
  local verdict=met
  if ! awk -v l="$longest" -v g="$goal" 'BEGIN { exit !(l < g) }'; then verdict="NOT met"; met=0; fi
  results+=("$(printf '%-7s longest stall %7.1f ms, p95 %6.1f ms (goal: every stall under %d ms) — %s' \
    "$name" "$longest" "$p95" "$goal" "$verdict")")
}

open_large() {
  click "$large_title" || fail "could not open the large note"
  wait_for 600 "$probe" find TamvoAssistant "Paragraph 0 of the long note" || fail "the large note did not open"
  # Its words are counted after it is shown: the opening ends with the count.
  wait_for 600 "$probe" find TamvoAssistant "$large_words words" || fail "the large note's words were not counted"
}
sentence="the quick brown fox jumps over the lazy dog and runs on"
type_into() {
  local id="$1"
  xdotool type --delay 8 -- "$sentence"
  typed_stored() { body_of "$id" | grep -qF -- "$sentence"; }
  wait_for 600 typed_stored || fail "the typed sentence did not reach the backend"
  wait_for 300 "$probe" find TamvoAssistant "Saved" || fail "the note did not show Saved after typing"
}
paste_lines() {
  xclip -selection clipboard -i <"$work/paste.txt"
  xdotool key ctrl+v
  pasted_stored() { body_of "$paste_id" | grep -q "Pasted line 09999 of ten thousand"; }
  wait_for 600 pasted_stored || fail "the pasted lines did not reach the backend"
  wait_for 300 "$probe" find TamvoAssistant "Saved" || fail "the note did not show Saved after the paste"
}

phase open open_large
harness_caret_into "Block text" || fail "could not put the caret into the large note (the focus is on: $(harness_focused))"
xdotool key End
phase typing type_into "$large_id"
click "$paste_title" || fail "could not open the paste target"
wait_for 300 "$probe" find TamvoAssistant "Note title" || fail "the paste target did not open"
harness_caret_into "Block text" || fail "could not put the caret into the paste target (the focus is on: $(harness_focused))"
xdotool key End
phase paste paste_lines
phase after type_into "$paste_id"

echo "---"
printf '%s\n' "${results[@]}"
[ "$met" = 1 ] && echo "every stall under $goal ms — met" || echo "a stall of $goal ms or more — NOT met"
harness_quit_app
