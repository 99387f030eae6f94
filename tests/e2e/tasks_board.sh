#!/usr/bin/env bash
# The tasks board against the local backend: the account holds a task due today; the user signs
# in, opens the tasks board from the home page and steps the task's status with its check, and
# each step lands on the backend.
#
#   tasks_board.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
task_title="Paint the shed $$"

harness_start_desktop
harness_start_backend
harness_seed_account "Shed notes $$"
# Due at local noon today, so the board lists it under today.
due="$(date -u -d "$(date +%F) 12:00" +%Y-%m-%dT%H:%M:%S.000Z)"
task_id="$(curl -sf -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"title\":\"$task_title\",\"dueAt\":\"$due\"}" "$api/workspace/tasks" | json_text id)"
[ -n "$task_id" ] || fail "seeding the task failed"
harness_point_app_at_backend

harness_launch_app
harness_sign_in

task_status() {
  curl -sf -H "Authorization: Bearer $token" "$api/workspace/tasks" |
    tr '{' '\n' | grep "\"id\":\"$task_id\"" | json_text status
}
status_is() { [ "$(task_status)" = "$1" ]; }

# The home page's tasks panel leads to the board, which lists the task under today.
wait_for 600 "$probe" find TamvoAssistant "View all →" || fail "the home page did not show its tasks panel"
"$probe" press TamvoAssistant "View all →" || fail "could not open the tasks board"
wait_for 300 "$probe" find TamvoAssistant "Focus Mode" || fail "the tasks board did not open"
wait_for 300 "$probe" find TamvoAssistant "$task_title" || fail "the tasks board did not list the task"

# The check steps the status: to do, in progress, done.
"$probe" press TamvoAssistant "To do" || fail "could not press the task's check"
wait_for 300 status_is doing || fail "the backend did not get the task in progress (status $(task_status))"
wait_for 300 "$probe" find TamvoAssistant "In progress" || fail "the check did not show the task in progress"
"$probe" press TamvoAssistant "In progress" || fail "could not press the task's check again"
wait_for 300 status_is done || fail "the backend did not get the task done (status $(task_status))"

harness_quit_app
echo "tasks board list and status steps ok"
