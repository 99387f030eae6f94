#!/usr/bin/env bash
# SIGTERM, what the session sends at logout and what `kill` sends, ends the app with status 0
# at any moment of its life (on an idle machine within 2 s; how long each run took is printed,
# and the slowest, but only a run still alive 10 s later fails, so a loaded machine does not): at random moments of start-up signed out (from the instant
# the process starts to ~2 s later), then, signed in once through the browser, at random moments
# of a session that finds its token in the keyring (from start-up to after the desk, opened by a
# second launch as the desktop does, shows the account's note). Every run is a fresh process, and
# none may stay behind.
#
# Until the dynamic loader has mapped and bound the app's libraries, no code of ours runs and
# SIGTERM does what it does to any process: it ends it, by the signal. Each run reads from /proc,
# as the signal goes out, whether the app catches SIGTERM yet and how many threads it has: a
# process without the handler and with its one first thread is still loading, and ending by the
# signal is all that can be asked of it (such runs are counted); otherwise only status 0 will do.
#
#   sigterm.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [runs per phase]
#
# The moments come from a seed that is printed; TAMVO_E2E_SEED=<seed> replays them.
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
# Under the sanitizers, the leak check at exit stays off here alone: a signal ends the app with
# requests in flight by design, and the tasks awaiting them are still waiting when the process ends.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
runs="${3:-20}"
note_title="Seed vault $$"
seed="${TAMVO_E2E_SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}"
RANDOM="$seed"
echo "seed $seed (TAMVO_E2E_SEED=$seed replays these moments)"

harness_start_desktop
harness_start_backend
harness_seed_account "$note_title"
harness_point_app_at_backend

# What else was running before the first launch; anything more after a run was left behind.
harness_marked
baseline=" ${marked[*]} "
problems=()
before_handler=0
slowest=0

now_ms() { local t="${EPOCHREALTIME/[.,]/}"; echo $(( t / 1000 )); }

# status_field <status text> <field>: one field of /proc/<pid>/status. The file is read whole, in
# one go: read line by line, it is made anew between reads and lines can go missing.
status_field() {
  local line
  while read -r line; do
    case "$line" in "$2":*) echo "${line##*[[:space:]]}"; return ;; esac
  done <<<"$1"
}

# catches_term <pid>: the process has its SIGTERM handler in place (SigCgt, bit 15 - 1).
catches_term() {
  local status mask
  { status="$(<"/proc/$1/status")"; } 2>/dev/null || true
  mask="$(status_field "$status" SigCgt)"
  [ -n "$mask" ] && (( 16#$mask & 0x4000 ))
}

# term_state <pid>: "caught" once the handler is in place; "loading" while no handler is in place
# and the process has its one first thread (before main() nothing starts a thread, and the
# toolkit starts some as soon as it is up); "late" for a process that runs without the handler.
term_state() {
  local status mask threads
  { status="$(<"/proc/$1/status")"; } 2>/dev/null || true
  [ -n "$status" ] || { echo gone; return; }
  mask="$(status_field "$status" SigCgt)"
  threads="$(status_field "$status" Threads)"
  if [ -n "$mask" ] && (( 16#$mask & 0x4000 )); then echo caught
  elif [ "${threads:-1}" -le 1 ]; then echo loading
  else echo late; fi
}

log_lines() { if [ -f "$log" ]; then grep -c "$1" "$log" || true; else echo 0; fi; }
# more_lines <text> <count>: desktop.log has more than <count> lines with <text>.
more_lines() { [ "$(log_lines "$1")" -gt "$2" ]; }

# One line per stray process: pid and command line.
strays() {
  local pid
  harness_marked
  for pid in "${marked[@]}"; do
    [[ "$baseline" == *" $pid "* ]] && continue
    printf '%s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
}

# The app's threads as they are now, for a run that did not end.
backtraces() {
  echo "--- eu-stack -p $1"
  eu-stack -p "$1" 2>&1 | head -200 || true
  echo "--- gdb -p $1"
  timeout 60 gdb -p "$1" -batch -ex "thread apply all bt" 2>&1 | grep -v '^\[New LWP' | head -300 || true
}

# Starts the app and waits until the process is the app (past the shell's fork and exec).
launch() {
  launch_shows="$(log_lines "desk show")"
  harness_launch_app
  until [[ /proc/$app_pid/exe -ef $bin/TamvoAssistant ]]; do
    harness_ended_within 0 "$app_pid" && break
  done
  started="$(now_ms)"
}

# A second launch, as the desktop does when the user opens the app again, until the desk shows.
# Right after start-up the app ignores reopening for a moment, hence the tries.
reopen_desk() {
  local shown
  for _ in $(seq 1 $(( 20 * slow ))); do
    # Without a tray (none runs here) the desk is the app's presence and shows at start by itself.
    more_lines "desk show" "$launch_shows" && return 0
    shown="$(log_lines "desk show")"
    timeout $(( 20 * slow )) "$bin/TamvoAssistant" >>"$work/reopen.log" 2>&1 || fail "$label: the reopen launch failed"
    wait_for 10 more_lines "desk show" "$shown" && return 0
  done
  fail "$label: the desk did not open"
}

sleep_ms() { [ "$1" -gt 0 ] && sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; return 0; }

# signal_and_check: SIGTERM now; the app must end (a run still alive after 10 s, times
# TAMVO_E2E_SLOW as every wait of the harness, hangs), with status 0 once it catches it.
signal_and_check() {
  local signalled ended status=0 state left bound=$(( 10000 * slow ))
  state="$(term_state "$app_pid")"
  signalled="$(now_ms)"
  kill -TERM "$app_pid" 2>/dev/null || true
  while ! harness_ended_within 0 "$app_pid" && [ $(( $(now_ms) - signalled )) -lt "$bound" ]; do sleep 0.01; done
  ended="$(now_ms)"
  local when="+$((signalled - started)) ms${moment_note}"
  case "$state" in
    loading) when+=" (still loading, before main)" ;;
    late) when+=" (running, but without its SIGTERM handler)" ;;
  esac
  if ! harness_ended_within 0 "$app_pid"; then
    echo "$label: SIGTERM at $when: still running after $((bound / 1000)) s"
    tail -5 "$log" 2>/dev/null || true
    backtraces "$app_pid"
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    echo "--- app output"; cat "$app_out"
    problems+=("$label: SIGTERM at $when: still running $((bound / 1000)) s later")
  else
    wait "$app_pid" || status=$?
    app_pid=""
    echo "$label: SIGTERM at $when: status $status after $((ended - signalled)) ms"
    (( ended - signalled > slowest )) && slowest=$(( ended - signalled ))
    if [ "$state" = loading ] && [ "$status" -eq 143 ]; then
      before_handler=$((before_handler + 1))
    elif [ "$status" -ne 0 ]; then
      echo "--- app output"; cat "$app_out"
      echo "--- desktop.log (end)"; tail -20 "$log" 2>/dev/null || true
      problems+=("$label: SIGTERM at $when: status $status")
    fi
  fi
  left="$(strays)"
  if [ -n "$left" ]; then
    echo "--- left behind"; echo "$left"
    problems+=("$label: processes left behind: $(echo "$left" | tr '\n' ';')")
    while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done <<<"$left"
  fi
}

# run <label> <how> [ms]: a fresh app, then SIGTERM
#   exec      the moment the process is the app (sleep 0)
#   handler   the moment the app catches SIGTERM: its first steps in main
#   after     <ms> after the process started
#   desk      <ms> after a second launch opened the desk (past to_note: after the note shows)
run() {
  label="$1"
  local how="$2" ms="${3:-0}"
  app_out="$work/app-$label.log"
  moment_note=""
  launch
  case "$how" in
    exec) ;;
    handler)
      until catches_term "$app_pid"; do harness_ended_within 0 "$app_pid" && break; done
      moment_note=" (just as the app caught SIGTERM)" ;;
    after) sleep_ms "$ms" ;;
    desk)
      wait_for 100 test -S "$XDG_RUNTIME_DIR/TamvoAssistant/instance.sock" || fail "$label: the app did not start"
      reopen_desk
      if [ "$ms" -lt "$to_note" ]; then
        moment_note=" (${ms} ms after the desk opened)"
        sleep_ms "$ms"
      else
        wait_for 300 "$probe" find TamvoAssistant "$note_title" || fail "$label: the desk did not show the account's note"
        moment_note=" ($((ms - to_note)) ms after the desk showed the note)"
        sleep_ms $((ms - to_note))
      fi ;;
  esac
  signal_and_check
}

echo "signed out, during start-up:"
for i in $(seq 1 "$runs"); do
  case $((RANDOM % 10)) in
    0|1) run "out-$i" exec ;;
    2) run "out-$i" handler ;;
    *) run "out-$i" after $((RANDOM % 2100)) ;;
  esac
done

# Signed in once through the browser; the token stays in the keyring for the runs below.
label="sign-in"
app_out="$work/app-sign-in.log"
harness_launch_app
harness_sign_in
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "the desk did not show the account's note after signing in"
harness_quit_app

# How long a signed-in start takes here, and how long the opened desk takes to show the note, so
# that the moments span both.
label="measure"
app_out="$work/app-measure.log"
starts="$(log_lines "signedIn=true")"
launch
wait_for 300 more_lines "signedIn=true" "$starts" || fail "signed in again, the app did not start"
to_started=$(( $(now_ms) - started ))
reopen_desk
opened="$(now_ms)"
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "signed in again, the desk did not show the account's note"
to_note=$(( $(now_ms) - opened ))
harness_quit_app
echo "signed in: started after ~${to_started} ms; the opened desk shows the note after ~${to_note} ms"

echo "signed in:"
for i in $(seq 1 "$runs"); do
  case $((RANDOM % 10)) in
    0) run "in-$i" exec ;;
    1) run "in-$i" handler ;;
    2|3|4|5) run "in-$i" after $(( (RANDOM % 1000) * (to_started + 2000) / 1000 )) ;;
    *) run "in-$i" desk $(( (RANDOM % 1000) * (to_note + 1000) / 1000 )) ;;
  esac
done

# After all that, the app still starts signed in and shows the note.
label="last"
app_out="$work/app-last.log"
launch
wait_for 100 test -S "$XDG_RUNTIME_DIR/TamvoAssistant/instance.sock" || fail "the app did not start"
reopen_desk
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "after the signals, the desk did not show the account's note"
harness_quit_app

echo "$before_handler of $((2 * runs)) signals came while the app was still loading and ended it by the signal"
if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]}"
  fail "${#problems[@]} of $((2 * runs)) runs did not end cleanly after SIGTERM (seed $seed)"
fi
echo "SIGTERM ended the app in all $((2 * runs)) runs, the slowest after $slowest ms, with status 0 whenever the app was past loading (seed $seed)"
