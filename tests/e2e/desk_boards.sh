#!/usr/bin/env bash
# The meetings board, a meeting's page, the assistant activity page and the automations board
# against the local backend: the account holds one meeting uploaded with spoken audio and one
# automation; the user signs in, opens the meetings board from the sidebar, opens the meeting,
# reads its transcript, deletes it in two steps (the backend then lists no meeting), opens the
# assistant activity page, and runs the automation from its row's menu (the backend then holds
# a run of it).
#
#   desk_boards.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
out="${3:-$PWD/e2e-desk-boards.png}"
sentence="we decided to ship the new garden plan next week"

harness_start_desktop
harness_start_backend
harness_seed_account "Garden notes $$"

# The meeting's audio: synthesised speech, resampled to the 16 kHz mono the backend transcribes.
espeak-ng -v en-us -w "$work/spoken.wav" "$sentence" || fail "could not synthesise the sentence"
harness_resample_16k "$work/spoken.wav" "$work/spoken16.wav"
meeting="$(curl -sf -X POST -H "Authorization: Bearer $token" -F "audio=@$work/spoken16.wav;type=audio/wav" \
  -F durationSeconds=754 -F meetingType=client_call "$api/meeting/sessions")" || fail "uploading the meeting failed"
meeting_id="$(printf '%s' "$meeting" | json_text id)"
transcript="$(printf '%s' "$meeting" | json_text transcript)"
[ -n "$meeting_id" ] || fail "the backend did not keep the meeting"
echo "the backend heard: \"$transcript\""
# A word of what the backend heard, as the transcript tab will show it.
word="$(printf '%s\n' $transcript | awk 'length($0) >= 4 { print; exit }')"
automation_name="Garden brief $$"
automation="$(curl -s -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"name\":\"$automation_name\",\"instructions\":\"List my garden tasks\",\"scheduleKind\":\"daily\",\"timezone\":\"UTC\",\"runAt\":\"$(date -u -d "+1 day" +%Y-%m-%dT%H:%M:%S.000Z)\"}" \
  "$api/me/automations" || true)"
automation_id="$(printf '%s' "$automation" | tr ',' '\n' | sed -n 's/^{*"id":"\([^"]*\)".*/\1/p' | head -1)"
[ -n "$automation_id" ] || fail "seeding the automation failed: $automation"
harness_point_app_at_backend

harness_launch_app
harness_sign_in

meetings_listed() {
  curl -sf -H "Authorization: Bearer $token" "$api/meeting/sessions" | { grep -o '"id":"[^"]*"' || true; } | wc -l
}
no_meetings_listed() { [ "$(meetings_listed)" -eq 0 ]; }

# The sidebar leads to the board, which counts and shows the meeting.
wait_for 600 "$probe" find TamvoAssistant "Meetings" || fail "the desk did not show its sidebar"
"$probe" press TamvoAssistant "Meetings" || fail "could not open the meetings board"
wait_for 300 "$probe" find TamvoAssistant "1 meeting" || fail "the meetings board did not count the meeting"
"$probe" find TamvoAssistant "client call" || fail "the meeting card did not show the meeting's type"
"$probe" press TamvoAssistant "Open →" || fail "could not open the meeting"

# The meeting's page: its title, type, duration and summary, then the transcript on key 2.
wait_for 300 "$probe" find TamvoAssistant "Client Call" || fail "the meeting's page did not show its type"
"$probe" find TamvoAssistant "12 m 34s" || fail "the meeting's page did not show the duration"
wait_for 100 "$probe" find TamvoAssistant "Summary" || fail "the meeting's page has no summary tab"
xdotool key 2
if [ -n "$word" ]; then
  wait_for 200 "$probe" find TamvoAssistant "$word" || fail "the transcript tab did not show \"$word\""
else
  wait_for 200 "$probe" find TamvoAssistant "No transcript available" || fail "the transcript tab showed nothing"
fi
desk="$({ xwininfo -root -tree 2>/dev/null || true; } |
  awk '/"Tamvo Assistant": \("TamvoAssistant"/ {split($(NF-1), size, "x"); if (size[1] + 0 >= 960) {print $1; exit}}')"
[ -n "$desk" ] && harness_screenshot "$desk" "$out" && echo "screenshot: $out"

# Deleting takes two steps; the desk then goes back to the board, which loads afresh.
"$probe" press TamvoAssistant "Delete meeting" || fail "could not start deleting the meeting"
wait_for 100 "$probe" find TamvoAssistant "Delete?" || fail "the delete did not ask"
"$probe" press TamvoAssistant "Confirm" || fail "could not confirm the delete"
wait_for 300 no_meetings_listed || fail "the backend still lists the meeting"
wait_for 300 "$probe" find TamvoAssistant "0 meetings" || fail "the board did not come back empty"

# The assistant activity page, with nothing changed yet.
"$probe" press TamvoAssistant "Tamvo activity" || fail "could not open the assistant activity page"
wait_for 300 "$probe" find TamvoAssistant "No assistant changes yet" || fail "the activity page did not show its empty state"

# The automation runs from its row's menu; the backend keeps the run.
runs_kept() { curl -sf -H "Authorization: Bearer $token" "$api/me/automations/$automation_id/runs" | grep -q '"status"'; }
"$probe" press TamvoAssistant "Automations" || fail "could not open the automations board"
wait_for 300 "$probe" find TamvoAssistant "$automation_name" || fail "the automations board did not list the automation"
"$probe" press TamvoAssistant "Automation actions" || fail "could not open the automation's menu"
# The menu pops up with the keyboard: its first item is "Run now".
sleep 1
xdotool key Down Return
wait_for 300 runs_kept || fail "the backend holds no run of the automation"
wait_for 100 "$probe" find TamvoAssistant "$automation_name was queued." || fail "the board did not say the run was queued"

harness_quit_app
echo "meetings board, meeting page, activity page and automation run ok"
