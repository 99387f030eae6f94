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
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
out="${3:-$PWD/e2e-desk.png}"
note_title="Garden plan $$"

harness_start_desktop
harness_start_backend
harness_seed_account "$note_title"
harness_point_app_at_backend

harness_launch_app
harness_sign_in

# Signed in, the desk loads the account's notes from the backend and lists them.
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "the desk did not show the account's note"
echo "the desk shows:"; "$probe" find TamvoAssistant "$note_title"
grep -q "$token" "$log" "$app_out" && fail "a session token reached a log"

# The assistant panel has the desk's title; the desk is the one at least 960 wide.
desk="$(harness_desk_window)"
[ -n "$desk" ] && harness_screenshot "$desk" "$out" && echo "screenshot: $out"

harness_quit_app
echo "sign-in through the browser and the desk's notes ok"
