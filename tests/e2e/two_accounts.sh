#!/usr/bin/env bash
# Two accounts on one computer, with the local backend (offering a second account) behind a
# stand-in that fails on cue. Account A types a task while the backend is down: it is kept. A signs
# out and B signs in with the backend up: none of A's kept work is sent, to either account, while B
# works (B's own task goes at once). B signs out and A signs in again: A's task is created once, in
# A's account, and no longer kept.
#
#   two_accounts.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
out="${3:-$PWD/e2e-two-accounts.png}"

harness_start_desktop
harness_start_backend --second-account
harness_seed_account "Allotment notes $$"
a_token="$token"

# A device of B's, for the checks: signed in as the second account, done with onboarding.
verifier="$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"
challenge="$(printf '%s' "$verifier" | sha256sum | cut -c1-64)"
state="$(curl -sf -X POST -H 'Content-Type: application/json' \
  -d "{\"challenge\":\"$challenge\",\"label\":\"B's phone\"}" "$api/desktop-auth/begin" | json_text state)"
curl -sf -o /dev/null -X POST --data "state=$state&decision=approve-second" "$api/desktop-auth/authorize" \
  || fail "the backend offers no second account"
b_token="$(curl -sf -X POST -H 'Content-Type: application/json' \
  -d "{\"state\":\"$state\",\"verifier\":\"$verifier\"}" "$api/desktop-auth/exchange" | json_text token)"
[ -n "$b_token" ] || fail "signing in the second account failed"
curl -sf -o /dev/null -X PUT -H "Authorization: Bearer $b_token" -H 'Content-Type: application/json' \
  -d '{"status":"completed"}' "$api/me/onboarding" || fail "finishing B's onboarding failed"
user_of() { curl -sf -H "Authorization: Bearer $1" "$api/me" | json_text id; }
[ "$(user_of "$a_token")" != "$(user_of "$b_token")" ] || fail "the second account is the first"

harness_start_bad_backend
harness_point_app_at_backend
api="$real_api"
set_mode() { harness_bad_mode "$1"; }

# titled <token> <title>: how many tasks of that account have that title.
titled() {
  curl -sf -H "Authorization: Bearer $1" "$api/workspace/tasks" | { grep -o "\"title\":\"$2\"" || true; } | wc -l
}
sign_out() {
  "$probe" press TamvoAssistant "Settings" || fail "could not open the settings"
  wait_for 100 "$probe" showing TamvoAssistant "You" || fail "the settings did not open"
  "$probe" press TamvoAssistant "You" || fail "could not open the You pane"
  wait_for 300 "$probe" showing TamvoAssistant "Sign out" || fail "the You pane offers no Sign out"
  "$probe" press TamvoAssistant "Sign out" || fail "could not press Sign out"
  # Sign out asks first, with the keyboard on Cancel: the answer is the button after it.
  wait_for 100 "$probe" showing TamvoAssistant "Sign out of Tamvo?" || fail "Sign out did not ask first"
  xdotool key Tab space
  wait_for 300 "$probe" find TamvoAssistant "Sign in with Browser" || fail "signing out did not bring the sign-in card"
}
desk_open() { wait_for 600 "$probe" showing TamvoAssistant "Tasks" || fail "the desk did not open for $1"; }

harness_launch_app
harness_sign_in
desk_open A

# A's task, typed while the backend is down: kept, on disk.
a_task="Net the currants $$"
harness_add_task_while down "$a_task"
kept_words="Cannot reach the server. Your task is kept and sent as soon as the server answers."
wait_for 300 "$probe" where TamvoAssistant "$kept_words" || fail "A's task was not kept"
kept_dir="$XDG_DATA_HOME/TamvoAssistant/kept-work"
kept_on_disk() { grep -qlF "$a_task" "$kept_dir"/*/item.json 2>/dev/null; }
wait_for 100 kept_on_disk || fail "A's task was not kept on disk"

# A signs out while the backend is still down; B signs in with it up.
sign_out
set_mode good
# The stand-in listens again a moment after it is told to: the sign-in must not find it still away.
stand_in_listens() { (exec 3<>"/dev/tcp/127.0.0.1/$(cat "$work/bad-port")") 2>/dev/null; }
wait_for 100 stand_in_listens || fail "the stand-in in front of the backend did not come back"
before="$(harness_opened_count)"
"$probe" press TamvoAssistant "Sign in with Browser" || fail "could not press Sign in with Browser"
wait_for 200 harness_opened_more "$before" || fail "the app did not open the browser"
authorize="$(tail -1 "$work/opened")"
curl -sf "$authorize" | grep -q "Approve as second account" || fail "the authorize page offers no second account"
authorize_state="$(printf '%s' "$authorize" | sed -n 's/.*[?&]state=\([0-9a-f]*\).*/\1/p')"
callback="$(curl -s -o /dev/null -D - -X POST --data "state=$authorize_state&decision=approve-second" \
  "$api/desktop-auth/authorize" | tr -d '\r' | sed -n 's/^[Ll]ocation: //p')"
harness_hand_over "$callback"
desk_open B

# B works with the backend up: B's own task goes at once; A's stays kept, sent to no account.
b_task="Sow the leeks $$"
harness_add_task_while good "$b_task"
b_created() { [ "$(titled "$b_token" "$b_task")" -eq 1 ]; }
wait_for 300 b_created || fail "B's task was not created in B's account"
[ "$(titled "$a_token" "$b_task")" -eq 0 ] || fail "B's task went to A's account"
shot="${out%.png}-as-b.png"
desk="$(harness_desk_window)"
[ -n "$desk" ] && harness_screenshot "$desk" "$shot" && echo "screenshot: $shot"
[ "$(titled "$b_token" "$a_task")" -eq 0 ] || fail "A's kept task was sent while B was signed in, to B's account"
[ "$(titled "$a_token" "$a_task")" -eq 0 ] || fail "A's kept task was sent while B was signed in"
kept_on_disk || fail "A's kept task was given up while B was signed in"
echo "none of A's kept work went while B was signed in"

# A signs in again: the task is created once, in A's account.
sign_out
harness_sign_in
desk_open "A again"
a_created() { [ "$(titled "$a_token" "$a_task")" -ge 1 ]; }
wait_for 600 a_created || fail "A's kept task was not created once A signed in again"
drafts_gone() { ! kept_on_disk; }
wait_for 300 drafts_gone || fail "A's delivered task stayed on disk"
[ "$(titled "$a_token" "$a_task")" -eq 1 ] || fail "A's task was created $(titled "$a_token" "$a_task") times"
[ "$(titled "$b_token" "$a_task")" -eq 0 ] || fail "A's task went to B's account"
desk="$(harness_desk_window)"
[ -n "$desk" ] && harness_screenshot "$desk" "$out" && echo "screenshot: $out"
echo "A's kept task created once when A signed in again"

harness_quit_app
echo "two accounts ok"
