# shellcheck shell=bash
# Sourced after harness.sh by the dictation walk and the dictation benchmark: a desktop as a user
# has it (openbox deciding focus and activation), the microphone fed from the sound server's
# sink, a spoken sentence, the other application's fields, and one take of dictation.

# dictation_sentence <sentence>: the sentence as speech in $work/spoken.wav, and what the
# backend's recogniser makes of it on its own in $direct (the same file at 16 kHz, sent straight
# to it). The recogniser is weak on synthetic speech: the walk compares with this.
dictation_sentence() {
  espeak-ng -v en-us -w "$work/spoken.wav" "$1" || fail "could not synthesise the sentence"
  harness_resample_16k "$work/spoken.wav" "$work/spoken16.wav"
  direct="$(curl -sf -X POST -H "Authorization: Bearer $token" -F "speech=@$work/spoken16.wav;type=audio/wav" \
    "$api/dictate/sessions" | json_text transcript)"
  echo "the recogniser alone hears: \"$direct\""
  [ -n "$direct" ] || fail "the recogniser heard nothing in the sentence on its own"
}

# dictation_clipboard_owner <text>: another application owns the clipboard with <text>, for as
# long as this script holds its input open (on fd 7).
dictation_clipboard_owner() {
  clip_b64="$(printf '%s' "$1" | base64 -w0)"
  rm -f "$work/clip.in"
  mkfifo "$work/clip.in"
  "$bin/tamvo-atspi-field-app" clipboard "text/plain|$clip_b64" <"$work/clip.in" >"$work/clip.out" 2>&1 &
  pids+=($!)
  exec 7>"$work/clip.in"
  wait_for 200 grep -q "^ready" "$work/clip.out" || fail "the clipboard owner did not start"
}

# dictation_field <name> <initial text> [environment...]: a field application with a line edit
# holding <initial text>, the caret at its end, in front with the focus. Its input is fd
# <name>_in, its output fd <name>_out (numbers in the variables FIELD_<name>_IN/OUT); its pid in
# FIELD_<name>_PID.
dictation_field() {
  local name="$1" text="$2" ready
  shift 2
  local in="$work/field-$name.in" outfile="$work/field-$name.out"
  rm -f "$in" "$outfile"
  mkfifo "$in"
  env "$@" "$bin/tamvo-atspi-field-app" lineedit "$(printf '%s' "$text" | base64 -w0)" "${#text}" 0 \
    <"$in" >"$outfile" 2>"$work/field-$name.err" &
  pids+=($!)
  printf -v "FIELD_${name}_PID" '%s' "$!"
  local fd
  exec {fd}>"$in"
  printf -v "FIELD_${name}_IN" '%s' "$fd"
  wait_for $(( 200 * slow )) grep -q "^ready" "$outfile" || fail "the field $name did not get the focus"
  ready="$(grep "^ready" "$outfile")"
  echo "the field $name: $ready"
}

# dictation_mousepad <initial text>: mousepad (GTK) editing a file that holds <initial text>, in
# front with the caret at the end of the text; sets mousepad_window and mousepad_pid.
dictation_mousepad() {
  printf '%s' "$1" >"$work/mousepad.txt"
  mousepad "$work/mousepad.txt" >"$work/mousepad.log" 2>&1 &
  pids+=($!)
  mousepad_pid=$!
  mousepad_up() { mousepad_window="$(harness_window --onlyvisible --pid "$mousepad_pid" --name 'mousepad\.txt')"; [ -n "$mousepad_window" ]; }
  wait_for $(( 200 * slow )) mousepad_up || fail "mousepad did not show its window"
  # Clear of the tray at the top right, where the window manager may put it.
  xdotool windowsize "$mousepad_window" 560 220 windowmove "$mousepad_window" 960 320
  activate "$mousepad_window"
  xdotool key ctrl+End
  at_end() { [ "$(mousepad_caret)" = "${#1}" ]; }
  wait_for 100 at_end "$1" || fail "mousepad's caret did not go to the end of its text ($(mousepad_caret))"
}

# dictation_mousepad_large: mousepad holding a large document, 1 MB in four files of 256 KB, each
# a tab (of the window mousepad already shows, or of a window of its own), in front with the caret
# at the end of the last; sets large_window.
dictation_mousepad_large() {
  local part
  for part in 1 2 3 4; do
    awk -v part="$part" 'BEGIN { for (i = 1; i <= 4096; i++) printf "Part %d, line %05d: the quick brown fox jumps over the lazy dog again.\n", part, i }' \
      >"$work/large-$part.txt"
  done
  mousepad "$work"/large-{1,2,3,4}.txt >"$work/mousepad-large.log" 2>&1 &
  pids+=($!)
  large_up() { large_window="$(harness_window --onlyvisible --name 'large-4\.txt')"; [ -n "$large_window" ]; }
  wait_for $(( 300 * slow )) large_up || fail "mousepad did not show the large document"
  xdotool windowsize "$large_window" 560 220 windowmove "$large_window" 960 320
  activate "$large_window"
  xdotool key ctrl+End
}

# dictation_tk_field <name> <initial text>: a Tk entry (wish) holding <initial text> with the caret
# at its end, in front with the keyboard; field_ask and field_value <name> talk to it as to the
# other fields. Its window in TK_<name>_WINDOW.
dictation_tk_field() {
  local name="$1" in="$work/field-$1.in" outfile="$work/field-$1.out" fd window
  rm -f "$in" "$outfile"
  mkfifo "$in"
  wish "$(dirname "${BASH_SOURCE[0]}")/tk_field.tcl" "$(printf '%s' "$2" | base64 -w0)" <"$in" >"$outfile" 2>&1 &
  pids+=($!)
  exec {fd}>"$in"
  printf -v "FIELD_${name}_IN" '%s' "$fd"
  wait_for 200 grep -q "^ready" "$outfile" || fail "the Tk entry $name did not get the keyboard"
  # Tk names no process on its window: it is found by its title.
  window="$(harness_window --onlyvisible --name '^Tk field$')" || fail "the Tk entry's window is not on screen"
  printf -v "TK_${name}_WINDOW" '%s' "$window"
}

# dictation_xedit <initial text>: xedit (the Athena text widget) editing a file that holds
# <initial text>, in front with the caret at the end of the line; sets xedit_window.
dictation_xedit() {
  printf '%s' "$1" >"$work/xedit.txt"
  (cd "$work" && exec xedit -geometry 520x260+1000+600 xedit.txt) >"$work/xedit.log" 2>&1 &
  pids+=($!)
  xedit_up() { xedit_window="$(harness_window --onlyvisible --class '^Xedit$')"; [ -n "$xedit_window" ]; }
  wait_for 200 xedit_up || fail "xedit did not show its window"
  activate "$xedit_window"
  xdotool key ctrl+e
}

# xedit_saved_other_than <text>: xedit, told to save as its user would (Ctrl+X Ctrl+S), wrote a
# file that holds something else than <text>. A paste it takes through a selection request lands
# a moment after the key, so the save is asked again on every look.
xedit_saved_other_than() {
  xdotool key ctrl+x ctrl+s
  [ "$(cat "$work/xedit.txt")" != "$1" ]
}

# mousepad_text: the text mousepad shows, as a screen reader reads it (in front or not).
mousepad_text() { { "$probe" dump mousepad 2>/dev/null || true; } | sed -n 's/^ *\[text\]  | //p' | head -1; }
# mousepad_caret: the caret's offset in mousepad's text, while mousepad has the keyboard.
mousepad_caret() { { "$probe" caret mousepad 2>/dev/null || true; } | head -1; }

# field_ask <name> <command>: the field's answer line to <command>.
field_ask() {
  local name="$1" fdvar="FIELD_${1}_IN" outfile="$work/field-$1.out" lines
  lines="$(wc -l <"$outfile")"
  echo "$2" >&"${!fdvar}"
  answered() { [ "$(wc -l <"$outfile")" -gt "$lines" ]; }
  wait_for 50 answered || true
  tail -n +"$(( lines + 1 ))" "$outfile" | head -1
}

# field_value <name>: the field's text.
field_value() {
  local reply
  reply="$(field_ask "$1" value)"
  reply="${reply#value}"
  printf '%s' "${reply# }" | base64 -d 2>/dev/null || true
}

# field_clipboard <name>: what the clipboard holds now, as the field application reads it.
field_clipboard() { field_ask "$1" clipboard; }

# field_window <name>: the field's top-level window.
field_window() {
  local pidvar="FIELD_${1}_PID"
  harness_window --pid "${!pidvar}" --name '^Field$' || true
}

# activate <window>: the window comes to front through the window manager, as a click would.
# It has the keyboard then too: keys typed next go to it.
activate() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowactivate "$1"
  has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
  wait_for 100 has_keyboard "$1" || fail "window $1 did not get the keyboard"
}

# A double tap of the dictation key: two short presses, well inside the double-tap window, from
# one process, so that a loaded machine does not stretch a press into a hold. The pauses are the
# presses themselves, the durations the detector tells a tap by, not waits for anything.
double_tap() {
  xdotool keydown Alt_L sleep 0.04 keyup Alt_L sleep 0.1 keydown Alt_L sleep 0.04 keyup Alt_L
}

takes_ended() { grep -c "TamvoCapture I dictate timing" "$log" 2>/dev/null || true; }
takes_settled() { grep -c "DictateEngine: idle after the success display" "$app_out" 2>/dev/null || true; }
# The takes the recorder started, and those the walk started (counted from its first): a take
# nobody asked for would record whatever it hears and paste it on its own.
takes_started() { grep -c "recorder started ch=" "$log" 2>/dev/null || true; }
takes_asked=""
# no_stray_take <when>: no take started but the walk's.
no_stray_take() {
  [ "$(takes_started)" -eq "$takes_asked" ] ||
    fail "$(( $(takes_started) - takes_asked )) take(s) started that nobody asked for, $1"
}

# take_start <command>: the command starts a take, and the microphone delivers.
take_start() {
  local starts flows
  starts="$(grep -c "recorder started" "$log" || true)"
  flows="$(grep -c "VoiceRecorder: input flowing" "$app_out" || true)"
  [ -n "$takes_asked" ] || takes_asked="$(takes_started)"
  no_stray_take "before $1 started a take"
  $1
  started() { [ "$(grep -c "recorder started" "$log" || true)" -gt "$starts" ]; }
  wait_for $(( 100 * slow )) started || fail "$1 did not start a take"
  takes_asked=$(( takes_asked + 1 ))
  flowing() { [ "$(grep -c "VoiceRecorder: input flowing" "$app_out" || true)" -gt "$flows" ]; }
  wait_for $(( 50 * slow )) flowing || fail "the microphone delivered nothing"
}

# take_speak: the sentence, played into the microphone.
take_speak() {
  paplay --device="$sink" "$work/spoken.wav" || fail "could not play the sentence"
  # A deliberate margin of sound time, not a wait for the app: what paplay handed to the sink still
  # travels through the sink's monitor to the microphone for a moment after it returns.
  sleep 0.5
}

# takes_landed <takes ended before> <takes settled before> <what>: one more take ended since, in
# success, and the engine is ready for the next one.
takes_landed() {
  take_done() { [ "$(takes_ended)" -gt "$1" ]; }
  wait_for $(( 400 * slow )) take_done "$1" || fail "the take $3 did not end ($(tail -3 "$log"))"
  # The engine shows its success for a moment, then is ready for the next take.
  take_settled() { [ "$(takes_settled)" -gt "$1" ]; }
  wait_for $(( 100 * slow )) take_settled "$2" || fail "the take $3 did not end in success"
  no_stray_take "by the end of the take $3"
}

# dictate <start command> <stop command>: one take: the start, the sentence played into the
# microphone once it delivers, the stop; returns once the take's insertion has ended.
dictate() {
  local ended settled
  ended="$(takes_ended)"
  settled="$(takes_settled)"
  take_start "$1"
  take_speak
  $2
  takes_landed "$ended" "$settled" "started by $1 and stopped by $2"
}

# shares_words <heard>: at least half of the words the recogniser hears on its own are in <heard>.
shares_words() {
  local want got common=0 word
  read -r -a want <<<"$(printf '%s' "$direct" | tr '[:upper:]' '[:lower:]')"
  got=" $(printf '%s' "$1" | tr '[:upper:]' '[:lower:]' | tr -c 'a-z\n' ' ') "
  for word in "${want[@]}"; do case "$got" in *" $word "*) common=$((common + 1)) ;; esac; done
  echo "words in common: $common of ${#want[@]}"
  (( common * 2 >= ${#want[@]} ))
}
