#!/usr/bin/env bash
# The "tamvo:" scheme as the desktop sees it. On its first start the app puts its desktop file and
# icon in the user's data folder and makes itself the handler of "tamvo:" URLs. The sign-in's
# callback then goes through the real xdg-open, in this run's own XDG folders, which finds the
# handler and starts the app with it; the running app takes it and finishes the sign-in.
#
#   url_scheme.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
note_title="Scheme errand $$"
entry="$XDG_DATA_HOME/applications/com.tamvolabs.tamvo.desktop"

# The desktop's own opener, not the recording browser that harness_point_app_at_backend puts
# first on the PATH; no desktop environment is named, so it uses the generic XDG rules.
xdg_open="$(command -v xdg-open)"
harness_hand_over() {
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u BROWSER timeout $(( 20 * slow )) "$xdg_open" "$1" \
    >"$work/xdg-open.log" 2>&1 || { cat "$work/xdg-open.log"; fail "xdg-open did not hand the callback over"; }
}

harness_start_desktop
harness_start_backend
harness_seed_account "$note_title"
harness_point_app_at_backend

harness_launch_app
wait_for 200 test -f "$entry" || fail "the app did not install its desktop file"
grep -qx "Exec=$bin/TamvoAssistant %u" "$entry" || { cat "$entry"; fail "the desktop file does not name this app"; }
grep -qx "MimeType=x-scheme-handler/tamvo;" "$entry" || fail "the desktop file does not handle tamvo:"
test -f "$XDG_DATA_HOME/icons/hicolor/scalable/apps/com.tamvolabs.tamvo.svg" || fail "the app did not install its icon"
registered() { [ "$(xdg-mime query default x-scheme-handler/tamvo)" = "com.tamvolabs.tamvo.desktop" ]; }
wait_for 200 registered || fail "the app is not the handler of tamvo: URLs"
grep -q "TamvoCapture I host started bundle=com.tamvolabs.tamvo " "$log" || fail "the log does not name the app by its desktop file"

harness_sign_in
wait_for 100 grep -q "TamvoCapture I auth callback url=tamvo://auth/callback?state=" "$log" ||
  fail "the callback did not reach the app"
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "the sign-in did not finish"
harness_quit_app
echo "PASS: xdg-open handed the tamvo: callback to the app, which finished the sign-in"
