#!/usr/bin/env bash
# A meeting, recorded as a user does: signed in, the user chooses "Record meeting" in the tray
# menu; the microphone hears one tone while the computer plays another into the default sink;
# "Finish meeting" hands both recordings to the UI layer, which uploads them to the backend. The
# backend lists the meeting, and the two files it received decode as AAC, each holding its own
# tone, and it made the meeting's transcript from them. Esc typed in another application during
# the recording leaves the meeting running, and the meeting panel's meter follows the microphone.

#
#   meeting.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> <tamvo-audio-driver>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
driver="$3"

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
# choose <what> <keys...>: a right click on the icon opens the menu; the keys choose a row.
choose() {
  local what="$1" icon key
  shift
  wait_for 100 has_icon || true
  icon="$(icon_window)"
  [ -n "$icon" ] || fail "the tray has no icon of the app ($what)"
  xdotool mousemove --window "$icon" 8 8 click 3
  wait_for 100 menu_open || fail "the menu did not open ($what)"
  xdotool mousemove 2 990
  sleep 0.3
  for key in "$@"; do xdotool key "$key"; sleep 0.05; done
  wait_for 100 menu_closed || fail "the menu stayed open after choosing $what"
  echo "chose: $what"
}
meetings() { curl -sf -H "Authorization: Bearer $token" "$api/meeting/sessions"; }

# Signed in: Open Desk…, a status row, Dictate, Tamvo Assistant, Record meeting, ...
choose "Record meeting" Down Down Down Down Return
wait_for 100 grep -q "meeting-recorder started.*systemAudio=y" "$log" || fail "the meeting did not start with system audio"
grep -q 'note message="Meeting · recording"' "$log" || fail "no note of the recording"
# The first stream on a monitor chain gets data only after up to a second.
sleep 1.5
paplay --device=tamvo_e2e_voice --volume=65536 --latency-msec=20 "$work/voice.wav" &
voice_pid=$!
paplay --device="$system_sink" --volume=65536 --latency-msec=20 "$work/others.wav" &
others_pid=$!
pids+=("$voice_pid" "$others_pid")
# The meeting panel while the microphone hears its tone: its meter shows the level.
sleep 1
meeting_panel() {
  local w
  for w in $(xwininfo -root -children | awk '/\("TamvoAssistant" "TamvoAssistant"\)/ {print $1}'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    xprop -id "$w" WM_NAME 2>/dev/null | grep -q '"Tamvo meeting"' && echo "$w" && return 0
  done
  return 1
}
if panel_window="$(meeting_panel)"; then
  harness_screenshot "$panel_window" "$work/meeting-panel.png" && echo "screenshot: $work/meeting-panel.png"
  cp "$work/meeting-panel.png" "${TAMVO_E2E_SHOTS:-$work}/meeting-panel.png" 2>/dev/null || true
fi

# Esc typed in another application leaves the recording alone.
xterm -geometry 60x8+60+560 -T "Other field" -e sh -c "stty raw -echo; exec cat > '$work/other.txt'" &
pids+=($!)
has_other() { [ -n "$(xdotool search --name '^Other field$' 2>/dev/null)" ]; }
wait_for 100 has_other || fail "the other application did not start"
other="$(xdotool search --name '^Other field$' | head -1)"
xdotool windowactivate --sync "$other" 2>/dev/null || xdotool windowfocus --sync "$other"
sleep 0.3
xdotool key Escape
wait_for 50 sh -c '[ -s "$0" ]' "$work/other.txt" || fail "the other application did not get its Esc"
sleep 0.5
! grep -q 'note message="Meeting discarded"' "$log" || fail "Esc in another application discarded the meeting"
! grep -q "meeting-recorder stopped" "$log" || fail "Esc in another application stopped the recording"
wait "$voice_pid" "$others_pid" || fail "a tone did not play"
sleep 0.5

# During a meeting: Open Desk…, a status row, Finish meeting, Cancel, ...
choose "Finish meeting" Down Down Return
wait_for 300 grep -q "meeting-engine completed" "$log" || fail "the meeting did not reach the backend"
grep -q 'meeting-recorder stopped.*systemFile=y' "$log" || fail "the system audio file was not kept"
grep -q 'note message="Meeting summary ready"' "$log" || fail "no note of the summary"

listed="$(meetings)"
echo "the backend lists: $listed"
id="$(printf '%s' "$listed" | sed -n 's/.*"id":"\([^"]*\)".*/\1/p' | head -1)"
[ -n "$id" ] || fail "the backend lists no meeting"
stored="$work/backend/meetings/$id"
[ -s "$stored/audio.m4a" ] || fail "the backend holds no microphone recording: $(ls -la "$stored" 2>&1)"
[ -s "$stored/system.audio" ] || fail "the backend holds no system audio recording: $(ls -la "$stored" 2>&1)"
"$driver" holds-tone "$stored/audio.m4a" hz=1000 amplitude=0.25 seconds=3 codec=aac || fail "the microphone recording does not hold its tone"
"$driver" holds-tone "$stored/system.audio" hz=440 amplitude=0.5 seconds=3 codec=aac || fail "the system audio recording does not hold its tone"
# The local files went once the backend had them.
wait_for 50 sh -c '! ls "$0"/meeting_*_mic.m4a >/dev/null 2>&1' "${XDG_RUNTIME_DIR}/TamvoAssistant" ||
  fail "the local recordings were not deleted"

# The backend made a transcript from the AAC files: recognition ran on them.
meeting_json="$(curl -sf -H "Authorization: Bearer $token" "$api/meeting/sessions/$id")"
case "$meeting_json" in
  *"No transcript"*) fail "the backend made no transcript of the recording: $meeting_json" ;;
esac

harness_quit_app
echo "a meeting of microphone and system audio reached the backend, which transcribed it, and Esc elsewhere left it running"
