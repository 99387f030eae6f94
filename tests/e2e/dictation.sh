#!/usr/bin/env bash
# Dictation, the whole road: a signed-in user has a text field of another application in front,
# double-taps the dictation key (Alt, the option key of this desktop), says a sentence and
# double-taps again; the recognised text lands in the field, and the clipboard holds again what
# it held before. Then the user selects a word of it and presses the rewrite hot key: the backend
# rewrites the selection, which is read without disturbing the field or the clipboard. The microphone is the monitor of the sound server's own sink, and the test
# "says" the sentence by playing synthesised speech into that sink.
#
# The backend's recogniser is weak on synthetic speech, so the field is compared with what the
# same recogniser makes of the same spoken sentence sent to the backend directly: at least half of
# its words, and never an empty field.
#
#   dictation.sh <folder with TamvoAssistant, tamvo-backend and tamvo-atspi-field-app> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
out="${3:-$PWD/e2e-dictation.png}"
sentence="please write a short note"
kept="kept on the clipboard $$"

harness_start_desktop
harness_microphone_from_sink
espeak-ng -v en-us -w "$work/spoken.wav" "$sentence" || fail "could not synthesise the sentence"

harness_start_backend
harness_seed_account "Dictation errand $$"
# A synced voice preset: until the account's presets arrive, a take is refused.
curl -sf -o /dev/null -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"name":"Plain","shortLabel":"PLAIN","intent":"paste","cleanupLevel":"none"}' "$api/presets" ||
  fail "seeding the preset failed"
harness_point_app_at_backend
harness_launch_app
harness_sign_in
wait_for 300 grep -q "sync presets=[1-9]" "$log" || fail "the capture configuration did not reach the native side"

# What the recogniser makes of the sentence on its own: the same file, resampled to the 16 kHz
# the backend takes, sent straight to it.
harness_resample_16k "$work/spoken.wav" "$work/spoken16.wav"
direct="$(curl -sf -X POST -H "Authorization: Bearer $token" -F "speech=@$work/spoken16.wav;type=audio/wav" \
  "$api/dictate/sessions" | json_text transcript)"
echo "the recogniser alone hears: \"$direct\""
[ -n "$direct" ] || fail "the recogniser heard nothing in the sentence on its own"

# Another application: one owns the clipboard, the other has an empty text field with the focus.
clip_b64="$(printf '%s' "$kept" | base64 -w0)"
# The owner keeps the clipboard while its standard input stays open: this script holds it on fd 7.
mkfifo "$work/clip.in"
"$bin/tamvo-atspi-field-app" clipboard "text/plain|$clip_b64" <"$work/clip.in" >"$work/clip.out" 2>&1 &
pids+=($!)
exec 7>"$work/clip.in"
wait_for 200 grep -q "^ready" "$work/clip.out" || fail "the clipboard owner did not start"
coproc FIELD { exec "$bin/tamvo-atspi-field-app" lineedit "" 0 0; }
pids+=("$FIELD_PID")
read -r -t $(( 20 * slow )) ready <&"${FIELD[0]}" || fail "the field did not get the focus"
echo "the field: $ready"
# The field's text; empty when it does not answer.
field_value() {
  local reply=""
  echo value >&"${FIELD[1]}"
  read -r -t 10 reply <&"${FIELD[0]}" || true
  reply="${reply#value}"
  printf '%s' "${reply# }" | base64 -d 2>/dev/null || true
}

# A double tap of the dictation key: two short presses, well inside the double-tap window, from
# one process, so that a loaded machine does not stretch a press into a hold.
double_tap() {
  xdotool keydown Alt_L sleep 0.04 keyup Alt_L sleep 0.1 keydown Alt_L sleep 0.04 keyup Alt_L
}
starts_before="$(grep -c "recorder started" "$log" || true)"
flows_before="$(grep -c "VoiceRecorder: input flowing" "$app_out" || true)"
double_tap
started() { [ "$(grep -c "recorder started" "$log" || true)" -gt "$starts_before" ]; }
wait_for 100 started || fail "the double tap did not start a take"
# The user speaks once the microphone delivers (the sound server takes a moment to open it).
flowing() { [ "$(grep -c "VoiceRecorder: input flowing" "$app_out" || true)" -gt "$flows_before" ]; }
wait_for 50 flowing || fail "the microphone delivered nothing"
sleep 0.2
paplay --device="$sink" "$work/spoken.wav" || fail "could not play the sentence"
sleep 0.5
double_tap

# The engine's own diagnostics go to the app's standard error.
wait_for 100 grep -q "DictateEngine: send wav=" "$app_out" || fail "the take was not sent"
grep "DictateEngine: send wav=" "$app_out" | tail -1 | grep -q "speech=y" || fail "the recorder heard no speech"
has_text() { [ -n "$(field_value)" ]; }
wait_for 300 has_text || fail "no text arrived in the field"
heard="$(field_value)"
echo "the field holds: \"$heard\""

# At least half of the words the recogniser hears on its own.
read -r -a want <<<"$(printf '%s' "$direct" | tr '[:upper:]' '[:lower:]')"
got=" $(printf '%s' "$heard" | tr '[:upper:]' '[:lower:]' | tr -cd 'a-z \n') "
common=0
for word in "${want[@]}"; do case "$got" in *" $word "*) common=$((common + 1)) ;; esac; done
echo "words in common: $common of ${#want[@]}"
(( common * 2 >= ${#want[@]} )) || fail "the field shares too few words with what the recogniser hears"

# The insertion confirms the paste by reading the field back over the accessibility bus.
wait_for 100 grep -q "TextSelection: voice insert →" "$app_out" || fail "the insertion did not end"
grep -q "TextSelection: voice insert → pasted" "$app_out" || fail "the paste was not confirmed"

# The clipboard holds again what it held before: put back once the field has read the paste.
clipboard_now() {
  local reply=""
  echo clipboard >&"${FIELD[1]}"
  read -r -t 10 reply <&"${FIELD[0]}" || true
  printf '%s' "$reply"
}
clipboard_restored() { case "$(clipboard_now)" in *" text/plain|$clip_b64"*) return 0 ;; *) return 1 ;; esac; }
wait_for 50 clipboard_restored || fail "the clipboard was not put back: $(clipboard_now)"

# Rewrite: the user selects the first word and presses the rewrite hot key (Super+Shift+I, the
# Command-Shift-I of this desktop). The selection is read from the field and rewritten by the
# backend, and the refine panel's state carries the rewrite; the field and the clipboard stay as
# they are until the user chooses Replace there.
first_word="${heard%% *}"
echo "select 0 ${#first_word}" >&"${FIELD[1]}"
read -r -t 10 reply <&"${FIELD[0]}" || fail "the field did not select"
rewrites_before="$(grep -c "rewrite ok" "$log" || true)"
xdotool key super+shift+i
rewritten() { [ "$(grep -c "rewrite ok" "$log" || true)" -gt "$rewrites_before" ]; }
wait_for 200 rewritten || fail "the selection was not rewritten"
grep "rewrite ok" "$log" | tail -1
grep -q 'note message="Ready · Refine writing"' "$log" || fail "the rewrite did not say it is ready"
[ "$(field_value)" = "$heard" ] || fail "the field changed before Replace: $(field_value)"
wait_for 50 clipboard_restored || fail "the rewrite's read left the clipboard changed: $(clipboard_now)"

field_window="$(xdotool search --name '^Field$' | head -1)"
[ -n "$field_window" ] && harness_screenshot "$field_window" "$out" && echo "screenshot: $out"

echo quit >&"${FIELD[1]}"
harness_quit_app
echo "a dictated sentence went from the microphone to the field of another application"
