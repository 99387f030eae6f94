#!/usr/bin/env bash
# The app's presence on a desktop with and without a status area, as a new user meets it. With no
# tray on the display, the first launch says in the desk how to reach the app again, and a launch
# signed in (which keeps the desk hidden where there is a tray) maps the desk with the tray's menu.
# With an XEmbed tray (trayer), the app sits in the tray with its desk hidden, and a second launch
# (a reopen) shows the hidden desk, although the tray's icon is itself a top-level widget of the app.
#
#   presence.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
harness_start_desktop
harness_start_backend
note_title="Presence errand $$"
harness_seed_account "$note_title"
harness_point_app_at_backend

# No status area. The first launch, signed out, shows the desk for the sign-in, with the note.
harness_launch_app
wait_for 300 harness_desk_shown || fail "with no tray the first launch did not show the desk"
wait_for 200 "$probe" showing TamvoAssistant "start Tamvo Assistant again" || fail "the desk did not say how to reach the app"
harness_sign_in
wait_for 300 grep -q "TamvoCapture I auth callback url=tamvo://auth/callback?state=" "$log" || fail "the sign-in did not finish"
# The desk loads the account first: a quit while its requests wait is not what this walk checks.
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "the desk did not show the account's note after signing in"
harness_quit_app

# Signed in, a launch with no tray still shows the desk, with the tray's menu and without the note.
harness_launch_app
wait_for 300 harness_desk_shown || fail "with no tray a signed-in launch did not show the desk"
wait_for 200 "$probe" showing TamvoAssistant "Tamvo Assistant menu" || fail "the desk did not offer the tray's menu"
"$probe" showing TamvoAssistant "start Tamvo Assistant again" && fail "the note showed a second time"
harness_quit_app
echo "no tray: the desk showed at launch, with its note once and its menu"

# An XEmbed tray.
harness_start_tray
has_icon() { harness_has_tray_icon; }

harness_launch_app
wait_for 300 has_icon || fail "the app's icon did not reach the tray"
# Reopens in the first two seconds after launching are ignored; this one comes after them (a
# deliberate wait past that window, which the app measures on its own clock).
sleep $(( 3 * slow ))
harness_desk_shown && fail "with a tray the desk showed at launch"
timeout $(( 20 * slow )) "$bin/TamvoAssistant" >"$work/second.log" 2>&1 || fail "the second launch failed"
wait_for 100 harness_desk_shown || fail "a second launch did not show the hidden desk"
"$probe" showing TamvoAssistant "start Tamvo Assistant again" && fail "with a tray the desk showed the no-tray note"
harness_quit_app
echo "tray: a second launch showed the hidden desk"
echo "PASS"
