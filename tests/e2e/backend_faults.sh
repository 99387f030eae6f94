#!/usr/bin/env bash
# The desk against a backend that misbehaves. The app talks to the local backend through a stand-in
# that, on cue, answers JSON of the wrong types, empty bodies, 500s or broken JSON, closes without
# an answer, never answers, or does not listen at all. In every mode the home page must say that
# the load failed (with Retry) where the lists would be, a call that gets no answer must give up
# at its time-out, and the desk must recover once the good backend is back: by Retry (while the
# session's sync still fails, so that nothing else can), and by itself when the session's next
# sync goes through. A cold start against a backend that never
# answers says within 10 s that the server cannot be reached, and keeps trying.
#
#   backend_faults.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
out="${3:-$work/faults.png}"
note_title="Faults note $$"
failed="Could not load your workspace."

harness_start_desktop
harness_start_backend
harness_seed_account "$note_title"

# The misbehaving stand-in in front of the backend; the app knows only its address.
harness_start_bad_backend
harness_point_app_at_backend
# The browser and the seeding talk to the backend itself.
api="$real_api"

harness_launch_app
harness_sign_in
wait_for 600 "$probe" showing TamvoAssistant "$note_title" || fail "the desk did not show the account's note"

set_mode() { harness_bad_mode "$1"; }
# The home page loads its lists each time it is opened.
open_home_again() {
  "$probe" press TamvoAssistant "Tasks" || fail "could not open the tasks board"
  wait_for 300 "$probe" showing TamvoAssistant "Focus Mode" || fail "the tasks board did not open"
  "$probe" press TamvoAssistant "Home" || fail "could not go home"
}
message_shown() { "$probe" showing TamvoAssistant "$failed"; }
home_recovered() { ! message_shown && "$probe" showing TamvoAssistant "View all →"; }

# fault_round <mode>: the home page loads against the misbehaving backend and says so, with Retry.
# Then the backend answers again, all but the session's own sync (every 30 s), which could reload
# the page too; Retry is pressed, and only Retry can bring the page back.
fault_round() {
  set_mode "$1"
  open_home_again
  wait_for 300 message_shown || fail "no message on the home page when the backend answers '$1'"
  "$probe" showing TamvoAssistant "Retry" || fail "no Retry beside the message ('$1')"
  if [ "$1" = 500 ]; then
    desk="$(harness_desk_window)"
    if [ -n "$desk" ]; then harness_screenshot "$desk" "$out" && echo "screenshot: $out"; fi
  fi
  set_mode nosync
  # The stand-in answers again (after "down" it listens anew) before Retry is pressed.
  wait_for 100 curl -sf -o /dev/null "http://127.0.0.1:$(cat "$work/bad-port")/api/v1/health" ||
    fail "the stand-in did not pass requests on again after '$1'"
  "$probe" press TamvoAssistant "Retry" || fail "could not press Retry ('$1')"
  wait_for 300 home_recovered || fail "Retry did not bring the home page back after '$1'"
  set_mode good
  echo "mode $1: message shown, Retry recovered"
}

for mode in wrong empty 500 malformed closed down; do
  fault_round "$mode"
done

# A backend that never answers: the load gives up at its 30 s time-out, not later.
set_mode stall
open_home_again
started=$(date +%s)
wait_for 450 message_shown || fail "a stalled load never gave up"
waited=$(( $(date +%s) - started ))
[ "$waited" -ge 25 ] || fail "the stalled load gave up after ${waited}s, before its time-out"
[ "$waited" -le $(( 40 * slow )) ] || fail "the stalled load waited ${waited}s, past its 30 s time-out"
echo "mode stall: gave up after ${waited}s"

# The good backend returns and nobody presses anything: the session's next sync (every 30 s)
# brings the home page back by itself.
set_mode good
wait_for 450 home_recovered || fail "the home page did not recover by itself"
echo "recovered without Retry"
grep -q " E home load " "$log" || fail "the failed loads were not logged"
grep -q "$note_title" "$log" && fail "a note title reached the log"

# A cold start against a backend that takes every request and never answers: within 10 s the
# user reads that the server cannot be reached, and the app goes on trying by itself until the
# backend answers again.
harness_quit_app
set_mode stall
harness_launch_app
started=$(date +%s)
unreachable="Cannot reach the server. Still trying…"
wait_for $(( 150 )) "$probe" showing TamvoAssistant "$unreachable" || fail "a cold start against a stalled backend never said it cannot reach the server"
waited=$(( $(date +%s) - started ))
[ "$waited" -le $(( 10 * slow )) ] || fail "the cold start said it cannot reach the server only after ${waited}s"
echo "cold start against a stalled backend: told after ${waited}s"
desk="$(harness_desk_window)"
if [ -n "$desk" ]; then harness_screenshot "$desk" "${out%.png}-cold-stall.png" && echo "screenshot: ${out%.png}-cold-stall.png"; fi
set_mode good
wait_for 900 "$probe" showing TamvoAssistant "$note_title" || fail "the cold start did not reach the desk once the backend answered"
echo "cold start recovered without Retry"

harness_quit_app
echo "backend faults: messages, time-out, cold start and recovery ok"
