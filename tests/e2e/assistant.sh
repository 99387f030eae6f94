#!/usr/bin/env bash
# The assistant, both roads: a signed-in user double-taps the assistant key (Super, the command
# key of this desktop), asks a question aloud and double-taps again; the take streams through the
# live socket of the backend, the turn is committed and the reply shows in the assistant panel.
# Then the user opens the composer from the dock, types a reminder request and sends it: the
# backend creates the reminder and lists it, and undoing the turn from the reply removes it.
# Keys go where the user meant: typed during a voice take, a key lands in the assistant's
# composer and not in the application in front; Esc closes the panel without reaching that
# application, whose window gets the keyboard back; with the dock showing, Esc in the desk closes
# the desk's palette; after a typed reply, keys go to the application in front again. With the
# backend stopped a typed request stays in the composer with the reason and Retry, and once the
# backend is back Retry makes the task, once. A request kept while the backend is down, through a
# SIGTERM and a start while it is still away, is made once by itself when it is back. Without any
# microphone the composer still opens and a typed request makes its task.
#
# The backend's recogniser is weak on synthetic speech, so the spoken road checks that a turn
# went through and a reply came back, not its words.
#
#   assistant.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot prefix]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
# shellcheck source=assistant_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/assistant_steps.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
out="${3:-$PWD/e2e-assistant}"
request="remind me to call the dentist tomorrow at nine"

harness_start_desktop
harness_microphone_from_sink
espeak-ng -v en-us -w "$work/spoken.wav" \
  "what is on my list today, and what did I plan for tomorrow morning before the team meeting at ten in the big room upstairs" ||
  fail "could not synthesise the question"
# A long question: at least five seconds of speech (espeak-ng writes 16-bit mono at 22050 Hz).
spoken_seconds=$(( ($(stat -c %s "$work/spoken.wav") - 44) / 44100 ))
[ "$spoken_seconds" -ge 5 ] || fail "the spoken question lasts only ${spoken_seconds}s"

harness_start_backend
backend_pid="${pids[-1]}"
backend_port="${api#http://127.0.0.1:}"
backend_port="${backend_port%%/*}"
harness_seed_account "Assistant errand $$"
harness_point_app_at_backend
harness_launch_app
harness_sign_in
wait_for 300 grep -q "sync presets=" "$log" || fail "the capture configuration did not reach the native side"

# The app's windows titled "Tamvo Assistant": the desk, and the assistant panel (the smaller).
assistant_panel() {
  local w
  for w in $({ xwininfo -root -tree 2>/dev/null || true; } |
             awk 'index($0, "\"Tamvo Assistant\": (\"TamvoAssistant\"") {print $1}'); do
    [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -lt 960 ] && echo "$w" && return 0
  done
  return 1
}
# A failure shows the assistant panel as it was.
harness_report_more() {
  local panel
  panel="$(assistant_panel)" && harness_screenshot "$panel" "$out-failure.png" && echo "screenshot: $out-failure.png"
}
count_of() { grep -c "$1" "$log" || true; }
more_than() { [ "$(count_of "$1")" -gt "$2" ]; }
reminders() { curl -sf -H "Authorization: Bearer $token" "$api/workspace/reminders"; }
has_dentist_reminder() { reminders | grep -qi "dentist"; }

# The pauses are the presses themselves, the durations the detector tells a tap by.
double_tap() {
  xdotool keydown Super_L sleep 0.04 keyup Super_L sleep 0.1 keydown Super_L sleep 0.04 keyup Super_L
}

# --- keys go where the user meant ---
# With the dock showing, the desk's keys are the desk's: Ctrl+K opens its palette and Esc closes it.
wait_for 100 "$probe" showing TamvoAssistant "Type to Tamvo" || fail "the dock is not showing"
desk="$(harness_desk_window)"
[ -n "$desk" ] || fail "the desk is not shown"
xdotool windowactivate --sync "$desk" 2>/dev/null || xdotool windowfocus --sync "$desk"
palette_open() { "$probe" showing TamvoAssistant "Search the command palette"; }
palette_closed() { ! palette_open; }
# Brought to the front, the desk may have the keyboard on no control at all: the keys then go to
# its window itself, and must still reach the desk.
xdotool key ctrl+k
wait_for 100 palette_open || fail "Ctrl+K did not open the desk's palette (active window $(xdotool getactivewindow 2>/dev/null), desk $desk)"
xwd -silent -root | /usr/bin/convert xwd:- "$out-palette.png" && echo "screenshot: $out-palette.png"
xdotool key Escape
wait_for 100 palette_closed || fail "Esc did not close the desk's palette while the dock shows"
echo "with the dock showing, Ctrl+K opened the desk's palette and Esc closed it"

# Another application with a field: an xterm that writes every key it gets into a file.
: >"$work/other.txt"
xterm -geometry 60x8+60+560 -T "Other field" -e sh -c "stty raw -echo; exec cat > '$work/other.txt'" &
pids+=($!)
other_window() { harness_window --name '^Other field$' || true; }
has_other() { [ -n "$(other_window)" ]; }
wait_for 100 has_other || fail "the other application did not start"
other="$(other_window)"
xdotool windowactivate --sync "$other" 2>/dev/null || xdotool windowfocus --sync "$other"
other_has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$other" ]; }
wait_for 100 other_has_keyboard || fail "the other application did not get the keyboard"
xdotool type --delay 30 "a"
wait_for 50 grep -q a "$work/other.txt" || fail "the other application does not take keys"

starts_before="$(count_of "recorder started")"
# The grab is asked for by the take and held a moment later, when the server granted it.
held_before="$(grep -c "the whole keyboard is held" "$app_out" || true)"
keyboard_held() { [ "$(grep -c "the whole keyboard is held" "$app_out" || true)" -gt "$held_before" ]; }
double_tap
wait_for 100 more_than "recorder started" "$starts_before" || fail "the double tap did not start an assistant take"
wait_for 50 grep -q "keyboard-tap-ready" "$log" || fail "the take did not take the keyboard"
wait_for 50 keyboard_held || fail "the take's keyboard grab was never held"
xdotool key h
wait_for 100 "$probe" showing TamvoAssistant "Close typing input" || fail "a key typed during the take did not open the composer"
wait_for 50 grep -q "keyboard-tap-released" "$log" || fail "the keyboard was not given back after the take"
panel="$(assistant_panel)" || fail "the assistant panel window is missing"
harness_screenshot "$panel" "$out-typed-during-take.png" && echo "screenshot: $out-typed-during-take.png"
# A deliberate quiet time, not a wait for something: a key that had gone astray to the other
# application would have reached its file within it.
sleep 0.3
[ "$(cat "$work/other.txt")" = "a" ] || fail "the other application got the key meant for the assistant: $(od -c "$work/other.txt")"

# Esc closes the panel; the other application gets nothing and has the keyboard again.
xdotool key Escape
composer_closed() { ! "$probe" showing TamvoAssistant "Close typing input"; }
wait_for 100 composer_closed || fail "Esc did not close the composer"
wait_for 50 grep -q "focus-returned" "$log" || fail "the keyboard was not given back to the other application"
wait_for 100 other_has_keyboard || fail "the other application does not have the keyboard again"
xdotool type --delay 30 "z"
wait_for 50 grep -q z "$work/other.txt" || fail "the other application did not get the keyboard back: $(od -c "$work/other.txt")"
[ "$(cat "$work/other.txt")" = "az" ] || fail "the other application got a key meant for the assistant: $(od -c "$work/other.txt")"
echo "the key went to the composer, Esc closed it, and the other application has the keyboard again"

# --- the spoken road ---
starts_before="$(count_of "recorder started")"
replies_before="$(count_of "assistant ui items=")"
live_before="$(count_of "assistant_ws type=take.ready")"
double_tap
wait_for 100 more_than "recorder started" "$starts_before" || fail "the double tap did not start an assistant take"
flows_before=0
flowing() { [ "$(grep -c "VoiceRecorder: input flowing" "$app_out" || true)" -gt "$flows_before" ]; }
wait_for 50 flowing || fail "the microphone delivered nothing"
# The take streams once the server has taken it live, after the socket's open, which a busy
# machine can make seconds late: the question is asked once the take is live.
wait_for 300 more_than "assistant_ws type=take.ready" "$live_before" || fail "the take did not go live"
paplay --device="$sink" "$work/spoken.wav" || fail "could not play the question"
# A deliberate margin of sound time, not a wait for the app: what paplay handed to the sink still
# travels through the sink's monitor to the microphone for a moment after it returns.
sleep 0.5
double_tap

# The take went through the live socket: streamed, finished and committed there.
wait_for 200 grep -q "product invoke method=finishAssistantAudio" "$log" || fail "the take was not handed over"
# It streamed, from its start, however late it went live.
grep -q "product invoke method=appendAssistantAudio" "$log" || fail "no audio was streamed live"
! grep -q "assistant stream-stopped" "$log" || fail "the take's stream stopped: $(grep "assistant stream-stopped" "$log")"
echo "the take streamed live"
# The recogniser takes a while over several seconds of speech, far longer on a busy machine.
wait_for 1200 more_than "assistant ui items=" "$replies_before" || fail "no reply came back"
panel="$(assistant_panel)" || fail "the assistant panel window is missing"
panel_viewable() { xwininfo -id "$panel" 2>/dev/null | grep -q 'Map State: IsViewable'; }
wait_for 100 panel_viewable || fail "the assistant panel does not show the reply"
harness_settled_shot "$panel" "$out-spoken.png" && echo "screenshot: $out-spoken.png"

# Esc ends the session.
xdotool key Escape
# --- the typed road ---
wait_for 100 "$probe" showing TamvoAssistant "Type to Tamvo" || fail "the dock offers no typing"
# Clicked with the mouse, as a user does: the window manager may hand the dock's window the
# keyboard before the composer opens, and the keyboard must still go back where it was.
type_at="$("$probe" where TamvoAssistant "Type to Tamvo")" || fail "the dock's typing button has no place on screen"
# shellcheck disable=SC2086  # "x y"
xdotool mousemove $type_at click 1
wait_for 100 "$probe" showing TamvoAssistant "Close typing input" || fail "the composer did not open"
# Typed keys go to the composer's field once it has the keyboard focus.
wait_for 100 composer_has_keyboard || fail "the composer's field does not have the keyboard (the focus is on: $(harness_focused))"
xdotool type --delay 20 "$request"
# The send button takes the microphone's place once there is a draft.
wait_for 100 "$probe" showing TamvoAssistant "Send message" || fail "the composer took no draft"
replies_before="$(count_of "assistant ui items=")"
"$probe" press TamvoAssistant "Send message" || fail "could not press Send message"
wait_for 300 more_than "assistant ui items=" "$replies_before" || fail "no reply to the typed request"
wait_for 50 has_dentist_reminder || fail "the backend lists no dentist reminder: $(reminders)"
echo "the backend lists: $(reminders)"
harness_screenshot "$(assistant_panel)" "$out-typed.png" && echo "screenshot: $out-typed.png"

# The composer closed with the reply: the keyboard is back in the application in front.
wait_for 100 other_has_keyboard || fail "the other application did not get the keyboard back after the typed reply (focus: $(xdotool getwindowfocus 2>/dev/null))"
typed_before="$(cat "$work/other.txt")"
xdotool type --delay 30 "xyz"
wait_for 50 grep -q xyz "$work/other.txt" || fail "keys typed after the reply did not reach the other application: $(od -c "$work/other.txt")"
[ "$(cat "$work/other.txt")" = "${typed_before}xyz" ] || fail "the other application got other keys: $(od -c "$work/other.txt")"
echo "keys typed after the typed reply went to the application in front"

# Undo the turn from the reply: the reminder goes.
wait_for 100 "$probe" showing TamvoAssistant "Undo changes" || fail "the reply offers no undo"
"$probe" press TamvoAssistant "Undo changes" || fail "could not press Undo changes"
gone() { ! has_dentist_reminder; }
not_offering_undo() { ! "$probe" showing TamvoAssistant "Undo changes"; }
wait_for 100 gone || fail "the reminder is still listed after the undo: $(reminders)"
# The reply keeps its text and loses its card and its undo.
wait_for 100 not_offering_undo || fail "the reply still offers undo"
harness_screenshot "$(assistant_panel)" "$out-undone.png" && echo "screenshot: $out-undone.png"

xdotool key Escape

tasks() { curl -sf -H "Authorization: Bearer $token" "$api/workspace/tasks"; }
tasks_titled() { tasks | grep -o "\"title\":\"$1\"" | wc -l; }
# --- the backend stopped: the typed request is kept, and made once when it is back ---
kill "$backend_pid" 2>/dev/null || true
wait "$backend_pid" 2>/dev/null || true
type_request "add a task to renew the library card"
wait_for 300 "$probe" showing TamvoAssistant "Retry" || fail "the failed request offers no Retry"
wait_for 100 "$probe" showing TamvoAssistant "Cannot reach the server." || fail "the composer does not say why the request did not go"
wait_for 100 "$probe" showing TamvoAssistant "add a task to renew the library card" ||
  fail "the typed request is not in the composer any more"
panel="$(assistant_panel)" && harness_settled_shot "$panel" "$out-kept.png" && echo "screenshot: $out-kept.png"
sends_before="$(count_of "product invoke method=runAssistantText")"
replies_before="$(count_of "assistant ui items=")"
"$bin/tamvo-backend" --port "$backend_port" --data "$work/backend" >>"$work/backend.log" 2>&1 &
backend_pid=$!
pids+=("$backend_pid")
wait_for 100 sh -c '[ "$(grep -c "listening on" "$0")" -ge 2 ]' "$work/backend.log" || fail "the backend did not start again"
# Retry, unless the request went by itself in the meantime: either way it goes once.
"$probe" press TamvoAssistant "Retry" || echo "the request went by itself before Retry"
library_task() { [ "$(tasks_titled "Renew the library card")" -ge 1 ]; }
wait_for 300 library_task || fail "the kept request made no task: $(tasks)"
# Once the reply shows, nothing more goes: one send after the restart, one task.
wait_for 300 more_than "assistant ui items=" "$replies_before" || fail "no reply to the kept request"
[ "$(( $(count_of "product invoke method=runAssistantText") - sends_before ))" -eq 1 ] ||
  fail "the kept request was sent $(( $(count_of "product invoke method=runAssistantText") - sends_before )) times"
[ "$(tasks_titled "Renew the library card")" -eq 1 ] || fail "the kept request made the task more than once: $(tasks)"
echo "the typed request the stopped backend could not take was made once it was back"
xdotool key Escape

# --- a request kept across a restart goes by itself, once ---
# The backend stops; a typed request is kept; the app ends with SIGTERM (a logout); it starts
# again while the backend is still away; once the backend is back the request is made by itself,
# once, without the assistant being opened.
kill "$backend_pid" 2>/dev/null || true
wait "$backend_pid" 2>/dev/null || true
type_request "add a task to return the library books"
wait_for 300 "$probe" showing TamvoAssistant "Retry" || fail "the failed request offers no Retry"
wait_for 100 "$probe" showing TamvoAssistant "Your request is kept and sent again once the server answers." ||
  fail "the composer does not say the request is kept"
harness_quit_app
kept_requests() { grep -l '"kind":"request"' "$XDG_DATA_HOME"/TamvoAssistant/kept-work/*/item.json 2>/dev/null | wc -l; }
[ "$(kept_requests)" -eq 1 ] || fail "the request was not kept when the app ended: $(ls -laR "$XDG_DATA_HOME/TamvoAssistant/kept-work" 2>&1)"
sends_before="$(count_of "product invoke method=runAssistantText")"
commits_before="$(count_of "product invoke method=commitAssistant")"
harness_launch_app
wait_for 300 grep -q "assistant kept-loaded" "$log" || fail "the next start did not take the kept request up"
"$bin/tamvo-backend" --port "$backend_port" --data "$work/backend" >>"$work/backend.log" 2>&1 &
backend_pid=$!
pids+=("$backend_pid")
wait_for 100 sh -c '[ "$(grep -c "listening on" "$0")" -ge 3 ]' "$work/backend.log" || fail "the backend did not start again"
books_task() { [ "$(tasks_titled "Return the library books")" -ge 1 ]; }
wait_for 600 books_task || fail "the request kept across the restart made no task: $(tasks)"
wait_for 100 grep -q 'note message="Your kept request was sent."' "$log" || fail "the user was not told the kept request went"
[ "$(kept_requests)" -eq 0 ] || fail "the delivered request stayed kept"
[ "$(tasks_titled "Return the library books")" -eq 1 ] || fail "the kept request made the task more than once: $(tasks)"
[ "$(( $(count_of "product invoke method=runAssistantText") - sends_before ))" -eq 1 ] ||
  fail "the kept request was sent $(( $(count_of "product invoke method=runAssistantText") - sends_before )) times"
[ "$(( $(count_of "product invoke method=commitAssistant") - commits_before ))" -eq 1 ] || fail "the kept request was committed more than once"
echo "a typed request kept across a restart was made once, by itself, once the backend was back"

# --- no microphone: typed requests still work ---
pactl list short modules | awk '/module-remap-source|module-null-source/ {print $1}' | while read -r module; do
  pactl unload-module "$module"
done
no_input() { [ -z "$(pactl list short sources | grep -v '\.monitor' || true)" ]; }
wait_for 100 no_input || fail "the sound server still has an input: $(pactl list short sources)"
type_request "add a task to buy oat milk"
oat_task() { [ "$(tasks_titled "Buy oat milk")" -ge 1 ]; }
wait_for 300 oat_task || fail "without a microphone the typed request made no task: $(tasks)"
! harness_focus_on "Sign out" || fail "the keyboard is on Sign out"
echo "without a microphone a typed request made its task"

harness_quit_app
echo "a spoken and a typed request went through the assistant, and the typed turn was undone; keys after the reply went back to the application in front, a request the stopped backend could not take was made once it was back, and typed requests work without a microphone"
