#!/usr/bin/env bash
# The tray menu as a status area that draws an item's menu itself (StatusNotifierItem, as the
# panels of most desktops are) sees it. Such a panel reads the menu when the icon registers and
# again only when the menu announces a new layout; the rows it shows at a right-click are the
# ones it read last. Signed out, it must read the signed-out rows; after the sign-in changes
# them, it must read the signed-in ones, without the icon being registered anew.
#
#   sni_tray.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> <tamvo-sni-host>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
sni_host="$3"
note_title="Panel errand $$"

harness_start_desktop
harness_start_backend
harness_seed_account "$note_title"
harness_point_app_at_backend

"$sni_host" >"$work/sni.log" 2>&1 &
pids+=($!)
wait_for 100 grep -q "^watching" "$work/sni.log" || { cat "$work/sni.log"; fail "the status area did not start"; }
harness_report_more() { echo "--- status area"; cat "$work/sni.log"; }

# last_rows_hold <text>: the rows the panel read last hold <text>.
last_rows_hold() { grep "^rows: " "$work/sni.log" | tail -1 | grep -qF "$1"; }

harness_launch_app
wait_for 300 last_rows_hold "Sign in to Tamvo Assistant…" || fail "the panel never read the signed-out rows"
echo "signed out, the panel read: $(grep '^rows: ' "$work/sni.log" | tail -1)"

harness_sign_in
wait_for 600 "$probe" find TamvoAssistant "$note_title" || fail "the sign-in did not finish"
wait_for 200 last_rows_hold "Dictate" || fail "the panel still shows the rows it read before the sign-in"
last_rows_hold "Sign in to Tamvo Assistant…" && fail "the panel shows the sign-in row after the sign-in"
echo "signed in, the panel read: $(grep '^rows: ' "$work/sni.log" | tail -1)"
[ "$(grep -c '^no menu' "$work/sni.log")" -eq 0 ] || fail "the icon registered without a menu"

harness_quit_app
echo "a status area that draws the menu itself shows the current rows"
