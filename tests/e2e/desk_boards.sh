#!/usr/bin/env bash
# The meetings board, a meeting's page, the assistant activity page, the automations board, and
# the boards against a failing backend, with the local backend behind a stand-in that misbehaves
# on cue: the account holds one meeting uploaded with spoken audio, one automation and one
# reminder for today; the user signs in, opens the meetings board from the sidebar, opens the
# meeting, sees its summary drawn on screen, reads its transcript, deletes it in two steps (the
# backend then lists no meeting), opens the assistant activity page, and runs the automation from
# its row's menu (the backend then holds a run of it). Then the backend fails: the reminders
# board shows its message with Retry and no empty state, and loads by itself once the backend is
# back; a task typed on the tasks board while the backend refuses stays in the composer with its
# error and is created exactly once, by Retry or by its own resend, when the backend is back. The command palette, over
# notes with subnotes, lists nothing for a word no note holds and opens the note whose whole
# title is typed. A reminder and a task the assistant makes show on the open reminders and tasks
# boards (on "All") within 3 s of its answer, the reminders' count of the day following, and
# "cancel that" takes the task back from the backend and the open board within 3 s. With the
# backend down, the Memory, Dictionary and Dictate panes of the settings
# each show the failure with Retry and no data, a press of Save on the Memory pane leaves the stored
# profile as it was, and each loads by itself once the backend is back; a task typed while the
# backend is down says it is kept and sent as soon as the server answers, is kept through a quit
# and is created by itself, once, at the next start with the backend back, without Retry.
#
#   desk_boards.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
# shellcheck source=assistant_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/assistant_steps.sh"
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
[ -n "$meeting_id" ] || fail "the backend did not keep the meeting"
# The upload is answered once the meeting is stored; its transcript and summary follow.
summarised() {
  meeting="$(curl -sf -H "Authorization: Bearer $token" "$api/meeting/sessions/$meeting_id")" &&
    ! printf '%s' "$meeting" | grep -q '"status":"processing"'
}
wait_for 1200 summarised || fail "the backend did not summarise the meeting: $meeting"
transcript="$(printf '%s' "$meeting" | json_text transcript)"
echo "the backend heard: \"$transcript\""
# A word of what the backend heard, as the transcript tab will show it.
word="$(printf '%s\n' $transcript | awk 'length($0) >= 4 { print; exit }')"
automation_name="Garden brief $$"
automation="$(curl -s -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"name\":\"$automation_name\",\"instructions\":\"List my garden tasks\",\"scheduleKind\":\"daily\",\"timezone\":\"UTC\",\"runAt\":\"$(date -u -d "+1 day" +%Y-%m-%dT%H:%M:%S.000Z)\"}" \
  "$api/me/automations" || true)"
automation_id="$(printf '%s' "$automation" | tr ',' '\n' | sed -n 's/^{*"id":"\([^"]*\)".*/\1/p' | head -1)"
[ -n "$automation_id" ] || fail "seeding the automation failed: $automation"
reminder="Water the garden beds $$"
curl -sf -o /dev/null -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"message\":\"$reminder\",\"remindAt\":\"$(date -u -d 'today 12:00' +%Y-%m-%dT%H:%M:%S.000Z)\"}" \
  "$api/workspace/reminders" || fail "seeding the reminder failed"
# A profile and a spelling the settings show, and notes with subnotes for the palette: the note
# whose title is typed in full sits below a parent, beside a newer one whose title begins the same.
sketch="Grows tomatoes on the balcony $$"
curl -sf -o /dev/null -X PUT -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"content\":{\"sketch\":\"$sketch\",\"conditions\":[\"Mornings\"]}}" "$api/me/memory/profile" \
  || fail "seeding the memory profile failed"
term="Tomatillo$$"
curl -sf -o /dev/null -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"term\":\"$term\",\"hint\":\"\"}" "$api/dictionary" || fail "seeding the dictionary term failed"
seed_note() {
  curl -sf -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"title\":\"$1\"${2:+,\"parentId\":\"$2\"}}" "$api/workspace/notes" | json_text id
}
exact_note="Idea ops 48 $$"
ideas_id="$(seed_note "Ideas $$")"
[ -n "$ideas_id" ] || fail "seeding the notes failed"
seed_note "$exact_note" "$ideas_id" >/dev/null
seed_note "Idea ops 48 $$ follow-up" "$ideas_id" >/dev/null
seed_note "Old idea ops 48 $$" >/dev/null
seed_note "Shed $$" "$(seed_note "Garden plots $$")" >/dev/null

# The stand-in in front of the backend, which fails on cue; the app knows only its address.
harness_start_bad_backend
harness_point_app_at_backend
# The browser and the checks below talk to the backend itself.
api="$real_api"
set_mode() { harness_bad_mode "$1"; }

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

# The summary tab opens first, and its text is drawn: the screen holds ink where the summary is.
wait_for 200 "$probe" showing TamvoAssistant "Meeting summary" || fail "the summary is not on screen"
summary_ink() { harness_inked "Meeting summary" "$work/summary.png"; }
wait_for 200 summary_ink || fail "the summary tab shows no text where the summary is"
cp "$work/summary.png" "${out%.png}-summary.png"
echo "summary drawn: ${out%.png}-summary.png"
xdotool key 2
if [ -n "$word" ]; then
  wait_for 200 "$probe" find TamvoAssistant "$word" || fail "the transcript tab did not show \"$word\""
else
  wait_for 200 "$probe" find TamvoAssistant "No transcript available" || fail "the transcript tab showed nothing"
fi
desk="$(harness_desk_window)"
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
automation_menu_open() { [ -n "$(harness_menus)" ]; }
wait_for 100 automation_menu_open || fail "the automation's menu did not open"
harness_menu_keys Down Return
wait_for 300 runs_kept || fail "the backend holds no run of the automation"
wait_for 100 "$probe" find TamvoAssistant "$automation_name was queued." || fail "the board did not say the run was queued"

# The command palette over notes with subnotes: a word no note holds lists nothing at all, and the
# whole title of a note brings that note first, so Enter opens it.
palette_open() { "$probe" showing TamvoAssistant "Search the command palette"; }
palette_closed() { ! palette_open; }
xdotool key ctrl+k
wait_for 100 palette_open || fail "Ctrl+K did not open the palette"
"$probe" type TamvoAssistant "Search the command palette" "zzqqxxjj" || fail "could not type into the palette"
wait_for 100 "$probe" showing TamvoAssistant 'No results for "zzqqxxjj"' || fail "the palette listed entries for zzqqxxjj"
desk="$(harness_desk_window)"
[ -n "$desk" ] && harness_screenshot "$desk" "${out%.png}-palette-none.png" && echo "screenshot: ${out%.png}-palette-none.png"
"$probe" type TamvoAssistant "Search the command palette" "$exact_note" || fail "could not type the note's title"
palette_lists() { ! "$probe" showing TamvoAssistant "No results for"; }
wait_for 100 palette_lists || fail "the palette listed nothing for the note's title"
[ -n "$desk" ] && harness_screenshot "$desk" "${out%.png}-palette-exact.png" && echo "screenshot: ${out%.png}-palette-exact.png"
xdotool key Return
wait_for 100 palette_closed || fail "Enter did not close the palette"
opened_note() { "$probe" find TamvoAssistant "Note title" | grep -q "Note title | $exact_note\$"; }
wait_for 300 opened_note || fail "Enter opened another note than \"$exact_note\": $("$probe" find TamvoAssistant "Note title")"
echo "palette: nothing for zzqqxxjj, and the whole title opened its note"

# The assistant makes a reminder while the reminders board is open on "All", and a task while the
# tasks board is open on "All tasks": each shows on its board, with its count, within 3 s of the
# assistant's answer, without leaving the page. Then "cancel that", in the same session, takes the
# task back: the backend no longer holds it and the open board no longer shows it, within 3 s.
answers() { grep -c "TamvoUI I product commitAssistant ok" "$log" || true; }
answered_after() { [ "$(answers)" -gt "$1" ]; }
# ask_assistant <request>: types the request into the assistant's composer, opened from the dock,
# sends it and waits for the assistant's answer.
ask_assistant() {
  local before
  before="$(answers)"
  type_request "$1"
  wait_for 300 answered_after "$before" || fail "the assistant did not answer \"$1\""
  answered_at="$(date +%s%N)"
}
# after_answer <what> <command...>: the command comes to hold within 3 s of the assistant's last
# answer, by the wall clock (the wait itself is bounded more widely, so that a board that follows
# late is seen late, not missed); says how long it took.
after_answer() {
  local what="$1" took
  shift
  wait_for 400 "$@" || fail "$what: not even after 40 s"
  took=$(( ($(date +%s%N) - answered_at) / 1000000 ))
  [ "$took" -le $(( 3000 * slow )) ] || fail "$what after $took ms, not within 3 s"
  echo "$what within $took ms of the assistant's answer"
}
# on_board <board's search field> <text>: 0 when the desk's window (not the assistant's panel,
# whose reply may name the same item) holds an element named or showing exactly <text> beside the
# board's search field, 1 when it holds the board without it, 2 when the board is not there.
on_board() {
  "$probe" dump TamvoAssistant | awk -v marker="$1" -v want="$2" '
    function settle() { if (marked && found) hit = 1; if (marked) board = 1; marked = 0; found = 0 }
    /^  \[/ { settle() }
    {
      line = $0
      sub(/^ *\[[^]]*\] /, "", line)
      split(line, parts, " \\| ")
      if (parts[1] == marker) marked = 1
      if (parts[1] == want || parts[2] == want) found = 1
    }
    END { settle(); exit hit ? 0 : board ? 1 : 2 }'
}
board_shows() { on_board "$1" "$2"; }
board_lacks() {
  local status=0
  on_board "$1" "$2" || status=$?
  [ "$status" -eq 1 ]
}
tasks_of() { curl -sf -H "Authorization: Bearer $token" "$api/workspace/tasks" | { grep -o "\"title\":\"$1\"" || true; } | wc -l; }

"$probe" press TamvoAssistant "Reminders" || fail "could not open the reminders board"
wait_for 300 "$probe" showing TamvoAssistant "$reminder" || fail "the reminders board did not list its reminder"
"$probe" press TamvoAssistant "All" || fail "could not choose All on the reminders board"
"$probe" showing TamvoAssistant "Tomorrow  1" && fail "the reminders board counts a reminder tomorrow before there is one"
ask_assistant "remind me to feed the birds tomorrow at 9am"
after_answer "the open reminders board showed the assistant's reminder" board_shows "Search reminders" "Feed the birds"
after_answer "the reminders board counted it tomorrow" "$probe" showing TamvoAssistant "Tomorrow  1"
desk="$(harness_desk_window)"
[ -n "$desk" ] && harness_screenshot "$desk" "${out%.png}-assistant-reminder.png" && echo "screenshot: ${out%.png}-assistant-reminder.png"

"$probe" press TamvoAssistant "Tasks" || fail "could not open the tasks board"
wait_for 300 "$probe" showing TamvoAssistant "Focus Mode" || fail "the tasks board did not open"
"$probe" press TamvoAssistant "All tasks" || fail "could not choose All tasks"
ask_assistant "add a task to prune the apple tree"
after_answer "the open tasks board showed the assistant's task" board_shows "Search tasks" "Prune the apple tree"
[ "$(tasks_of "Prune the apple tree")" -eq 1 ] || fail "the backend does not hold the assistant's task once"
desk="$(harness_desk_window)"
[ -n "$desk" ] && harness_screenshot "$desk" "${out%.png}-assistant-task.png" && echo "screenshot: ${out%.png}-assistant-task.png"
ask_assistant "cancel that"
after_answer "the open tasks board let go of the task \"cancel that\" took back" board_lacks "Search tasks" "Prune the apple tree"
[ "$(tasks_of "Prune the apple tree")" -eq 0 ] || fail "the backend still holds the task \"cancel that\" took back"
wait_for 100 "$probe" showing TamvoAssistant "Undone:" || fail "the assistant's answer does not say what it took back"
harness_screenshot "$(harness_desk_window)" "${out%.png}-cancel-that.png" && echo "screenshot: ${out%.png}-cancel-that.png"
xdotool key Escape

# The backend fails. A board opened now says so where its list would be, with Retry, and never
# claims there is nothing; it loads by itself once the session's sync goes through again.
empty_reminders="No reminders yet. Speak a reminder into Tamvo or type above."
set_mode 500
"$probe" press TamvoAssistant "Reminders" || fail "could not open the reminders board"
wait_for 300 "$probe" showing TamvoAssistant "Retry" || fail "the reminders board did not offer Retry"
"$probe" showing TamvoAssistant "$empty_reminders" && fail "the failed reminders board showed its empty state"
"$probe" showing TamvoAssistant "$reminder" && fail "the failed reminders board showed a reminder"
desk="$(harness_desk_window)"
[ -n "$desk" ] && harness_screenshot "$desk" "${out%.png}-failed.png" && echo "screenshot: ${out%.png}-failed.png"
set_mode good
reminders_back() { "$probe" showing TamvoAssistant "$reminder" && ! "$probe" showing TamvoAssistant "Retry"; }
wait_for 900 reminders_back || fail "the reminders board did not load by itself when the backend came back"
"$probe" showing TamvoAssistant "$empty_reminders" && fail "the reminders board showed its empty state beside its reminder"
echo "reminders board: failure with Retry, then recovered by itself"

# A task typed while the backend refuses stays in the composer with its error, and Retry sends
# it once the backend is back: the backend then holds it exactly once.
task="Mulch the roses $$"
# tasks_titled <title>: how many tasks of that title the backend holds.
tasks_titled() {
  curl -sf -H "Authorization: Bearer $token" "$api/workspace/tasks" | { grep -o "\"title\":\"$1\"" || true; } | wc -l
}
tasks_named() { tasks_titled "$task"; }
harness_add_task_while 500 "$task"
wait_for 300 "$probe" showing TamvoAssistant "Retry" || fail "the composer did not offer Retry for the refused task"
"$probe" find TamvoAssistant "$task" || fail "the refused task was cleared from the composer"
[ "$(tasks_named)" -eq 0 ] || fail "the backend holds the task it refused"
set_mode good
# The session's own sync may have failed meanwhile too: the notes then offer a Retry of their own,
# which comes first on the desk. It goes once they have loaded again; the composer's is then the one.
notes_failed() { "$probe" showing TamvoAssistant "Could not load your notes"; }
notes_back() { ! notes_failed; }
if notes_failed; then
  # They may load again by themselves just before the press.
  "$probe" press TamvoAssistant "Retry" || notes_back || fail "could not press the notes' Retry"
  wait_for 300 notes_back || fail "the notes did not load again when the backend came back"
fi
# The draft also goes by itself once the backend answers, which may be before Retry is pressed and
# take the Retry away: either way the backend then holds the task once.
task_created() { [ "$(tasks_named)" -ge 1 ]; }
retried_or_sent() { task_created || "$probe" press TamvoAssistant "Retry"; }
wait_for 100 retried_or_sent || fail "the task did not go by itself, and Retry could not be pressed"
wait_for 300 task_created || fail "neither Retry nor the draft's own resend created the task"
# Accepted, the draft leaves the composer; the task is then on the board.
composer_cleared() { ! "$probe" find TamvoAssistant "$task" || [ "$("$probe" dump TamvoAssistant | grep -c "$task")" -le 1 ]; }
wait_for 300 composer_cleared || fail "the composer kept the task after the backend took it"
[ "$(tasks_named)" -eq 1 ] || fail "the task was created more than once"
echo "task kept while the backend refused, created once when it answered again"

# The backend goes down with a settings pane open: the pane says so with Retry where its data would
# be, never an empty profile or list, and loads by itself once the backend is back. Save on the
# Memory pane, pressed once the backend is back but before the pane has its profile again (where
# the pane offers it at all), leaves the stored profile as it was.
stored_profile() { curl -sf -H "Authorization: Bearer $token" "$api/me/memory" | sed 's/"atomCount".*//'; }
profile_before="$(stored_profile)"
[[ "$profile_before" == *"$sketch"* ]] || fail "the backend does not hold the seeded profile: $profile_before"
unreachable="Cannot reach the server."
"$probe" press TamvoAssistant "Settings" || fail "could not open the settings"
wait_for 100 "$probe" showing TamvoAssistant "Dictionary" || fail "the settings did not open"
# The pane's own message is these words alone (the notes' is longer when they failed too).
pane_failed() { "$probe" where TamvoAssistant "$unreachable" && "$probe" showing TamvoAssistant "Retry"; }
for pane in Memory Dictionary Dictate; do
  set_mode down
  "$probe" press TamvoAssistant "$pane" || fail "could not open the $pane pane"
  wait_for 300 pane_failed || fail "the $pane pane did not show the failure with Retry"
  case "$pane" in
    Memory)
      "$probe" showing TamvoAssistant "Nothing stored yet" && fail "the failed Memory pane claimed an empty memory"
      "$probe" showing TamvoAssistant "0 facts" && fail "the failed Memory pane counted no facts"
      loaded() { "$probe" showing TamvoAssistant "Save profile"; } ;;
    Dictionary)
      "$probe" showing TamvoAssistant "No terms yet" && fail "the failed Dictionary pane claimed no terms"
      loaded() { "$probe" showing TamvoAssistant "$term"; } ;;
    Dictate)
      "$probe" showing TamvoAssistant "Start Dictate" && fail "the failed Dictate pane showed its controls"
      loaded() { "$probe" showing TamvoAssistant "Start Dictate"; } ;;
  esac
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "${out%.png}-$pane-failed.png" && echo "screenshot: ${out%.png}-$pane-failed.png"
  set_mode good
  if [ "$pane" = Memory ] && "$probe" press TamvoAssistant "Save profile"; then
    echo "the Memory pane took a press of Save before it had its profile again"
  fi
  back() { loaded && ! pane_failed; }
  wait_for 300 back || fail "the $pane pane did not load by itself when the backend came back"
  if [ "$pane" = Memory ]; then
    [ "$(stored_profile)" = "$profile_before" ] || fail "Save on the failed Memory pane changed the stored profile: $(stored_profile)"
    wait_for 100 "$probe" find TamvoAssistant "$sketch" || fail "the Memory pane did not show the stored profile"
  fi
  [ -n "$desk" ] && harness_screenshot "$desk" "${out%.png}-$pane-back.png" && echo "screenshot: ${out%.png}-$pane-back.png"
  echo "$pane pane: failure with Retry, then loaded by itself"
done
echo "the stored profile is as it was"

# A task typed while the backend is down stays with its error and Retry, kept on disk for the user
# alone; the app is ended and the backend comes back: the next start creates the task by itself,
# once, without Retry, and keeps it no longer.
offline_task="Stake the beans $$"
offline_named() { tasks_titled "$offline_task"; }
harness_add_task_while down "$offline_task"
kept_unreached="$unreachable Your task is kept and sent as soon as the server answers."
composer_unreached() { "$probe" where TamvoAssistant "$kept_unreached" && "$probe" showing TamvoAssistant "Retry"; }
wait_for 300 composer_unreached || fail "the composer did not say the server cannot be reached and the task is kept"
"$probe" find TamvoAssistant "$offline_task" || fail "the unsent task left the composer"
[ "$(offline_named)" -eq 0 ] || fail "the backend holds the task it never got"
# The store of kept work: a folder for each kept item, its description item.json.
kept_dir="$XDG_DATA_HOME/TamvoAssistant/kept-work"
kept_on_disk() { grep -qlF "$offline_task" "$kept_dir"/*/item.json 2>/dev/null; }
wait_for 100 kept_on_disk || fail "the unsent task was not kept on disk"
[ "$(stat -c %a "$kept_dir")" = 700 ] || fail "the kept drafts' folder is open to others: $(stat -c %a "$kept_dir")"
for kept in "$kept_dir"/*/item.json; do
  [ "$(stat -c %a "$kept")" = 600 ] || fail "a kept draft is open to others: $kept $(stat -c %a "$kept")"
done
harness_quit_app
set_mode good
harness_launch_app
offline_created() { [ "$(offline_named)" -ge 1 ]; }
wait_for 600 offline_created || fail "the task typed offline was not created by itself at the next start"
drafts_gone() { ! kept_on_disk; }
wait_for 300 drafts_gone || fail "the delivered task stayed on disk"
# Delivered and no longer kept: nothing is left to send again.
[ "$(offline_named)" -eq 1 ] || fail "the task typed offline was created $(offline_named) times"
echo "task typed offline kept through a quit, created by itself at the next start, once"

harness_quit_app
echo "meetings board, meeting page, activity page, automation run, palette, settings panes and failing boards ok"
