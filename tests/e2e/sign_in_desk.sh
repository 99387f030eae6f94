#!/usr/bin/env bash
# The app's main road on one machine: the local backend, then the app on a virtual X display,
# signed out. The test plays the user and the browser: it presses "Sign in with Browser" through
# the accessibility bus, takes the address the app hands to the browser, approves it on the
# backend's authorize page and gives the "tamvo:" callback back to the app as the desktop would
# (a second launch with the URL). It then waits until the desk shows the note that the account
# holds on the backend, and quits the app.
#
#   sign_in_desk.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail

# Everything runs in a private D-Bus session: its own keyring, accessibility bus and
# notification server, never the user's.
if [ -z "${TAMVO_E2E_SESSION:-}" ]; then
  exec dbus-run-session -- env TAMVO_E2E_SESSION=1 bash "$0" "$@"
fi

bin="$1"
probe="$2"
out="${3:-$PWD/e2e-desk.png}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" \
       XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/TamvoAssistant" && mkdir -m 700 "$XDG_RUNTIME_DIR"
log="$XDG_STATE_HOME/TamvoAssistant/desktop.log"
note_title="Garden plan $$"

fail() {
  echo "--- app output";     cat "$work/app.log" 2>/dev/null || true
  echo "--- desktop.log";    cat "$log" 2>/dev/null || true
  echo "--- backend output"; cat "$work/backend.log" 2>/dev/null || true
  echo "--- what the desk shows"; "$probe" dump TamvoAssistant 2>&1 | head -120 || true
  echo "FAIL: $1"
  exit 1
}
# wait_for <tries of 0.1 s> <command...>
wait_for() {
  local tries="$1"; shift
  for _ in $(seq 1 "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    if [ -n "${app_pid:-}" ] && ! kill -0 "$app_pid" 2>/dev/null; then fail "the app ended early"; fi
    sleep 0.1
  done
  return 1
}

# The keyring that keeps the session token.
printf '%s' "tamvo-e2e" | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The display, -displayfd picking a free one.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")" QT_QPA_PLATFORM=xcb

# What the setup steps ask for: a sound server with an input and a sink (microphone, meeting
# audio), a notification server, and the accessibility bus, which the app's widgets join.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  -L module-native-protocol-unix -L module-null-sink -L module-null-source >"$work/pulse.log" 2>&1 &
pids+=($!)
wait_for 100 test -S "$XDG_RUNTIME_DIR/pulse/native" || fail "the sound server did not start"
dunst >"$work/dunst.log" 2>&1 &
pids+=($!)
has_notifications() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q "boolean true"
}
wait_for 100 has_notifications || fail "the notification server did not start"
"$probe" dump TamvoAssistant >/dev/null 2>&1 || true   # starts the accessibility bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The backend on a free port.
"$bin/tamvo-backend" --port 0 --data "$work/backend" >"$work/backend.log" 2>&1 &
pids+=($!)
wait_for 100 grep -q "listening on" "$work/backend.log" || fail "the backend did not start"
api="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/backend.log" | head -1)"
[ -n "$api" ] || fail "no backend address"

json_text() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }

# The account already holds a note, written from another device that signed in first.
verifier="$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"
challenge="$(printf '%s' "$verifier" | sha256sum | cut -c1-64)"
state="$(curl -sf -X POST -H 'Content-Type: application/json' \
  -d "{\"challenge\":\"$challenge\",\"label\":\"other device\"}" "$api/desktop-auth/begin" | json_text state)"
curl -sf -o /dev/null -X POST --data "state=$state&decision=approve" "$api/desktop-auth/authorize"
token="$(curl -sf -X POST -H 'Content-Type: application/json' \
  -d "{\"state\":\"$state\",\"verifier\":\"$verifier\"}" "$api/desktop-auth/exchange" | json_text token)"
[ -n "$token" ] || fail "the seeding sign-in failed"
curl -sf -o /dev/null -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"title\":\"$note_title\"}" "$api/workspace/notes" || fail "seeding the note failed"
curl -sf -o /dev/null -X PUT -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"status":"completed"}' "$api/me/onboarding" || fail "finishing onboarding failed"

# The app talks to this backend, and its "browser" only records what it was asked to open.
printf '{"format": 1, "values": {"tamvo.apiBaseURL": "%s"}}\n' "$api" >"$XDG_CONFIG_HOME/TamvoAssistant/user-defaults.json"
mkdir "$work/browser"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$work/opened" >"$work/browser/xdg-open"
chmod +x "$work/browser/xdg-open"
export PATH="$work/browser:$PATH"

"$bin/TamvoAssistant" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

# Signed out, the desk opens on the sign-in card.
wait_for 300 "$probe" find TamvoAssistant "Sign in with Browser" || fail "the sign-in card did not appear"
"$probe" press TamvoAssistant "Sign in with Browser" || fail "could not press Sign in with Browser"

# The browser gets the authorize page; the user approves there.
wait_for 200 test -s "$work/opened" || fail "the app did not open the browser"
authorize="$(head -1 "$work/opened")"
case "$authorize" in "$api/desktop-auth/authorize?"*) ;; *) fail "unexpected browser address: $authorize" ;; esac
curl -sf "$authorize" | grep -q "Approve" || fail "the authorize page did not offer Approve"
authorize_state="$(printf '%s' "$authorize" | sed -n 's/.*[?&]state=\([0-9a-f]*\).*/\1/p')"
callback="$(curl -s -o /dev/null -D - -X POST --data "state=$authorize_state&decision=approve" \
  "$api/desktop-auth/authorize" | tr -d '\r' | sed -n 's/^[Ll]ocation: //p')"
case "$callback" in tamvo://auth/callback\?*) ;; *) fail "unexpected callback: $callback" ;; esac

# The desktop hands the callback to the app: a second launch that passes it to the running one.
timeout 20 "$bin/TamvoAssistant" "$callback" >"$work/second.log" 2>&1 || fail "the callback launch failed"

# Signed in, the desk loads the account's notes from the backend and lists them.
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "the desk did not show the account's note"
echo "the desk shows:"; "$probe" find TamvoAssistant "$note_title"
grep -q "$token" "$log" "$work/app.log" && fail "a session token reached a log"

desk="$(xwininfo -root -tree | awk '/"Tamvo Assistant": \("TamvoAssistant"/ {print $1; exit}')"
[ -n "$desk" ] && xwd -silent -id "$desk" | /usr/bin/convert xwd:- "$out" && echo "screenshot: $out"

kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the app did not quit cleanly (status $status)"
echo "sign-in through the browser and the desk's notes ok"
