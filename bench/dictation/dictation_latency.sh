#!/usr/bin/env bash
# The app's own share of the wait for dictated text, measured on the real road: the real app
# signed in to the local backend, under openbox, a spoken sentence played into the microphone (the
# sound server's sink monitor), a double tap of Alt to start and to stop. The takes go into two
# applications in front in turn: a text field of a Qt application and mousepad (GTK), whose
# accessibility answers are the slower. For every take the log gives, on one continuous clock:
#   end of speech (the stop) → upload start (the UI layer hands the take to the backend client)
#   answer (the backend's reply reached the UI layer) → paste (the paste keystroke went out)
# The app's share is the sum of the two; the backend's recognition is not counted, nor the
# confirmation that follows the paste. Prints each take and, for each application, the 95th
# percentile against the goal of 150 ms; a take that never pasted counts as failed.
#
# Then the takes go into mousepad holding a large document (1 MB in four tabs), while the stall
# probe pings the app's window every 10 ms from the double tap that starts each take until its
# text was pasted: the longest wait of the app's main loop over all those takes is printed against
# the goal of 50 ms.
#
#   dictation_latency.sh <folder with TamvoAssistant, tamvo-backend and tamvo-atspi-field-app> <tamvo-atspi-probe> <tamvo-stall-probe> [takes per application]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
e2e="$here/../../tests/e2e"
# shellcheck source=../../tests/e2e/harness.sh
source "$e2e/harness.sh"
harness_enter_session "$@"
# shellcheck source=../../tests/e2e/dictation_steps.sh
source "$e2e/dictation_steps.sh"

harness_init "$1" "$2"
stall_probe="$3"
takes="${4:-10}"
goal=150
stall_goal=50

harness_start_desktop
harness_microphone_from_sink
harness_start_backend
harness_seed_account "Latency errand $$"
harness_point_app_at_backend
harness_launch_app
harness_sign_in
wait_for 300 grep -q "sync presets=[1-9]" "$log" || fail "the voice presets did not reach the native side"
dictation_sentence "please write a short note"
dictation_field main ""
qt_window="$(field_window main)"
dictation_mousepad ""

ms_of() { sed -n "s/.* $1=\([0-9]*\).*/\1/p"; }

# stall_probe_start / stall_probe_stop: the stall probe pings the app's window while a take runs;
# the stop adds the take's longest stall (ms) to stalls.
stalls=()
stall_probe_start() {
  "$stall_probe" --pid "$app_pid" >"$work/stall.out" 2>"$work/stall.err" &
  stall_pid=$!
}
stall_probe_stop() {
  kill -INT "$stall_pid"
  wait "$stall_pid" || fail "the stall probe failed: $(cat "$work/stall.out" "$work/stall.err")"
  local longest
  longest="$(sed -n 's/^stall_probe longest_ms=\([0-9.]*\) .*/\1/p' "$work/stall.out")"
  [ -n "$longest" ] || fail "the stall probe measured nothing: $(cat "$work/stall.out" "$work/stall.err")"
  stalls+=("$longest")
  echo "    stall probe: $(sed -n 's/^stall_probe //p' "$work/stall.out")"
}
probed_take() {
  stall_probe_start
  dictate double_tap double_tap
  stall_probe_stop
}

# measure <name> <window> [probed]: the takes into the application of <window>, in front; adds
# the summary line of <name> to summaries. With "probed", the stall probe runs through each take.
summaries=()
measure() {
  local name="$1" window="$2" take_command=dictate_once take uploads timing upload answer speech_end paste delivery share p95 median failed=0
  local shares=()
  [ "${3:-}" = probed ] && take_command=probed_take
  activate "$window"
  echo "--- $name"
  printf '%-5s %12s %12s %10s %10s %s\n' take "end→upload" "answer→paste" "app ms" "road ms" delivery
  for (( take = 1; take <= takes; take++ )); do
    uploads="$(grep -c "dictateUpload start at=" "$log" || true)"
    $take_command
    timing="$(grep "TamvoCapture I dictate timing" "$log" | tail -1)"
    upload="$(grep "dictateUpload start at=" "$log" | tail -n +"$(( uploads + 1 ))" | head -1 | sed -n 's/.*start at=\([0-9]*\).*/\1/p')"
    answer="$(grep "dictateUpload answer at=" "$log" | tail -1 | sed -n 's/.*answer at=\([0-9]*\).*/\1/p')"
    speech_end="$(ms_of speechEnd <<<"$timing")"
    paste="$(ms_of paste <<<"$timing")"
    delivery="$(sed -n 's/.* delivery=\([a-z]*\).*/\1/p' <<<"$timing")"
    if [ -z "$paste" ] || [ -z "$upload" ] || [ -z "$answer" ] || [ "$delivery" = clipboard ]; then
      echo "take $take: FAILED, no paste ($timing)"
      failed=$(( failed + 1 ))
      continue
    fi
    share=$(( upload - speech_end + paste - answer ))
    shares+=("$share")
    printf '%-5s %12s %12s %10s %10s %s\n' "$take" "$(( upload - speech_end ))" "$(( paste - answer ))" "$share" \
      "$(( paste - speech_end ))" "$delivery"
  done
  if [ "${#shares[@]}" -eq 0 ]; then
    summaries+=("$name: no take was pasted ($failed failed) — NOT met")
    return
  fi
  p95="$(printf '%s\n' "${shares[@]}" | sort -n | awk '{v[NR] = $1} END {i = int(0.95 * (NR - 1) + 0.5) + 1; print v[i]}')"
  median="$(printf '%s\n' "${shares[@]}" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')"
  # A take that never pasted is a failure of the road, never left out of the verdict.
  local verdict="NOT met"
  [ "$p95" -lt "$goal" ] && [ "$failed" -eq 0 ] && verdict=met
  summaries+=("$name: app share over ${#shares[@]} takes ($failed failed): median ${median} ms, p95 ${p95} ms (goal: p95 under ${goal} ms) — $verdict")
}

dictate_once() { dictate double_tap double_tap; }

measure "Qt field" "$qt_window"
measure "mousepad (GTK)" "$mousepad_window"

# mousepad holding a large document: 1 MB in four tabs, the take in the last one.
dictation_mousepad_large
measure "mousepad, 1 MB in four tabs" "$large_window" probed
longest_stall="$(printf '%s\n' "${stalls[@]}" | sort -g | tail -1)"
stall_verdict="NOT met"
awk -v l="$longest_stall" -v g="$stall_goal" 'BEGIN { exit !(l < g) }' && stall_verdict=met
summaries+=("mousepad, 1 MB in four tabs: longest main-loop stall during ${#stalls[@]} takes ${longest_stall} ms (goal: under ${stall_goal} ms) — $stall_verdict")
echo "---"
printf '%s\n' "${summaries[@]}"
echo quit >&"$FIELD_main_IN"
harness_quit_app
