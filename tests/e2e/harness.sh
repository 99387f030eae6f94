# shellcheck shell=bash
# Sourced by the end-to-end scripts: the private world the real binaries run in (D-Bus session,
# XDG folders, keyring, virtual display, sound server, notification server, accessibility bus),
# the local backend, and the steps that play the user and the browser through a sign-in.
#
#   source harness.sh
#   harness_enter_session "$@"          # first thing: re-runs the script inside its own D-Bus session
#   harness_init <bin folder> <probe>   # folders, clean-up, then the harness_* steps below
#
# TAMVO_E2E_WRAP runs the app under a wrapper (e.g. "valgrind --tool=memcheck"); TAMVO_E2E_SLOW
# multiplies every wait, for such slow runs. Every wait also stretches with the machine's speed as
# measured while the walk runs (a busy or slow machine runs it slower, and correctly), and so does
# the walk's own time, TAMVO_E2E_BUDGET seconds at the speed of the machine the walks were timed
# on: the time of the test runner is only the last guard against a walk that hangs.

# Everything runs in a private D-Bus session: its own keyring, accessibility bus and
# notification server, never the user's. The private folders come first, so that the services
# the session bus starts on demand (the accessibility bus) put their sockets there too. The walk's
# tools read and write UTF-8 (window titles, the texts typed and looked for) whatever locale it was
# started in, many a login shell and container giving none; a walk may still start the app
# without one (harness_launch_app_without_locale).
harness_enter_session() {
  if [ -z "${TAMVO_E2E_SESSION:-}" ]; then
    local work
    work="$(mktemp -d)"
    mkdir -p "$work/home" "$work/config/TamvoAssistant" && mkdir -m 700 "$work/run"
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u AT_SPI_BUS_ADDRESS -u PULSE_SERVER TAMVO_E2E_SESSION="$work" TAMVO_TEST_OWN_SESSION=1 LC_ALL=C.UTF-8 HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
      XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
      XDG_CACHE_HOME="$work/cache" dbus-run-session -- bash "$0" "$@"
  fi
}

harness_init() {
  bin="$1"
  probe="$2"
  work="$TAMVO_E2E_SESSION"
  pids=()
  app_pid=""
  app_out="$work/app.log"
  slow="${TAMVO_E2E_SLOW:-1}"
  # The script's own output, where fail reports even when called from a look whose output a
  # wait throws away.
  exec 8>&1 9>&2
  trap harness_cleanup EXIT
  speed=1
  speed_measured=-1000
  harness_measure_speed
  log="$XDG_STATE_HOME/TamvoAssistant/desktop.log"
  [ -z "${TAMVO_E2E_BUDGET:-}" ] || harness_watch_budget "$TAMVO_E2E_BUDGET"
}

# harness_speed_now: how many times longer than on the machine the walks were timed on a fixed
# piece of work takes now, in whole steps (1 when not longer): a busy machine gives the work less
# of a processor, a slow one runs it slower.
harness_speed_now() {
  local before after
  before="${EPOCHREALTIME/./}"
  awk 'BEGIN { for (i = 0; i < 2000000; i++) s += i * i }'
  after="${EPOCHREALTIME/./}"
  # 130 ms there; a quarter more counts as the next step.
  local factor=$(( ((after - before) / 1000 + 97) / 130 ))
  echo $(( factor < 1 ? 1 : factor ))
}
# harness_measure_speed: sets speed, when it was last measured more than 10 s ago, and stretches the
# waits (slow) by as much as the machine got slower; they never shrink within a walk.
harness_measure_speed() {
  local now
  (( SECONDS - speed_measured >= 10 )) || return 0
  speed_measured=$SECONDS
  now="$(harness_speed_now)"
  if (( now > speed )); then
    speed=$now
    slow=$(( ${TAMVO_E2E_SLOW:-1} * speed ))
    echo "the machine runs $speed times slower than the walks were timed on: the waits stretch by $slow" >&9
  fi
}

# harness_watch_budget <seconds>: the walk may take that long at the speed it was timed at (times
# TAMVO_E2E_SLOW); its time runs slower by as much as the machine, measured every ten seconds, and
# once it is spent the next wait fails and says so, with the stacks of the app.
harness_watch_budget() {
  # A process of its own, started without the session's mark, so that neither it nor anything it
  # starts counts among the session's processes (harness_marked).
  env -u TAMVO_E2E_SESSION bash -c "$(declare -f harness_speed_now)"'
    # Its sleep ends with it, so that nothing of the walk outlives the walk (CTest waits for the
    # output every process of a test holds open).
    trap '"'"'kill $nap 2>/dev/null; exit 0'"'"' TERM
    used=0
    while (( used < $1 * 1000 )); do
      sleep 10 &
      nap=$!
      wait "$nap"
      used=$(( used + 10000 / ($(harness_speed_now) * $2) ))
    done
    echo "$1" >"$3"' watch "$1" "${TAMVO_E2E_SLOW:-1}" "$work/out-of-time" </dev/null >/dev/null 2>&1 &
  pids+=($!)
}
harness_out_of_time() {
  [ -e "$work/out-of-time" ] || return 0
  rm -f "$work/out-of-time"
  [ -z "${app_pid:-}" ] || harness_stacks "$app_pid" >&8 2>&9
  fail "the walk took longer than its time, ${TAMVO_E2E_BUDGET} s at the speed the walks were timed at, stretched by the machine's speed as it was measured meanwhile"
}

# harness_marked: sets marked to the processes of this run's session (they all inherit
# TAMVO_E2E_SESSION), this shell aside. Only builtins, so that the look itself starts no process.
harness_marked() {
  local d entries
  marked=()
  for d in /proc/[0-9]*; do
    [ "${d#/proc/}" = "$BASHPID" ] || [ "${d#/proc/}" = "$$" ] && continue
    mapfile -t -d "" entries 2>/dev/null <"$d/environ" || continue
    [[ " ${entries[*]} " == *" TAMVO_E2E_SESSION=$work "* ]] && marked+=("${d#/proc/}")
  done
  return 0
}

# Runs on every exit, a failed one too: nothing in it may stop it half-way.
harness_cleanup() {
  local pid
  set +e
  if [ -n "${app_pid:-}" ]; then
    kill -TERM "$app_pid" 2>/dev/null
    harness_ended_within 50 "$app_pid" || kill -KILL "$app_pid" 2>/dev/null
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null || true
  # Kept for a look after a failure when asked to.
  if [ -n "${TAMVO_E2E_KEEP:-}" ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}

# A script may add its own lines to what a failure shows by defining harness_report_more.
fail() {
  {
    echo "--- app output";     cat "$app_out" 2>/dev/null || true
    echo "--- desktop.log";    cat "$log" 2>/dev/null || true
    echo "--- backend output"; cat "$work/backend.log" 2>/dev/null || true
    echo "--- what the desk shows"; "$probe" dump TamvoAssistant 2>&1 | head -120 || true
    if declare -F harness_report_more >/dev/null; then harness_report_more || true; fi
    echo "FAIL: $1"
  } >&8 2>&9
  exit 1
}

# harness_window <xdotool search options...>: the first window the search finds. A window that
# goes away while the search walks the tree ends xdotool with an X error: it is asked again.
harness_window() {
  local found
  for _ in 1 2 3 4 5; do
    found="$(xdotool search "$@" 2>/dev/null | head -1)" || true
    [ -n "$found" ] && { echo "$found"; return 0; }
  done
  return 1
}

# wait_for <tries of 0.1 s> <command...>: the tries are stretched by slow; when they run out on a
# machine that got slower meanwhile, they stretch by as much more.
wait_for() {
  local base="$1" tries=$(( $1 * slow )) i=0; shift
  while :; do
    for (( ; i < tries; i++ )); do
      "$@" >/dev/null 2>&1 && return 0
      if [ -n "${app_pid:-}" ] && harness_ended_within 0 "$app_pid"; then harness_app_ended "the app ended early"; fi
      harness_out_of_time
      sleep 0.1
    done
    harness_measure_speed
    (( base * slow > tries )) || return 1
    tries=$(( base * slow ))
  done
}

# harness_app_ended <message>: fails with the app's exit status.
harness_app_ended() {
  local status=0
  wait "$app_pid" 2>/dev/null || status=$?
  app_pid=""
  fail "$1 (status $status)"
}

# The keyring, the display, the sound server, the notification server and the accessibility bus.
harness_start_desktop() {
  # The keyring that keeps the session token.
  printf '%s' "tamvo-e2e" | gnome-keyring-daemon --unlock --components=secrets >/dev/null

  # The display, -displayfd picking a free one. -noreset: a server resets whenever its last client
  # leaves, and turns new clients away while it starts over; the look that waits for it to answer
  # would otherwise make it reset just before the window manager connects.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")" QT_QPA_PLATFORM=xcb
  harness_start_wm

  # What the setup steps ask for: a sound server with an input and a sink (microphone, meeting
  # audio), a notification server, and the accessibility bus, which the app's widgets join.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -L module-native-protocol-unix -L module-null-sink -L module-null-source >"$work/pulse.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -S "$XDG_RUNTIME_DIR/pulse/native" || fail "the sound server did not start"
  dunst >"$work/dunst.log" 2>&1 &
  pids+=($!)
  wait_for 100 harness_has_notifications || fail "the notification server did not start"
  "$probe" dump TamvoAssistant >/dev/null 2>&1 || true   # starts the accessibility bus
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# Every walk runs under a small window manager, as on a desktop: frames, focus and stacking are
# the manager's. Windows are then reparented into its frames, so look-ups walk the whole tree
# (xwininfo -root -tree), never only the root's children. Does nothing when one already runs.
harness_wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
harness_display_answers() { xprop -root _NET_SUPPORTED >/dev/null 2>&1; }
harness_start_wm() {
  local attempt wm status
  harness_wm_runs && return 0
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/setup installs it)"
  # Xvfb names its display as it starts listening; a busy server may take a moment to answer.
  wait_for 100 harness_display_answers || fail "the display $DISPLAY does not answer a client"
  # On a loaded machine the manager may lose its first connection; it is started again then, and
  # every attempt that ended says how.
  for attempt in 1 2 3; do
    openbox --sm-disable >"$work/openbox-$attempt.log" 2>&1 &
    wm=$!
    pids+=("$wm")
    wm_started() { harness_wm_runs || harness_ended_within 0 "$wm"; }
    wait_for 100 wm_started || break
    harness_wm_runs && return 0
    status=0
    wait "$wm" 2>/dev/null || status=$?
    echo "openbox on $DISPLAY, attempt $attempt, ended with status $status before it took the screen:" >&2
    sed 's/^/  openbox: /' "$work/openbox-$attempt.log" >&2
    harness_display_answers || echo "  (the display $DISPLAY no longer answers)" >&2
  done
  if ! harness_wm_runs; then
    for attempt in 1 2 3; do
      [ -s "$work/openbox-$attempt.log" ] && sed "s/^/  openbox, attempt $attempt: /" "$work/openbox-$attempt.log"
    done
    fail "the window manager did not take the screen of $DISPLAY within its wait, in $attempt attempts"
  fi
}

# The microphone is what plays on the sound server's sink: a source remapped from the sink's
# monitor (Qt lists no monitor sources as inputs) becomes the default input; sets sink. A real
# microphone delivers sound all the time, while an idle sink's monitor delivers none and the
# start of what is then played into it is lost: silence keeps the sink running.
harness_microphone_from_sink() {
  sink="$(pactl get-default-sink)"
  [ -n "$sink" ] || fail "the sound server has no sink"
  pactl load-module module-remap-source master="$sink.monitor" source_name=tamvo_e2e_mic \
    source_properties=device.description=TamvoE2eMic >/dev/null || fail "could not make a microphone of the sink"
  pactl set-default-source tamvo_e2e_mic || fail "could not make the sink's microphone the default"
  pacat --playback --device="$sink" --format=s16le --rate=16000 --channels=1 </dev/zero &
  pids+=($!)
}

harness_has_notifications() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q "boolean true"
}

# harness_start_backend [options...]: the backend on a free port; sets api. In the instrumented
# build it records its allocations with the fast unwinder even where the walk has the app use the
# slow one, whose stacks only the app's leak reports need: the stand-in answers a live take at the
# instrumented build's own speed, not at the slow unwinder's, which would have it fall behind the
# take it serves.
harness_start_backend() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=1" \
    "$bin/tamvo-backend" --port 0 --data "$work/backend" "$@" >"$work/backend.log" 2>&1 &
  pids+=($!)
  wait_for 100 grep -q "listening on" "$work/backend.log" || fail "the backend did not start"
  api="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/backend.log" | head -1)"
  [ -n "$api" ] || fail "no backend address"
}

json_text() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }

# harness_seed_account <note title>: the account already holds a note, written from another
# device that signed in first, and has finished onboarding. Sets token (that device's).
harness_seed_account() {
  local note="$1" verifier challenge state
  verifier="$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  challenge="$(printf '%s' "$verifier" | sha256sum | cut -c1-64)"
  state="$(curl -sf -X POST -H 'Content-Type: application/json' \
    -d "{\"challenge\":\"$challenge\",\"label\":\"other device\"}" "$api/desktop-auth/begin" | json_text state)"
  curl -sf -o /dev/null -X POST --data "state=$state&decision=approve" "$api/desktop-auth/authorize"
  token="$(curl -sf -X POST -H 'Content-Type: application/json' \
    -d "{\"state\":\"$state\",\"verifier\":\"$verifier\"}" "$api/desktop-auth/exchange" | json_text token)"
  [ -n "$token" ] || fail "the seeding sign-in failed"
  curl -sf -o /dev/null -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"title\":\"$note\"}" "$api/workspace/notes" || fail "seeding the note failed"
  curl -sf -o /dev/null -X PUT -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d '{"status":"completed"}' "$api/me/onboarding" || fail "finishing onboarding failed"
}

# The app talks to this backend, and its "browser" only records what it was asked to open
# (one line per address, in $work/opened).
harness_point_app_at_backend() {
  printf '{"format": 1, "values": {"tamvo.apiBaseURL": "%s"}}\n' "$api" >"$XDG_CONFIG_HOME/TamvoAssistant/user-defaults.json"
  mkdir "$work/browser"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$work/opened" >"$work/browser/xdg-open"
  chmod +x "$work/browser/xdg-open"
  export PATH="$work/browser:$PATH"
}

# harness_launch_app [arguments...]: the app in the background, its output in $app_out; sets app_pid.
harness_launch_app() {
  local jit=""
  [ -n "${app_locale+set}" ] || local app_locale=()
  # Under memcheck, regular expressions run without PCRE2's JIT: its compiled code reads a
  # subject 16 bytes at a time past the string's end (harmless, within the page), which
  # memcheck reports as invalid reads in code it cannot name or suppress.
  case "${TAMVO_E2E_WRAP:-}" in *valgrind*) jit="QT_ENABLE_REGEXP_JIT=0" ;; esac
  # shellcheck disable=SC2086  # the wrapper is a command line
  env "${app_locale[@]}" $jit ${TAMVO_E2E_WRAP:-} "$bin/TamvoAssistant" "$@" >"$app_out" 2>&1 &
  app_pid=$!
}
# harness_launch_app_without_locale [arguments...]: the same, the app in the POSIX locale, as a
# login shell without LANG starts it, while the walk's tools keep theirs.
harness_launch_app_without_locale() {
  local app_locale
  mapfile -t app_locale < <(env | sed -n 's/^\(LC_[A-Z_]*\|LANG\|LANGUAGE\)=.*/-u\n\1/p')
  harness_launch_app "$@"
}

# The user signs in through the browser: presses "Sign in with Browser" on the desk's sign-in
# card, approves on the backend's authorize page, and the desktop hands the "tamvo:" callback
# back to the app (a second launch that passes it to the running one). The running app and the
# recording browser must be set up; the sign-in card must be on its way.
harness_sign_in() {
  local authorize before
  before="$(harness_opened_count)"
  # Signed out, the desk opens on the sign-in card.
  wait_for 300 "$probe" find TamvoAssistant "Sign in with Browser" || fail "the sign-in card did not appear"
  "$probe" press TamvoAssistant "Sign in with Browser" || fail "could not press Sign in with Browser"

  # The browser gets the authorize page; the user approves there.
  wait_for 200 harness_opened_more "$before" || fail "the app did not open the browser"
  authorize="$(tail -1 "$work/opened")"
  case "$authorize" in "$api/desktop-auth/authorize?"*) ;; *) fail "unexpected browser address: $authorize" ;; esac
  harness_approve "$authorize"
}

harness_opened_count() { if [ -f "$work/opened" ]; then wc -l <"$work/opened"; else echo 0; fi; }
# harness_opened_more <count>: the browser was asked for more than <count> addresses.
harness_opened_more() { [ "$(harness_opened_count)" -gt "$1" ]; }

# harness_approve <authorize address>: approves on the backend's page and hands the callback over.
harness_approve() {
  local authorize="$1" authorize_state callback
  curl -sf "$authorize" | grep -q "Approve" || fail "the authorize page did not offer Approve"
  authorize_state="$(printf '%s' "$authorize" | sed -n 's/.*[?&]state=\([0-9a-f]*\).*/\1/p')"
  callback="$(curl -s -o /dev/null -D - -X POST --data "state=$authorize_state&decision=approve" \
    "$api/desktop-auth/authorize" | tr -d '\r' | sed -n 's/^[Ll]ocation: //p')"
  case "$callback" in tamvo://auth/callback\?*) ;; *) fail "unexpected callback: $callback" ;; esac

  harness_hand_over "$callback"
}

# harness_hand_over <callback>: the desktop hands the callback to the app: a second launch that
# passes it to the running one. A script may define its own after sourcing this file.
harness_hand_over() {
  timeout $(( 20 * slow )) "$bin/TamvoAssistant" "$1" >"$work/second.log" 2>&1 || fail "the callback launch failed"
}

# harness_quit_app: SIGTERM, and the app must end with status 0, within a minute even on a busy
# machine. One that is still there by then is shown with the stacks of its threads, so that the
# failure says where it hangs.
harness_quit_app() {
  local status=0
  kill -TERM "$app_pid"
  if ! harness_ended_within $(( 600 * slow )) "$app_pid"; then
    harness_stacks "$app_pid"
    fail "the app did not end within $(( 60 * slow )) s of SIGTERM"
  fi
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the app did not quit cleanly (status $status)"
  # The X server drops an ended client's windows once it reads the hang-up, later on a busy
  # machine: a next launch must not find the last one's desk or tray icon still there.
  if [ -n "${DISPLAY:-}" ]; then
    harness_no_app_windows() { [ -z "$(harness_app_windows)" ]; }
    wait_for 100 harness_no_app_windows || fail "the ended app's windows stayed on the display"
  fi
}

# harness_stacks <pid>: the stacks of a process's threads, where a debugger is at hand.
harness_stacks() {
  echo "--- the stacks of process $1"
  if command -v gdb >/dev/null; then
    timeout 120 gdb -batch -q -p "$1" -ex "thread apply all bt" 2>&1 | grep -v "^\[New LWP\|^warning:" | head -400 || true
  else
    echo "(no debugger to show them)"
  fi
}

# harness_ended_within <tries of 0.1 s> <pid>: the process is gone or a zombie (its status waits
# for the caller's wait).
harness_ended_within() {
  local tries="$1" pid="$2" stat i
  for (( i = 0; ; i++ )); do
    read -r stat 2>/dev/null <"/proc/$pid/stat" || return 0
    stat="${stat##*) }"
    [ "${stat:0:1}" = Z ] && return 0
    (( i < tries )) || return 1
    sleep 0.1
  done
}

# harness_screenshot <window id> <png>
harness_screenshot() {
  xwd -silent -id "$1" | /usr/bin/convert xwd:- "$2"
}

# harness_settled_shot <window id> <png>: a screenshot of the window once its drawing holds still,
# two looks in a row showing the same pixels, rather than after a guess at how long drawing takes.
# Fails when the window cannot be read; a window that never holds still is shot as it last was.
harness_settled_shot() {
  local i before="$work/settle-before.xwd" now="$work/settle-now.xwd"
  rm -f "$now"
  xwd -silent -id "$1" >"$before" 2>/dev/null || return 1
  for (( i = 0; i < 50 * slow; i++ )); do
    sleep 0.1
    xwd -silent -id "$1" >"$now" 2>/dev/null || return 1
    cmp -s "$before" "$now" && break
    mv "$now" "$before"
  done
  [ -s "$now" ] || mv "$before" "$now"
  /usr/bin/convert "xwd:$now" "$2"
}

# harness_focused: "[role] name | description" of the app's element that has the keyboard focus,
# or nothing. harness_focus_on <text>: that line holds <text>.
harness_focused() { "$probe" focused TamvoAssistant 2>/dev/null || true; }
harness_focus_on() { [[ "$(harness_focused)" == *"$1"* ]]; }
# harness_caret_into <name>: clicks the showing element named <name> until it has the keyboard
# focus (a view still laying itself out may move it from under the first click).
harness_caret_into() {
  local at attempt
  for attempt in 1 2 3 4 5; do
    wait_for 100 "$probe" where TamvoAssistant "$1" || return 1
    at="$("$probe" where TamvoAssistant "$1")" || continue
    # shellcheck disable=SC2086  # "x y"
    xdotool mousemove $at click 1
    wait_for 20 harness_focus_on "$1" && return 0
  done
  return 1
}
# harness_tab: one Tab, and the wait for the focus to move on (it may have nowhere to go, or go
# where the accessibility bus names nothing: the wait then ends unmet, which is no failure).
harness_focus_left() { [ "$(harness_focused)" != "$1" ]; }
harness_tab() {
  local before
  before="$(harness_focused)"
  xdotool key Tab
  wait_for 10 harness_focus_left "$before" || true
}

# harness_ink <text> <png> [width height]: "<dark> <all>", how many pixels of what the screen shows
# of the element named or showing <text> are dark ink, out of how many: a band of width x height
# centred on the element, or the element's own rectangle when no size is given. The shot of the
# whole screen is kept in <png>. Fails when the element is not found.
harness_ink() {
  local at x y w h
  if [ -n "${3:-}" ]; then
    at="$("$probe" where TamvoAssistant "$1")" || return 1
    w="$3"; h="${4:-$3}"
    x=$(( ${at% *} - w / 2 )); y=$(( ${at#* } - h / 2 ))
  else
    at="$("$probe" box TamvoAssistant "$1")" || return 1
    read -r x y w h <<<"$at"
  fi
  xwd -silent -root | /usr/bin/convert xwd:- "$2" || return 1
  /usr/bin/convert "$2" -crop "${w}x${h}+${x}+${y}" +repage -colorspace gray -threshold 45% -negate \
    -format "%[fx:round(mean*w*h)] %[fx:w*h]" info:
}
# harness_ink_share <text> <png> [width height]: the dark share (0 to 1) of harness_ink.
harness_ink_share() {
  local ink
  ink="$(harness_ink "$@")" || return 1
  awk -v dark="${ink% *}" -v all="${ink#* }" 'BEGIN { printf "%.4f\n", (all > 0 ? dark / all : 0) }'
}
# harness_box_in <window> <text>: the box (x y width height) of the element named or showing <text>,
# in the window's own coordinates, for harness_window_ink_share while the element stays put.
harness_box_in() {
  local at x y w h origin
  at="$("$probe" box TamvoAssistant "$2")" || return 1
  read -r x y w h <<<"$at"
  origin="$(xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    END {if (x != "" && y != "") print x, y}')"
  [ -n "$origin" ] || return 1
  echo "$(( x - ${origin% *} )) $(( y - ${origin#* } )) $w $h"
}
# harness_window_ink_share <window> <box>: the dark share (0 to 1) of that box of the window, as
# harness_ink_share counts it, from a grab of that window alone and without a file on the way: a
# look cheap enough to repeat while something on screen changes.
harness_window_ink_share() {
  local x y w h
  read -r x y w h <<<"$2"
  xwd -silent -id "$1" | /usr/bin/convert xwd:- -crop "${w}x${h}+${x}+${y}" +repage -colorspace gray -threshold 45% \
    -negate -format "%[fx:mean]" info: | awk '{ printf "%.4f\n", $1 }'
}
# harness_inked <text> <png> [width height] [least share]: the element is drawn with ink around it
# (a share above 0.004 of a 440x80 band unless told).
harness_inked() {
  local share
  share="$(harness_ink_share "$1" "$2" "${3:-440}" "${4:-80}")" || return 1
  awk -v s="$share" -v least="${5:-0.004}" 'BEGIN { exit !(s > least) }'
}

# harness_tree: the whole window tree; a reader that stops early is no failure.
harness_tree() { xwininfo -root -tree 2>/dev/null || true; }

# harness_start_tray: an XEmbed tray (trayer) at the top right of the screen, up once its panel
# window holds the tray.
harness_tray_up() { harness_tree | grep -q '"panel": ("panel" "trayer")'; }
harness_start_tray() {
  trayer --edge top --align right --widthtype request --height 28 --SetDockType false \
    --SetPartialStrut false --transparent false --tint 0xffffff >"$work/trayer.log" 2>&1 &
  pids+=($!)
  wait_for 100 harness_tray_up || fail "the tray did not start"
}
# harness_tray_icon: the app's icon, its window inside the tray's panel (frames may wrap the panel,
# so the panel's subtree ends at the next window of the root's own depth).
harness_tray_icon() {
  harness_tree | awk '/"panel": \("panel" "trayer"\)/ {inside = 1; next}
    inside && /^     0x/ {inside = 0}
    inside && /\("TamvoAssistant" "TamvoAssistant"\)/ {print $1; exit}'
}
harness_has_tray_icon() { [ -n "$(harness_tray_icon)" ]; }
# harness_click_tray_icon <what>: a right click on the app's icon, and the wait for its menu. The
# tray may embed the icon's window anew just after a start, and a click made while it does lands on
# the desktop instead (whose own menu then opens where the pointer is). The click is made again
# only on evidence that it went elsewhere: the desktop's menu opened (Escape closes it), or the
# icon is another window than the one clicked; three times at most. A click on the icon as it was
# that opens no menu fails at once: the app's menu must open on the first click it gets.
harness_app_menu_open() { [ -n "$(harness_menus)" ]; }
# harness_desktop_menu_open: the window manager's own menu is on screen (a popup menu among the
# root's children that is no window of the app's).
harness_desktop_menu_open() {
  local w
  for w in $({ xwininfo -root -children 2>/dev/null || true; } | awk '/^ +0x/ && !/"TamvoAssistant"/ {print $1}'); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU || continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
harness_desktop_menu_closed() { ! harness_desktop_menu_open; }
# harness_tray_icon_place: the icon's window, the window that holds it and where it is, mapped or not.
harness_tray_icon_place() {
  local icon
  icon="$(harness_tray_icon)"
  [ -n "$icon" ] || return 0
  echo "$icon"
  { xwininfo -tree -id "$icon" 2>/dev/null || true; } | grep "Parent window id"
  { xwininfo -id "$icon" 2>/dev/null || true; } | grep -E "Absolute upper-left|Map State"
}
harness_click_tray_icon() {
  local icon attempt place
  for attempt in 1 2 3; do
    wait_for 100 harness_has_tray_icon || fail "the tray has no icon of the app ($1)"
    icon="$(harness_tray_icon)"
    place="$(harness_tray_icon_place)"
    xdotool mousemove --window "$icon" 8 8 click 3 2>/dev/null || true
    wait_for 50 harness_app_menu_open && return 0
    if harness_desktop_menu_open; then
      echo "the click on the icon opened the desktop's menu ($1, attempt $attempt); once more"
      xdotool key Escape
      wait_for 50 harness_desktop_menu_closed || fail "the desktop's menu did not close ($1)"
    elif [ "$(harness_tray_icon_place)" != "$place" ]; then
      echo "the tray held the icon anew while it was clicked ($1, attempt $attempt); once more"
    else
      fail "a click on the app's icon opened no menu, or it closed at once ($1)"
    fi
  done
  fail "the click on the icon went elsewhere three times ($1)"
}

# harness_menus: the app's open menus, its top-level override-redirect windows on screen (a
# submenu is another), tooltips aside. The manager never frames such windows: they are the root's
# own children, and the tray icon's embedded window is not among them.
harness_menus() {
  local w
  for w in $({ xwininfo -root -children 2>/dev/null || true; } | awk '/\("TamvoAssistant" "TamvoAssistant"\)/ {print $1}'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && continue
    echo "$w"
  done
}

# harness_menu_keys <key...>: keys for the app's open menu. A menu takes the keyboard as it shows,
# and a key sent before that goes elsewhere: Down is sent until the menu draws its first row as
# the current one (a Down the menu got always does), then the keys follow in order, the menu
# taking them from there. A first key other than Down is pressed after that Down.
# harness_menu_picture <menu>: a fingerprint of the band of the menu's first row; rows below it
# (a status row that counts the seconds of a recording) change by themselves.
harness_menu_picture() {
  { xwd -silent -id "$1" 2>/dev/null | /usr/bin/convert xwd:- -crop 10000x10+0+5 +repage rgb:- 2>/dev/null || true; } | md5sum
}
harness_menu_changed() { [ "$(harness_menu_picture "$1")" != "$2" ]; }
harness_menu_keys() {
  local menu attempt before
  [ "${1:-}" = Down ] && shift
  menu="$(harness_menus | head -1)"
  [ -n "$menu" ] || fail "no menu of the app is open for the keys $*"
  harness_settled_shot "$menu" "$work/menu-before-keys.png" || fail "could not look at the menu"
  before="$(harness_menu_picture "$menu")"
  for attempt in 1 2 3 4 5; do
    xdotool key Down
    wait_for 50 harness_menu_changed "$menu" "$before" && break
    [ "$attempt" -lt 5 ] || fail "the menu took no key: Down did not make a row its current one"
  done
  [ $# -eq 0 ] || xdotool key "$@"
}

# harness_app_windows: the ids of the app's own top-level windows, framed by the manager or not.
harness_app_windows() {
  harness_tree | awk '/\("TamvoAssistant" "TamvoAssistant"\)/ {print $1}'
}

# harness_desk_window: the desk's X window (titled "Tamvo Assistant" and of desk width), if any.
harness_desk_window() {
  harness_tree | awk '/"Tamvo Assistant": \("TamvoAssistant"/ {split($(NF-1), size, "x"); if (size[1] + 0 >= 960) {print $1; exit}}'
}

# harness_bad_mode <mode>: what the stand-in of harness_start_bad_backend does from now on. The
# file is replaced whole: the stand-in reads it for every request, and a file caught empty
# between its truncation and its write would read as "good".
harness_bad_mode() { printf '%s\n' "$1" >"$work/mode.next" && mv -f "$work/mode.next" "$work/mode"; }

# harness_start_bad_backend: a stand-in in front of the backend that misbehaves on cue (the mode
# written to $work/mode); api then names it, real_api the backend itself.
harness_start_bad_backend() {
  local backend_port="${api#http://127.0.0.1:}"
  backend_port="${backend_port%%/*}"
  harness_bad_mode good
  python3 "$(dirname "${BASH_SOURCE[0]}")/bad_backend.py" "$work/bad-port" "$work/mode" "$backend_port" \
    >"$work/bad.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$work/bad-port" || fail "the misbehaving backend stand-in did not start"
  real_api="$api"
  api="http://127.0.0.1:$(cat "$work/bad-port")/api/v1"
}

# harness_add_task_while <mode> <title>: types the task on the tasks board and presses Add while
# the stand-in of harness_start_bad_backend misbehaves in that way.
harness_add_task_while() {
  "$probe" press TamvoAssistant "Tasks" || fail "could not open the tasks board"
  wait_for 300 "$probe" showing TamvoAssistant "Focus Mode" || fail "the tasks board did not open"
  wait_for 100 "$probe" showing TamvoAssistant "New task" || fail "the task composer is not on screen"
  harness_bad_mode "$1"
  "$probe" type TamvoAssistant "New task" "$2" || fail "could not type the task"
  "$probe" press TamvoAssistant "Add" || fail "could not press Add"
}

# harness_app_has_keyboard: a control of the app has the keyboard focus, which the accessibility
# bus reports only while a window of the app is the active one.
harness_app_has_keyboard() { [ -n "$(harness_focused)" ]; }

# harness_desk_shown: an app window of desk size (not a panel, not a popup) is mapped.
harness_desk_shown() {
  local w info
  for w in $(harness_app_windows); do
    info="$(xwininfo -id "$w" 2>/dev/null)" || continue
    grep -q 'Override Redirect State: no' <<<"$info" || continue
    [ "$(awk '/Width:/ {print $2}' <<<"$info")" -ge 400 ] || continue
    grep -q 'Map State: IsViewable' <<<"$info" && return 0
  done
  return 1
}

# harness_resample_16k <in.wav> <out.wav>: 16-bit mono speech at 16 kHz, as the backend's recogniser
# takes it.
harness_resample_16k() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, wave
src = wave.open(sys.argv[1]); n = src.getnframes(); rate = src.getframerate()
data = struct.unpack('<%dh' % n, src.readframes(n))
out = []
for i in range(n * 16000 // rate):
    x = i * rate / 16000; j = int(x); f = x - j
    a = data[j]; b = data[j + 1] if j + 1 < n else a
    out.append(int(a + (b - a) * f))
dst = wave.open(sys.argv[2], 'wb'); dst.setnchannels(1); dst.setsampwidth(2); dst.setframerate(16000)
dst.writeframes(struct.pack('<%dh' % len(out), *out))
PY
}
