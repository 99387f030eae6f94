#!/usr/bin/env bash
# Memory export: a signed-in user opens Settings, Memory and presses "Export JSON"; the backend's
# export lands as tamvo-memory.json in the documents folder, and the folder is shown.
#
#   memory_export.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe>
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
harness_start_desktop
harness_start_backend
harness_seed_account "Memory errand $$"
curl -sf -o /dev/null -X PUT -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"content":{"sketch":"Writes release notes","conditions":["Mornings only"]}}' "$api/me/memory/profile" ||
  fail "seeding the memory profile failed"
harness_point_app_at_backend
harness_launch_app
harness_sign_in
wait_for 300 "$probe" find TamvoAssistant "Memory errand $$" || fail "the desk did not open"

documents="$HOME/Documents"
export_file="$documents/tamvo-memory.json"
rm -f "$export_file"
"$probe" press TamvoAssistant "Settings" || fail "could not open the settings"
wait_for 100 "$probe" showing TamvoAssistant "Memory" || fail "the settings did not open"
"$probe" press TamvoAssistant "Memory" || fail "could not open the Memory pane"
wait_for 100 "$probe" showing TamvoAssistant "Export JSON" || fail "the Memory pane did not show"
wait_for 100 "$probe" find TamvoAssistant "Writes release notes" || fail "the pane did not load the profile"
before="$(harness_opened_count)"
"$probe" press TamvoAssistant "Export JSON" || fail "could not press Export JSON"
wait_for 100 "$probe" showing TamvoAssistant "Download started" || fail "the export did not report"
[ -f "$export_file" ] || fail "no export file in the documents folder"
grep -q "Writes release notes" "$export_file" || fail "the export does not hold the profile"
grep -q '^  "' "$export_file" || fail "the export is not indented by two spaces"
wait_for 50 harness_opened_more "$before" || fail "the documents folder was not shown"
tail -1 "$work/opened" | grep -q "Documents" || fail "unexpected address shown: $(tail -1 "$work/opened")"
harness_quit_app
echo "the memory export was written to $export_file"
