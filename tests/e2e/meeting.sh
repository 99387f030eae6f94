#!/usr/bin/env bash
# A meeting, recorded as a user does: signed in, the user chooses "Record meeting" in the tray
# menu; the microphone hears one tone while the computer plays another into the default sink;
# "Finish meeting" hands both recordings to the UI layer, which uploads them to the backend. The
# backend lists the meeting, and the two files it received decode as AAC, each holding its own
# tone, and it made the meeting's transcript from them; the meeting's page on the desk draws its
# summary. Esc typed in another application during the recording leaves the meeting running, and
# the meeting panel's YOU meter, empty while the microphone hears silence, fills while it hears
# its tone. A second meeting is cut short by SIGTERM: the app ends cleanly, the recording is kept
# on disk, and the next signed-in start hands it to the backend, whole. A third meeting finishes
# while the backend is down: the panel says so and offers Retry, the tray offers a new meeting,
# and once the backend is back the meeting reaches it by itself. A fourth is cut by SIGKILL 30 s
# in: the next start finds its recording and hands it over with at least 25 s of both tracks. A
# fifth meeting's recording folder can no longer be written 10 s in (a folder made read-only, and
# writes there failing as on a full disk): the meeting bar says so at once, and the result says
# how much was kept. A sixth meeting goes to a backend whose transcription takes longer than the
# app's idle deadline: it is uploaded once, becomes one meeting, is transcribed once, and the app
# follows it until its summary is made. The tray menu's rows follow each step.
#
#   meeting.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> <tamvo-audio-driver>
#              <tamvo-fail-writes.so>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
driver="$3"
fail_writes="$4"

harness_start_desktop
# The microphone: a source remapped from the monitor of a sink of its own, so that the default
# sink (what the computer plays) and the microphone carry different sounds. Silence keeps both
# monitors running.
system_sink="$(pactl get-default-sink)"
[ -n "$system_sink" ] || fail "the sound server has no sink"
pactl load-module module-null-sink sink_name=tamvo_e2e_voice >/dev/null || fail "could not add the microphone's sink"
pactl load-module module-remap-source master=tamvo_e2e_voice.monitor source_name=tamvo_e2e_mic \
  source_properties=device.description=TamvoE2eMic >/dev/null || fail "could not make a microphone of the sink"
pactl set-default-source tamvo_e2e_mic || fail "could not make the microphone the default"
for device in tamvo_e2e_voice "$system_sink"; do
  pactl set-sink-volume "$device" 100%
  pacat --playback --device="$device" --format=s16le --rate=16000 --channels=1 </dev/zero &
  pids+=($!)
done
pactl set-source-volume tamvo_e2e_mic 100%
"$driver" tone "$work/voice.wav" rate=44100 seconds=4 amplitude=0.25 hz=1000
"$driver" tone "$work/others.wav" rate=44100 seconds=4 amplitude=0.5 hz=440,440

# The tray, whose menu starts and finishes the meeting.
harness_start_tray

harness_start_backend
backend_pid="${pids[-1]}"
backend_port="${api#http://127.0.0.1:}"
backend_port="${backend_port%%/*}"
harness_seed_account "Meeting errand $$"
harness_point_app_at_backend
harness_launch_app
harness_sign_in
wait_for 300 grep -q "sync presets=" "$log" || fail "the capture configuration did not reach the native side"

icon_window() { harness_tray_icon; }
has_icon() { harness_has_tray_icon; }
menus() { harness_menus; }
menu_open() { [ -n "$(menus)" ]; }
menu_closed() { [ -z "$(menus)" ]; }
# open_menu <what>: a right click on the icon opens the menu. The menu as it showed is kept in
# $work/menu-<n>.png.
chosen=0
open_menu() {
  harness_click_tray_icon "$1"
  xdotool mousemove 2 990
  chosen=$(( chosen + 1 ))
  harness_settled_shot "$(menus | head -1)" "$work/menu-$chosen.png" 2>/dev/null || true
}
# The toolkit keeps its popup menus off the accessibility bus: which rows the open menu has is
# told by its height. With no meeting it has three capture rows and a preset row where a meeting
# has its two rows; the height of the first menu, opened with no meeting, is the one to match.
menu_height() { xwininfo -id "$(menus | head -1)" 2>/dev/null | awk '/Height:/ {print $2}'; }
idle_height=""
# expect_rows <idle|meeting> <what>: the open menu has the rows of a moment with no meeting, or
# those of a meeting (its rows stay as they are while it shows).
expect_rows() {
  local height
  height="$(menu_height)"
  [ -n "$idle_height" ] || idle_height="$height"
  case "$1" in
    idle) [ "$height" = "$idle_height" ] ||
      fail "$2: the menu has a meeting's rows ($height px high, $idle_height with no meeting; $work/menu-$chosen.png)" ;;
    meeting) [ "$height" -lt "$idle_height" ] ||
      fail "$2: the menu has no meeting's rows ($height px high, as with no meeting; $work/menu-$chosen.png)" ;;
  esac
}
# choose <what> <idle|meeting> <keys...>: the menu opens with the rows of the moment, and the keys
# choose a row.
choose() {
  local what="$1" rows="$2"
  shift 2
  open_menu "$what"
  expect_rows "$rows" "$what"
  harness_menu_keys "$@"
  wait_for 100 menu_closed || fail "the menu stayed open after choosing $what"
  echo "chose: $what (the menu: $work/menu-$chosen.png)"
}
meetings() { curl -sf -H "Authorization: Bearer $token" "$api/meeting/sessions"; }
count_notes() { grep -c "note message=\"$1\"" "$log" || true; }

# Signed in: Open Desk…, a status row, Dictate, Tamvo Assistant, Record meeting, ...
choose "Record meeting" idle Down Down Down Down Return
wait_for 100 grep -q "meeting-recorder started.*systemAudio=y" "$log" || fail "the meeting did not start with system audio"
# The panel's note follows the recorder's start.
wait_for 100 grep -q 'note message="Meeting · recording"' "$log" || fail "no note of the recording"
# The meeting panel, a window of its own titled "Tamvo meeting".
meeting_panel() {
  local w
  for w in $(harness_app_windows); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    xprop -id "$w" WM_NAME 2>/dev/null | grep -q '"Tamvo meeting"' && echo "$w" && return 0
  done
  return 1
}
wait_for 100 meeting_panel >/dev/null || fail "the meeting panel did not show"
# The meeting panel keeps clear of the assistant's dock, which a take would bring in front of it.
# window_box <window>: "x y width height" on screen.
window_box() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}
dock_window() {
  local w
  for w in $(harness_tree | awk 'index($0, "\"Tamvo Assistant\": (\"TamvoAssistant\"") {print $1}'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -lt 960 ] && echo "$w" && return 0
  done
  return 1
}
boxes_apart() {
  local a b
  read -r -a a <<<"$1"
  read -r -a b <<<"$2"
  (( a[0] + a[2] <= b[0] || b[0] + b[2] <= a[0] || a[1] + a[3] <= b[1] || b[1] + b[3] <= a[1] ))
}
dock="$(dock_window)" || fail "the assistant's dock is not on screen"
meeting_box="$(window_box "$(meeting_panel)")"
dock_box="$(window_box "$dock")"
boxes_apart "$meeting_box" "$dock_box" || fail "the meeting panel ($meeting_box) lies under the assistant's dock ($dock_box)"
# The YOU meter as the screen shows it: the share of its track that is filled with ink. Its place
# in the panel is asked once per meeting; each look then grabs the panel alone, so that the looks
# stay quick on a busy machine and the recording, which lasts until the looks have seen what they
# wait for, stays short.
find_meter() {
  panel="$(meeting_panel)" && meter_box="$(harness_box_in "$panel" "Your level")"
}
you_meter() { harness_window_ink_share "$panel" "$meter_box"; }
wait_for 100 find_meter || fail "the meeting panel has no YOU meter"
you_meter >/dev/null || fail "the meeting panel's YOU meter cannot be read"
# tones_start: the microphone and the computer each play their tone over and over, each start
# a line in $work/<name>.starts, until tones_end. The first stream on a monitor chain gets data
# only after a while, longer on a busy machine: a fixed number of tones may be heard only in part.
tones_start() {
  rm -f "$work/tones-enough" "$work/voice.starts" "$work/others.starts"
  tone_loop tamvo_e2e_voice voice &
  voice_pid=$!
  tone_loop "$system_sink" others &
  others_pid=$!
  pids+=("$voice_pid" "$others_pid")
}
tone_loop() {
  while [ ! -e "$work/tones-enough" ]; do
    echo >>"$work/$2.starts"
    paplay --device="$1" --volume=65536 --latency-msec=20 "$work/$2.wav" || exit 1
  done
}
starts() { cat "$work/$1.starts" 2>/dev/null | wc -l; }
# tones_end: once the meter has been seen to fill, each tone plays once more whole, then both stop.
tones_end() {
  local voice_starts others_starts
  voice_starts="$(starts voice)"; others_starts="$(starts others)"
  both_again() { [ "$(starts voice)" -gt "$voice_starts" ] && [ "$(starts others)" -gt "$others_starts" ]; }
  wait_for 100 both_again || fail "the tones did not play again"
  touch "$work/tones-enough"
  wait "$voice_pid" "$others_pid" || fail "a tone did not play"
}
tones_start
# While the microphone hears its tone, the meter fills.
meter_moved() { awk -v s="$(you_meter)" 'BEGIN { exit !(s > 0.1) }'; }
wait_for 300 meter_moved || fail "the YOU meter did not move while the microphone heard its tone (share $(you_meter))"
echo "the YOU meter while the microphone hears its tone: $(you_meter)"
harness_screenshot "$(meeting_panel)" "$work/meeting-panel.png" && echo "screenshot: $work/meeting-panel.png"

# Esc typed in another application leaves the recording alone.
xterm -geometry 60x8+60+560 -T "Other field" -e sh -c "stty raw -echo; exec cat > '$work/other.txt'" &
other_xterm=$!
pids+=("$other_xterm")
has_other() { [ -n "$(xdotool search --name '^Other field$' 2>/dev/null)" ]; }
wait_for 100 has_other || fail "the other application did not start"
other="$(harness_window --name '^Other field$')" || fail "the other application's window went away"
xdotool windowactivate --sync "$other" 2>/dev/null || xdotool windowfocus --sync "$other"
other_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$other" ]; }
wait_for 100 other_focused || fail "the other application did not get the keyboard"
xdotool key Escape
wait_for 50 sh -c '[ -s "$0" ]' "$work/other.txt" || fail "the other application did not get its Esc"
# Once the tones end and the meter has fallen back to silence, the recording has gone on past the
# Esc, and the app's answer to it, had it taken it, is in the log.
tones_end
meter_silent() { awk -v s="$(you_meter)" 'BEGIN { exit !(s < 0.02) }'; }
wait_for 300 meter_silent || fail "the YOU meter shows a level while the microphone hears silence (share $(you_meter))"
echo "the YOU meter in silence: $(you_meter)"
harness_screenshot "$(meeting_panel)" "$work/meeting-panel-silent.png"
for shot in meeting-panel meeting-panel-silent; do
  cp "$work/$shot.png" "${TAMVO_E2E_SHOTS:-$work}/$shot.png" 2>/dev/null || true
done
! grep -q 'note message="Meeting discarded"' "$log" || fail "Esc in another application discarded the meeting"
! grep -q "meeting-recorder stopped" "$log" || fail "Esc in another application stopped the recording"

# During a meeting: Open Desk…, a status row, Finish meeting, Cancel, ...
choose "Finish meeting" meeting Down Down Return
# The backend answers the upload once the audio is stored; then it transcribes the whole
# recording, which is as long as the meter took to be seen to fill, while the app follows it: the
# recogniser takes a while over it, far longer on a busy machine.
wait_for 1200 grep -q "meeting-engine completed" "$log" || fail "the meeting did not reach the backend"
grep -q 'meeting-recorder stopped.*systemFile=y' "$log" || fail "the system audio file was not kept"
wait_for 1200 grep -q 'note message="Meeting summary ready"' "$log" || fail "no note of the summary"
# The meeting is over with its summary: the menu, opened at once, offers a new meeting instead of
# the finished one's rows.
open_menu "after the summary"
expect_rows idle "right after the summary"
xdotool key Escape
wait_for 100 menu_closed || fail "Esc did not close the menu"

listed="$(meetings)"
echo "the backend lists: $listed"
id="$(printf '%s' "$listed" | sed -n 's/.*"id":"\([^"]*\)".*/\1/p' | head -1)"
[ -n "$id" ] || fail "the backend lists no meeting"
stored="$work/backend/meetings/$id"
[ -s "$stored/audio.m4a" ] || fail "the backend holds no microphone recording: $(ls -la "$stored" 2>&1)"
[ -s "$stored/system.audio" ] || fail "the backend holds no system audio recording: $(ls -la "$stored" 2>&1)"
"$driver" holds-tone "$stored/audio.m4a" hz=1000 amplitude=0.25 seconds=3 codec=aac || fail "the microphone recording does not hold its tone"
"$driver" holds-tone "$stored/system.audio" hz=440 amplitude=0.5 seconds=3 codec=aac || fail "the system audio recording does not hold its tone"
# The recordings are made where a logout leaves them, private to the user, and went once the
# backend had them.
recordings="$XDG_DATA_HOME/TamvoAssistant/recordings"
[ "$(stat -c %a "$recordings")" = 700 ] || fail "the recordings folder is open to others: $(stat -c %a "$recordings")"
wait_for 50 sh -c '! ls "$0"/meeting_* >/dev/null 2>&1' "$recordings" ||
  fail "the local recordings were not deleted: $(ls -la "$recordings")"

# The backend made a transcript from the AAC files: recognition ran on them.
meeting_json="$(curl -sf -H "Authorization: Bearer $token" "$api/meeting/sessions/$id")"
case "$meeting_json" in
  *"No transcript"*) fail "the backend made no transcript of the recording: $meeting_json" ;;
  # A recogniser that failed or was cut off leaves its reason where the summary would be.
  *"Speech processing timed out"* | *"could not start"* | *" failed (exit "*)
    fail "the recogniser did not finish the recording: $meeting_json" ;;
esac

# The meeting's page on the desk draws its summary.
kill "$other_xterm" 2>/dev/null || true
# The look-up waits: the window list changes while the closed xterm goes.
desk_listed() { desk="$(harness_desk_window)"; [ -n "$desk" ]; }
wait_for 100 desk_listed || fail "the desk is not shown"
xdotool windowactivate --sync "$desk" 2>/dev/null || true
wait_for 300 "$probe" find TamvoAssistant "Meetings" || fail "the desk did not show its sidebar"
"$probe" press TamvoAssistant "Meetings" || fail "could not open the meetings board"
wait_for 300 "$probe" find TamvoAssistant "1 meeting" || fail "the meetings board did not count the meeting"
"$probe" press TamvoAssistant "Open →" || fail "could not open the meeting"
wait_for 200 "$probe" showing TamvoAssistant "Meeting summary" || fail "the meeting's summary is not on screen"
# The summary may be a word or two: ink anywhere in the summary's area will do.
summary_drawn() {
  local ink
  ink="$(harness_ink "Meeting summary" "$work/summary.png")" || return 1
  [ "${ink% *}" -ge 20 ]
}
wait_for 200 summary_drawn || fail "the summary tab shows no text where the summary is"
cp "$work/summary.png" "${TAMVO_E2E_SHOTS:-$work}/meeting-summary.png" 2>/dev/null || true
echo "summary drawn: $work/summary.png"

# A second meeting, cut short by SIGTERM as a logout does: the app ends cleanly and keeps it.
# The store of kept work: a folder for each kept item, its description and its files.
kept="$XDG_DATA_HOME/TamvoAssistant/kept-work"
choose "Record meeting" idle Down Down Down Down Return
wait_for 100 sh -c '[ "$(grep -c "meeting-recorder started" "$0")" -ge 2 ]' "$log" || fail "the second meeting did not start"
wait_for 100 meeting_panel >/dev/null || fail "the second meeting's panel did not show"
wait_for 100 find_meter || fail "the second meeting's panel has no YOU meter"
tones_start
wait_for 300 meter_moved || fail "the YOU meter of the second meeting did not move (share $(you_meter))"
tones_end
harness_quit_app
grep -q "meeting-engine kept" "$log" || fail "SIGTERM did not keep the meeting"
! grep -q 'note message="Meeting discarded"' "$log" || fail "SIGTERM discarded the meeting"
ls -la "$kept"
kept_mic="$(ls "$kept"/*/*_mic.m4a 2>/dev/null | head -1)"
[ -s "$kept_mic" ] || fail "no microphone recording was kept"
[ -s "$(dirname "$kept_mic")/item.json" ] || fail "the kept meeting has no description"
[ "$(stat -c %a "$kept_mic")" = 600 ] || fail "the kept recording is readable by others: $(stat -c %a "$kept_mic")"
"$driver" holds-tone "$kept_mic" hz=1000 amplitude=0.25 seconds=3 codec=aac || fail "the kept recording does not hold its tone"
kept_system="${kept_mic%_mic.m4a}_system.m4a"
[ -s "$kept_system" ] || fail "the system audio recording was not kept"
"$driver" holds-tone "$kept_system" hz=440 amplitude=0.5 seconds=3 codec=aac || fail "the kept system audio does not hold its tone"

# The next start, signed in, hands the kept meeting to the backend and clears the folder.
meeting_count() { meetings | { grep -o '"id":"[^"]*"' || true; } | wc -l; }
[ "$(meeting_count)" -eq 1 ] || fail "the backend got the cut-short meeting before the next start"
harness_launch_app
two_meetings() { [ "$(meeting_count)" -ge 2 ]; }
wait_for 600 two_meetings || fail "the kept meeting did not reach the backend at the next start"
wait_for 100 grep -q "meeting-engine kept-uploaded" "$log" || fail "the app did not log the kept meeting's upload"
kept_gone() { ! ls "$kept"/*/item.json "$kept"/*/*.m4a >/dev/null 2>&1; }
wait_for 100 kept_gone || fail "the kept files stayed after the upload: $(ls -la "$kept")"
second=""
for stored_meeting in "$work"/backend/meetings/*; do
  [ "${stored_meeting##*/}" = "$id" ] || second="${stored_meeting##*/}"
done
[ -n "$second" ] || fail "the backend holds no second meeting: $(ls "$work/backend/meetings")"
"$driver" holds-tone "$work/backend/meetings/$second/audio.m4a" hz=1000 amplitude=0.25 seconds=3 codec=aac ||
  fail "the backend's copy of the kept meeting does not hold its tone"
"$driver" holds-tone "$work/backend/meetings/$second/system.audio" hz=440 amplitude=0.5 seconds=3 codec=aac ||
  fail "the backend's copy of the kept system audio does not hold its tone"

# --- a meeting finished while the backend is down ---
# meeting_ids: the ids the backend lists, one a line; new_meeting <ids before>: the one not among them.
meeting_ids() { meetings | grep -o '"id":"[^"]*"' | sed 's/"id":"\([^"]*\)"/\1/' | sort; }
new_meeting() { comm -13 <(printf '%s\n' "$1") <(meeting_ids) | head -1; }
stop_backend() {
  kill "$backend_pid" 2>/dev/null || true
  wait "$backend_pid" 2>/dev/null || true
}
# start_backend_again [option...]: the backend on its port again, with its data and the options.
start_backend_again() {
  local before
  before="$(grep -c "listening on" "$work/backend.log" || true)"
  "$bin/tamvo-backend" --port "$backend_port" --data "$work/backend" "$@" >>"$work/backend.log" 2>&1 &
  backend_pid=$!
  pids+=("$backend_pid")
  listening_again() { [ "$(grep -c "listening on" "$work/backend.log" || true)" -gt "$before" ]; }
  wait_for 100 listening_again || fail "the backend did not start again on port $backend_port"
}
panel_shows() { "$probe" showing TamvoAssistant "$1"; }
before_third="$(meeting_ids)"
tones_start
choose "Record meeting (third)" idle Down Down Down Down Return
wait_for 100 sh -c '[ "$(grep -c "meeting-recorder started" "$0")" -ge 3 ]' "$log" || fail "the third meeting did not start"
wait_for 100 meeting_panel >/dev/null || fail "the third meeting's panel did not show"
wait_for 100 find_meter || fail "the third meeting's panel has no YOU meter"
wait_for 300 meter_moved || fail "the YOU meter of the third meeting did not move (share $(you_meter))"
tones_end
stop_backend
failed_before="$(count_notes "Meeting summary failed")"
choose "Finish meeting (backend down)" meeting Down Down Return
notes_more() { [ "$(count_notes "$1")" -gt "$2" ]; }
wait_for 300 notes_more "Meeting summary failed" "$failed_before" || fail "the failed hand-off was not told"
wait_for 100 panel_shows "Retry sending" || fail "the meeting panel offers no Retry after the failed hand-off"
wait_for 100 panel_shows "Cannot reach the server. The meeting is kept and is sent again once the server answers." ||
  fail "the meeting panel does not say why it failed and what happens to the meeting"
harness_settled_shot "$(meeting_panel)" "$work/meeting-failed.png" && echo "screenshot: $work/meeting-failed.png"
cp "$work/meeting-failed.png" "${TAMVO_E2E_SHOTS:-$work}/meeting-failed.png" 2>/dev/null || true
kept_files() { ls "$kept"/*/item.json 2>/dev/null | wc -l; }
[ "$(kept_files)" -eq 1 ] || fail "the failed meeting was not kept: $(ls -la "$kept" 2>&1)"
# While it waits, the tray offers a new meeting.
open_menu "while a failed meeting waits"
expect_rows idle "while a failed meeting waits"
xdotool key Escape
wait_for 100 menu_closed || fail "Esc did not close the menu"
# Back, the backend gets the meeting by itself: nobody presses Retry.
ready_before="$(count_notes "Meeting summary ready")"
start_backend_again
third_arrived() { [ -n "$(new_meeting "$before_third")" ]; }
wait_for 300 third_arrived || fail "the kept meeting did not reach the backend once it answered"
wait_for 100 sh -c '[ "$(grep -c "meeting-engine kept-uploaded" "$0")" -ge 2 ]' "$log" || fail "the app did not log the resent meeting"
wait_for 100 sh -c '! ls "$0"/*/item.json >/dev/null 2>&1' "$kept" || fail "the resent meeting stayed kept: $(ls -laR "$kept")"
third="$(new_meeting "$before_third")"
"$driver" holds-tone "$work/backend/meetings/$third/audio.m4a" hz=1000 amplitude=0.25 seconds=3 codec=aac ||
  fail "the resent meeting does not hold its tone"
# The user is told, and the panel shows the outcome before the next meeting is asked for.
wait_for 100 notes_more "Meeting summary ready" "$ready_before" || fail "the resent meeting's summary was not told"
resent_panel="$(meeting_panel)" && harness_settled_shot "$resent_panel" "$work/meeting-resent.png" 2>/dev/null || true
echo "a meeting finished while the backend was down reached it by itself once it answered"

# --- a meeting cut by SIGKILL ---
before_fourth="$(meeting_ids)"
tones_start
choose "Record meeting (fourth)" idle Down Down Down Down Return
wait_for 100 sh -c '[ "$(grep -c "meeting-recorder started" "$0")" -ge 4 ]' "$log" || fail "the fourth meeting did not start"
# The description beside the recording says how far it got, a few seconds behind at most.
described_seconds() {
  sed -n 's/.*"durationSeconds":\([0-9]*\).*/\1/p' "$recordings"/*_mic.json 2>/dev/null | sort -n | tail -1
}
thirty_seconds_in() { [ "${1:-$(described_seconds)}" -ge 30 ] 2>/dev/null; }
wait_for 900 thirty_seconds_in || fail "the fourth meeting did not reach 30 s (described: $(described_seconds))"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
touch "$work/tones-enough"
wait "$voice_pid" "$others_pid" 2>/dev/null || true
ls -la "$recordings"
ls "$recordings"/*_mic.m4a >/dev/null 2>&1 || fail "SIGKILL left no recording"
# The next signed-in start takes the recording up and hands it over.
harness_launch_app
fourth_arrived() { [ -n "$(new_meeting "$before_fourth")" ]; }
wait_for 600 fourth_arrived || fail "the recording SIGKILL left did not reach the backend at the next start"
grep -q "meeting-engine recovered" "$log" || fail "the app did not log the recording it took up"
fourth="$(new_meeting "$before_fourth")"
"$driver" holds-tone "$work/backend/meetings/$fourth/audio.m4a" hz=1000 amplitude=0.25 seconds=25 codec=aac ||
  fail "the microphone track of the meeting cut by SIGKILL holds less than 25 s"
"$driver" holds-tone "$work/backend/meetings/$fourth/system.audio" hz=440 amplitude=0.5 seconds=25 codec=aac ||
  fail "the system track of the meeting cut by SIGKILL holds less than 25 s"
wait_for 100 sh -c '! ls "$0"/meeting_* >/dev/null 2>&1' "$recordings" || fail "the recovered recording stayed: $(ls -la "$recordings")"

# --- a meeting whose recording folder can no longer be written ---
# The app starts again with writes under its recordings folder failing on demand.
harness_quit_app
fail_now="$work/fail-writes-now"
syncs_before="$(grep -c "sync presets=" "$log" || true)"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" LD_PRELOAD="$fail_writes${LD_PRELOAD:+:$LD_PRELOAD}" \
  TAMVO_FAIL_WRITES_UNDER="$recordings" TAMVO_FAIL_WRITES_WHEN="$fail_now" harness_launch_app
synced_again() { [ "$(grep -c "sync presets=" "$log" || true)" -gt "$syncs_before" ]; }
wait_for 300 synced_again || fail "the app did not sign in again"
before_fifth="$(meeting_ids)"
tones_start
choose "Record meeting (fifth)" idle Down Down Down Down Return
wait_for 100 sh -c '[ "$(grep -c "meeting-recorder started" "$0")" -ge 5 ]' "$log" || fail "the fifth meeting did not start"
wait_for 100 meeting_panel >/dev/null || fail "the fifth meeting's panel did not show"
ten_seconds_in() { [ "$(described_seconds)" -ge 10 ] 2>/dev/null; }
wait_for 600 ten_seconds_in || fail "the fifth meeting did not reach 10 s (described: $(described_seconds))"
# The folder can no longer be written: read-only, and its files as on a full disk.
chmod 0500 "$recordings"
touch "$fail_now"
wait_for 100 panel_shows "The recording could not be written" ||
  fail "the meeting bar did not say that the recording could not be written"
grep -q 'note message="The recording could not be written' "$log" || fail "no note of the failed write, for a hidden bar"
harness_settled_shot "$(meeting_panel)" "$work/meeting-write-failed.png" && echo "screenshot: $work/meeting-write-failed.png"
cp "$work/meeting-write-failed.png" "${TAMVO_E2E_SHOTS:-$work}/meeting-write-failed.png" 2>/dev/null || true
# The disk is back for what follows; the meeting goes on a while longer, unrecorded.
chmod 0700 "$recordings"
rm -f "$fail_now"
tones_end
choose "Finish meeting (fifth)" meeting Down Down Return
fifth_arrived() { [ -n "$(new_meeting "$before_fifth")" ]; }
wait_for 600 fifth_arrived || fail "the fifth meeting did not reach the backend"
wait_for 1200 grep -q 'note message="Meeting summary ready · [0-9]* seconds of [0-9]* seconds were recorded' "$log" ||
  fail "the result did not say how much of the meeting was kept: $(grep 'note message="Meeting' "$log" | tail -3)"
echo "the failed write was said at once; the result: $(grep -o 'Meeting summary ready · [^"]*' "$log" | tail -1)"

# --- a meeting against a backend slower than the app's idle deadline ---
# Transcribing takes longer than the app waits on a silent upload (120 s): the upload is answered
# once stored, and the app follows the meeting until its summary is made.
stop_backend
start_backend_again --transcribe-delay-ms 130000
before_sixth="$(meeting_ids)"
uploads_before="$(grep -c "product invoke method=runMeetingSession" "$log" || true)"
transcriptions_before="$(grep -c "transcription started" "$work/backend.log" || true)"
ready_before="$(count_notes "Meeting summary ready")"
tones_start
choose "Record meeting (sixth)" idle Down Down Down Down Return
wait_for 100 sh -c '[ "$(grep -c "meeting-recorder started" "$0")" -ge 6 ]' "$log" || fail "the sixth meeting did not start"
wait_for 100 meeting_panel >/dev/null || fail "the sixth meeting's panel did not show"
wait_for 100 find_meter || fail "the sixth meeting's panel has no YOU meter"
wait_for 300 meter_moved || fail "the YOU meter of the sixth meeting did not move (share $(you_meter))"
tones_end
choose "Finish meeting (sixth)" meeting Down Down Return
sixth_arrived() { [ -n "$(new_meeting "$before_sixth")" ]; }
wait_for 600 sixth_arrived || fail "the sixth meeting did not reach the slow backend"
wait_for 100 panel_shows "Summarizing…" || fail "the meeting bar does not say the summary is being made"
# Past the idle deadline and the transcription's delay, the summary is made and told.
wait_for 3000 notes_more "Meeting summary ready" "$ready_before" ||
  fail "the slow backend's summary was not told: $(grep 'meeting-engine\|followMeeting' "$log" | tail -5)"
sixth="$(new_meeting "$before_sixth")"
[ "$(comm -13 <(printf '%s\n' "$before_sixth") <(meeting_ids) | wc -l)" -eq 1 ] ||
  fail "the slow backend holds more than one new meeting: $(meetings)"
uploads=$(( $(grep -c "product invoke method=runMeetingSession" "$log") - uploads_before ))
[ "$uploads" -eq 1 ] || fail "the meeting was uploaded $uploads times"
transcriptions=$(( $(grep -c "transcription started" "$work/backend.log") - transcriptions_before ))
[ "$transcriptions" -eq 1 ] || fail "the backend transcribed the meeting $transcriptions times"
meeting_json="$(curl -sf -H "Authorization: Bearer $token" "$api/meeting/sessions/$sixth")"
case "$meeting_json" in *'"status":"ready"'*) ;; *) fail "the slow backend's meeting is not ready: $meeting_json" ;; esac
echo "against a backend slower than the idle deadline the meeting was uploaded once, became one meeting, was transcribed once and its summary followed"

harness_quit_app
echo "a meeting of microphone and system audio reached the backend, which transcribed it, and its summary drew; Esc elsewhere left it running, the YOU meter followed the microphone, a meeting cut short by SIGTERM reached the backend at the next start, one finished while the backend was down reached it by itself once it answered, one cut by SIGKILL 30 s in reached it from the next start, a recording folder that could no longer be written was said at once, and one against a backend slower than the idle deadline arrived once with its summary"
