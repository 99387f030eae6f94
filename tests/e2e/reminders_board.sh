#!/usr/bin/env bash
# A reminder written on the reminders board reaches the backend, is shown as a desktop
# notification at its time, and "Done" on the notification completes it on the backend.
#
#   reminders_board.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
message="Feed the cat $$"

# The notification server's menu of actions answers "Done" as the user would pick it.
mkdir -p "$XDG_CONFIG_HOME/dunst"
printf '#!/bin/sh\ngrep -m1 Done\n' >"$work/pick-done"
chmod +x "$work/pick-done"
printf '[global]\n    dmenu = %s\n' "$work/pick-done" >"$XDG_CONFIG_HOME/dunst/dunstrc"

harness_start_desktop
harness_start_backend
harness_seed_account "Cat notes $$"
harness_point_app_at_backend

harness_launch_app
harness_sign_in

reminder_field() {
  curl -sf -H "Authorization: Bearer $token" "$api/workspace/reminders" |
    tr '{' '\n' | grep "\"message\":\"$message\"" | json_text "$1"
}
reminder_is() { [ "$(reminder_field status)" = "$1" ]; }
shown() { [ "$(dunstctl count displayed 2>/dev/null || echo 0)" -gt 0 ]; }

# The sidebar leads to the board; the user writes the reminder and adds it (an hour from now).
wait_for 600 "$probe" find TamvoAssistant "Reminders" || fail "the desk did not show its sidebar"
"$probe" press TamvoAssistant "Reminders" || fail "could not open the reminders board"
wait_for 300 "$probe" find TamvoAssistant "Add reminder" || fail "the reminders board did not open"
"$probe" type TamvoAssistant "New reminder" "$message" || fail "could not write the reminder"
"$probe" press TamvoAssistant "Add reminder" || fail "could not add the reminder"
wait_for 300 reminder_is pending || fail "the backend did not get the reminder"
# An hour from now is tomorrow late in the evening: the "All" view lists it at any time of day.
"$probe" press TamvoAssistant "All" || fail "could not show all reminders"
wait_for 300 "$probe" find TamvoAssistant "$message" || fail "the board did not list the new reminder"
id="$(reminder_field id)"

# The hour passes: the reminder falls due in a few seconds (the test moves it on the backend).
soon="$(date -u -d '+5 seconds' +%Y-%m-%dT%H:%M:%SZ)"
curl -sf -o /dev/null -X PATCH -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"remindAt\":\"$soon\"}" "$api/workspace/reminders/$id" || fail "moving the reminder failed"

# The app's next sync picks it up and the notification appears at its time.
wait_for 900 shown || fail "no notification was shown"
dunstctl context
wait_for 300 reminder_is done || fail "Done on the notification did not complete the reminder (status $(reminder_field status))"

harness_quit_app
echo "reminder from the board, its notification and Done ok"
