#!/usr/bin/env bash
# A spoken answer, from the microphone to the backend: a new account signs in and meets the
# onboarding conversation; the user presses "Speak", says a sentence and presses "Done speaking".
# The sound server's microphone is the monitor of its own sink, and the test "says" the sentence
# by playing synthesised speech into that sink. The recorder must hand the backend a 16 kHz mono
# take that its recogniser understands, and the conversation moves on to the next question.
#
#   spoken_onboarding.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
out="${3:-$PWD/e2e-spoken-onboarding.png}"
first_question="What kind of work do you do most days?"
second_question="Where do you write the most"

harness_start_desktop
harness_microphone_from_sink
espeak-ng -w "$work/spoken.wav" "I work as a software engineer and I write code every day" ||
  fail "could not synthesise the answer"

harness_start_backend
harness_point_app_at_backend
harness_launch_app
harness_sign_in

wait_for 300 "$probe" showing TamvoAssistant "$first_question" || fail "the onboarding conversation did not appear"
"$probe" press TamvoAssistant "Speak" || fail "could not press Speak"
wait_for 100 "$probe" showing TamvoAssistant "Done speaking" || fail "the take did not start"
wait_for 50 grep -q "recorder started" "$log" || fail "the recorder did not log its start"

paplay --device="$sink" "$work/spoken.wav" || fail "could not play the answer"
# A deliberate margin of sound time, not a wait for the app: what paplay handed to the sink still
# travels through the sink's monitor to the microphone for a moment after it returns.
sleep 0.5
"$probe" press TamvoAssistant "Done speaking" || fail "could not press Done speaking"

# The take reached the backend as a WAV the recogniser heard words in.
wait_for 100 grep -q "recorder wav " "$log" || fail "the recorder made no WAV"
grep "recorder wav " "$log" | tail -1 | grep -q "speech=y" || fail "the recorder heard no speech"
grep -q "recorder silent-wav" "$log" && fail "the take was silent"
wait_for 600 "$probe" showing TamvoAssistant "$second_question" || fail "the conversation did not move on"
echo "the recorder logged:"; grep "recorder " "$log"

desk="$({ xwininfo -root -tree 2>/dev/null || true; } | awk '/"Tamvo Assistant": \("TamvoAssistant"/ {print $1; exit}')"
[ -n "$desk" ] && harness_screenshot "$desk" "$out" && echo "screenshot: $out"

harness_quit_app
echo "a spoken onboarding answer went from the microphone to the backend and back"
