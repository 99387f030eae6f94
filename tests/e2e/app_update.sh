#!/usr/bin/env bash
# An update from the app's own start-up to its confirmation: the app is installed as a folder of
# version 1.4.0 and trusts a release key configured as a setting; the local backend serves a feed
# signed with that key that offers 1.5.0, a folder holding the real app. The app finds the release
# at launch, downloads and stages it and shows it on the sign-in screen. An index dated in the
# future is refused by the signing tool, and by the app, whose desk card and Updates pane then say
# in words what failed. Back on the genuine feed, the user presses "Restart & install" in the pane,
# and the app is killed between the swap's two renames: started again through its desktop entry,
# the old version runs from the installed folder, uses the release it staged before, and installs
# it this time; the new version starts from the installed folder with the desk in front. That start
# confirms the install: the kept old folder and the stage go, and the Updates pane says the app is
# up to date.
#
#   app_update.sh <folder with TamvoAssistant, tamvo-backend and tamvo-sign-release> <tamvo-atspi-probe> [screenshot.png] [build|plain]
#
# "build" (the default) numbers the release 1.5.0 build 58 everywhere ("1.5.0+58" in the folder's
# VERSION); "plain" writes no build number anywhere.
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
shot="${3:-}"
mode="${4:-build}"
python=/usr/bin/python3
case "$mode" in
  build) old_version="1.4.0+57" new_version="1.5.0+58" build_field='"buildNumber": 58,' ;;
  plain) old_version="1.4.0" new_version="1.5.0" build_field="" ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac

harness_start_desktop
# A tray holds the app's presence, as on most desktops: a start of a signed-in app shows no desk
# unless something asks for it.
harness_start_tray

# The backend, serving the feed folder too.
mkdir -p "$work/feed"
"$bin/tamvo-backend" --port 0 --data "$work/backend" --feed "$work/feed" >"$work/backend.log" 2>&1 &
pids+=($!)
wait_for 100 grep -q "listening on" "$work/backend.log" || fail "the backend did not start"
api="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/backend.log" | head -1)"
[ -n "$api" ] || fail "no backend address"
feed="${api%/api/v1}/feed/"
harness_seed_account "Update notes $$"

# The release key and the signed feed offering 1.5.0: a folder with the real app (its libraries
# copied without their debugging sections) that reports itself as the new version.
key="$("$bin/tamvo-sign-release" keygen --out "$work/release-key.pem")" || fail "no release key"
release="$work/release/Tamvo Assistant"
mkdir -p "$release"
cp "$bin/TamvoAssistant" "$bin/tamvo-launch" "$release/"
for entry in "$bin"/*; do
  case "$(basename "$entry")" in
    *.so | *.so.*) strip --strip-debug -o "$release/$(basename "$entry")" "$entry" 2>/dev/null || cp "$entry" "$release/" ;;
    *) [ -d "$entry" ] && cp -rL "$entry" "$release/" ;;
  esac
done
printf '%s\n' "$new_version" >"$release/VERSION"
"$python" - "$work/release" "$work/feed/tamvo-linux-1.5.0.zip" <<'PY' || fail "could not pack the release"
import os, stat, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        relative = os.path.relpath(folder, root)
        if relative != ".":
            info = zipfile.ZipInfo(relative + "/")
            info.external_attr = (0o040755 << 16) | 0x10
            z.writestr(info, b"")
        for name in sorted(files):
            path = os.path.join(folder, name)
            info = zipfile.ZipInfo(os.path.join(relative, name))
            info.external_attr = (stat.S_IFREG | (os.stat(path).st_mode & 0o755)) << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read())
PY
sha="$(sha256sum "$work/feed/tamvo-linux-1.5.0.zip" | cut -c1-64)"
length="$(stat -c %s "$work/feed/tamvo-linux-1.5.0.zip")"
cat >"$work/descriptor.json" <<JSON
{"schemaVersion": 3, "packageId": "com.tamvolabs.tamvo", "appName": "Tamvo Assistant", "version": "1.5.0",
 $build_field "platform": "linux", "channel": "stable",
 "artifact": {"kind": "zip", "url": "${feed}tamvo-linux-1.5.0.zip", "sha256": "$sha", "length": $length},
 "install": {"strategy": "wholeBundleReplace"}, "generatedAt": "2026-12-01T10:00:00Z"}
JSON
cat >"$work/index.json" <<JSON
{"schemaVersion": 3, "appName": "Tamvo Assistant",
 "items": [{"version": "1.5.0", $build_field "platform": "linux", "channel": "stable",
            "release": "${feed}release-1.5.0.json"}]}
JSON
"$bin/tamvo-sign-release" sign --key "$work/release-key.pem" --key-id release-1 --kind descriptor \
  -o "$work/feed/release-1.5.0.json" "$work/descriptor.json" || fail "could not sign the descriptor"
# Signed with the tool's defaults: the time of signing and an expiry 30 days on.
"$bin/tamvo-sign-release" sign --key "$work/release-key.pem" --key-id release-1 --kind index \
  -o "$work/feed/app-archive.json" "$work/index.json" || fail "could not sign the index"
grep -q '"expiresAt"' "$work/feed/app-archive.json" || fail "the index was signed without an expiry"
cp "$work/feed/app-archive.json" "$work/genuine-index.json"

# An index dated in the future would lock out every client that accepted it: the tool refuses to
# sign one, even with an expiry before that date...
sed 's/^{/{"generatedAt": "2030-01-01T00:00:00Z", "expiresAt": "2029-01-01T00:00:00Z",/' "$work/index.json" >"$work/future.json"
if "$bin/tamvo-sign-release" sign --key "$work/release-key.pem" --key-id release-1 --kind index \
  -o "$work/refused-index.json" "$work/future.json" 2>"$work/sign-refused.log"; then
  fail "the signing tool signed an index dated in the future"
fi
grep -q "generatedAt 2030-01-01T00:00:00.000Z is in the future" "$work/sign-refused.log" ||
  fail "the signing tool did not say why it refused: $(cat "$work/sign-refused.log")"
[ ! -e "$work/refused-index.json" ] || fail "the refused index was written"
# ...so the walk signs one on a clock set ahead, as a publisher's wrong clock would. The clock is
# preloaded, ahead of the sanitizer's runtime in an instrumented build: that order is expected here.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  faketime '2030-01-01 00:00:00' "$bin/tamvo-sign-release" sign --key "$work/release-key.pem" --key-id release-1 \
  --kind index -o "$work/future-index.json" "$work/index.json" || fail "could not sign the future-dated index"
grep -q '"generatedAt": "2030-01-01T' "$work/future-index.json" || fail "the future-dated index has another date"

# The installed app: a folder of version 1.4.0 with the program, the UI module and the assets.
app="$work/opt/Tamvo Assistant"
mkdir -p "$app"
cp "$bin/TamvoAssistant" "$app/"
cp "$bin/tamvo-launch" "$app/"
for entry in "$bin"/*; do
  case "$(basename "$entry")" in TamvoAssistant | tamvo-launch) ;; *.so | *.so.* ) ln -s "$entry" "$app/" ;; *) [ -d "$entry" ] && ln -s "$entry" "$app/" ;; esac
done
printf '%s\n' "$old_version" >"$app/VERSION"

# The app talks to the backend and trusts the release key; both are settings.
harness_point_app_at_backend
printf '{"format": 1, "values": {"tamvo.apiBaseURL": "%s", "tamvo.updateBaseURL": "%s", "tamvo.trustedReleasePublicKeys": {"map": {"release-1": "%s"}}}}\n' \
  "$api" "$feed" "$key" >"$XDG_CONFIG_HOME/TamvoAssistant/user-defaults.json"

# The swap of this run stops between its two renames, where the walk kills the app.
paused="$work/swap-paused"
TAMVO_TEST_SWAP_PAUSE_FILE="$paused" "$app/TamvoAssistant" >"$app_out" 2>&1 &
app_pid=$!

# Found at launch: the sign-in screen offers it, and it is downloaded and staged behind it.
wait_for 300 "$probe" find TamvoAssistant "Update available" || fail "the sign-in screen did not offer the update"
wait_for 300 "$probe" find TamvoAssistant "Tamvo Assistant 1.5.0 is ready. You can update now or later." ||
  fail "the banner did not name the new version"
grep -q "updater.*create.*channel=stable" "$log" || fail "the updater did not start"
harness_sign_in

wait_for 600 "$probe" find TamvoAssistant "Update notes $$" || fail "the desk did not open"
open_updates_pane() {
  "$probe" press TamvoAssistant "Settings" || fail "could not open the settings"
  wait_for 100 "$probe" showing TamvoAssistant "Updates" || fail "the settings did not open"
  "$probe" press TamvoAssistant "Updates" || fail "could not open the Updates pane"
}
open_updates_pane
wait_for 300 "$probe" showing TamvoAssistant "Ready to install" || fail "the Updates pane did not show the staged update"
"$probe" find TamvoAssistant "Installed version: $old_version" || fail "the pane does not show the installed version"
"$probe" find TamvoAssistant "Offered version: $new_version" || fail "the pane does not show the offered version"
# The updater's channel, package and phase wait behind Details, the phase in the headline's words.
"$probe" showing TamvoAssistant "Phase: " && fail "the pane showed the phase without Details"
"$probe" press TamvoAssistant "Details" || fail "could not open the pane's Details"
wait_for 100 "$probe" showing TamvoAssistant "Phase: ready to install" || fail "the pane's Details do not show the phase in the headline's words"
"$probe" find TamvoAssistant "Phase: available" && fail "the pane says \"Phase: available\" beside \"Ready to install\""
if [ -n "$shot" ]; then
  # The assistant panel has the desk's title; the desk is the one at least 960 wide.
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "$shot" && echo "screenshot: $shot"
fi
stages_folder="$XDG_CACHE_HOME/TamvoAssistant/updates"
staged_name="$(ls "$stages_folder" | grep '^mirevo_stage_')" || fail "the release was not staged in the cache folder"
stages="$(find "$XDG_RUNTIME_DIR" -maxdepth 3 -name 'mirevo_stage_*' 2>/dev/null | wc -l)"
[ "$stages" -eq 0 ] || fail "the release was staged in the runtime folder"

# The feed now serves an index dated in the future: the app refuses it, and its card and pane say
# in words what happened and what the user can do; the details stay in the report and the log.
cp "$work/future-index.json" "$work/feed/app-archive.json"
"$probe" press TamvoAssistant "Check for updates" || fail "could not press Check for updates"
words="The update could not be verified and was not installed. Your current version is unchanged."
wait_for 300 "$probe" showing TamvoAssistant "$words" || fail "the pane did not say in words what failed"
"$probe" showing TamvoAssistant "Update failed" || fail "the headline does not say the update failed"
"$probe" showing TamvoAssistant "Check failed." || fail "the status line does not say the check failed"
"$probe" find TamvoAssistant "Phase: failed" || fail "the pane's phase does not agree with its headline"
for detail in "Exception" "Bad state" "Update Problem Report" "Package version" "app-archive.json" "3.2.0"; do
  "$probe" showing TamvoAssistant "$detail" && fail "the surfaces show the error's details: $detail"
done
updater_log="$XDG_STATE_HOME/TamvoAssistant/updater.log"
grep -q "an index dated in the future is refused" "$updater_log" ||
  fail "the updater log does not say why the index was refused: $(cat "$updater_log")"
if [ -n "$shot" ]; then
  failed_shot="${shot%.png}-failed.png"
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "$failed_shot" && echo "screenshot: $failed_shot"
fi

# Back on the genuine feed (the future date was never taken as the newest seen), the release
# downloads again from the stage it left: the same stage, nothing fetched anew.
cp "$work/genuine-index.json" "$work/feed/app-archive.json"
"$probe" press TamvoAssistant "Check for updates" || fail "could not press Check for updates again"
wait_for 300 "$probe" showing TamvoAssistant "Update 1.5.0 available." || fail "the genuine index was refused after the future one"
"$probe" press TamvoAssistant "Download" || fail "could not press Download"
wait_for 300 "$probe" showing TamvoAssistant "Ready to install" || fail "the release was not staged again"
[ "$(ls "$stages_folder" | grep '^mirevo_stage_')" = "$staged_name" ] || fail "the staged release was not used again"

# The user confirms; the swap stops between its renames (the test's hook), where the app dies.
"$probe" press TamvoAssistant "Restart & install" || fail "could not press Restart & install"
wait_for 600 test -e "$paused" || fail "the swap did not reach its second rename"
[ ! -e "$app" ] || fail "the app folder is still in place between the renames"
ls "$work/opt" | grep -q '^Tamvo Assistant.previous-' || fail "the old folder was not kept aside"
kill -KILL "$app_pid"
harness_ended_within $(( 100 * slow )) "$app_pid" || fail "the app did not die"
wait "$app_pid" || true
app_pid=""
# A copy another killed install left half made, beside the folder.
mkdir -p "$app.incoming-1b4e28ba-2fa1-41d2-883f-0016d3cca427/lib"

# The desktop entry starts the app through the launcher, outside the folder being swapped.
entry="$XDG_DATA_HOME/applications/com.tamvolabs.tamvo.desktop"
mapfile -d '' -t command < <("$python" - "$entry" <<'PY'
import shlex, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        value = line[len("Exec="):].rstrip("\n")
        # The file's own escapes first, then the quoting of the command line; field codes go.
        value = value.replace("\\\\", "\\")
        words = [w for w in shlex.split(value) if not (len(w) == 2 and w.startswith("%"))]
        sys.stdout.write("\0".join(w.replace("%%", "%") for w in words) + "\0")
        break
PY
)
[ "${#command[@]}" -ge 2 ] || fail "the desktop entry names no launcher: $(cat "$entry")"
[ "${command[0]}" = "$XDG_DATA_HOME/TamvoAssistant/tamvo-launch" ] || fail "the desktop entry starts ${command[0]}"
[ "${command[1]}" = "$app/TamvoAssistant" ] || fail "the launcher is not handed the installed app: ${command[1]}"
"${command[@]}" >"$app_out" 2>&1 &
app_pid=$!
runs_installed() { [ "$(readlink "/proc/$app_pid/exe" 2>/dev/null)" = "$app/TamvoAssistant" ]; }
wait_for 300 runs_installed || fail "the app did not start from the installed folder after the kill"
[ "$(cat "$app/VERSION")" = "$old_version" ] || fail "the folder after the kill holds $(cat "$app/VERSION")"
[ "$(ls "$work/opt")" = "Tamvo Assistant" ] || fail "the kill left folders beside the app: $(ls "$work/opt")"
grep -q '"state":6' "$XDG_DATA_HOME"/TamvoAssistant/install-journals/install-*.json ||
  fail "the journal does not record the swap undone"
wait_for 300 grep -q "Native helper did not confirm a completed install." "$updater_log" ||
  fail "the old version did not learn that the install was undone"

# Signed in and with a tray, the restarted app shows no desk: the user opens it as from the menu,
# again while a start ignores the reopen requests of its first moments.
reopen_desk() {
  "${command[@]}" >>"$work/reopen.log" 2>&1 || return 1
  wait_for 20 harness_desk_shown
}
wait_for 300 reopen_desk || fail "the desk did not open after the kill: $(cat "$work/reopen.log")"
wait_for 600 "$probe" find TamvoAssistant "Update notes $$" || fail "the desk did not open after the kill"
open_updates_pane
wait_for 300 "$probe" showing TamvoAssistant "Ready to install" || fail "the restarted app did not stage the release again"
[ "$(ls "$stages_folder" | grep '^mirevo_stage_')" = "$staged_name" ] || fail "the restart staged the release anew"

# This time the swap goes through, and the new version starts from the installed folder.
"$probe" press TamvoAssistant "Restart & install" || fail "could not press Restart & install"
harness_ended_within $(( 300 * slow )) "$app_pid" || fail "the old app did not quit after the install"
wait "$app_pid" || true
app_pid=""
[ "$(cat "$app/VERSION")" = "$new_version" ] || fail "the installed folder is not the new version"
cmp -s "$app/TamvoAssistant" "$release/TamvoAssistant" || fail "the installed folder does not hold the released program"

# relaunched_pid: the app that runs from the installed folder in this session (the installer
# started it, so it is no child of this script).
relaunched() {
  local pid
  harness_marked
  for pid in "${marked[@]}"; do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$app/TamvoAssistant" ] && relaunched_pid="$pid" && return 0
  done
  return 1
}
wait_for 300 relaunched || fail "the new version did not start from the installed folder"
relaunched
app_pid="$relaunched_pid"

# Its start confirms the install: the kept old folder, the stage and the pending-install marker go.
kept_folder_gone() { ! ls "$work/opt" | grep -q "^Tamvo Assistant.previous-"; }
wait_for 300 kept_folder_gone || fail "the old folder was kept after the new version confirmed the install"
marker="$XDG_DATA_HOME/TamvoAssistant/mirevo/pending-install-stable.json"
wait_for 300 test ! -e "$marker" || fail "the pending install was not settled"
grep -q '"state":3' "$XDG_DATA_HOME"/TamvoAssistant/install-journals/install-*.json ||
  fail "no install journal records a completed install: $(cat "$XDG_DATA_HOME"/TamvoAssistant/install-journals/install-*.json)"
stages_gone() { ! ls "$stages_folder" | grep -q '^mirevo_stage_'; }
wait_for 300 stages_gone || fail "the installed stage was left in the staging folder"
settled() { tail -n +"$1" "$updater_log" | grep -q "Recovered install stage cleanup succeeded."; }
before_relaunch="$(grep -n "Native helper did not confirm" "$updater_log" | tail -1 | cut -d: -f1)"
wait_for 300 settled "$before_relaunch" || fail "the new version did not settle the install: $(cat "$updater_log" 2>/dev/null)"
if tail -n +"$(( before_relaunch + 1 ))" "$updater_log" | grep -q "did not complete\|did not confirm\|Could not verify"; then
  fail "the new version did not confirm the install: $(cat "$updater_log")"
fi

# After "Restart & install" the desk comes back, with the new version.
wait_for 600 harness_desk_shown || fail "the desk did not come back after the install"
wait_for 600 "$probe" find TamvoAssistant "Update notes $$" || fail "the relaunched desk did not open"
open_updates_pane
wait_for 300 "$probe" showing TamvoAssistant "Tamvo Assistant is up to date" ||
  fail "the Updates pane of the new version is not up to date"
"$probe" showing TamvoAssistant "Installed version: $new_version" || fail "the pane does not show the new version"
"$probe" find TamvoAssistant "Update failed" && fail "the new version reports a failed update"
if [ -n "$shot" ]; then
  after="${shot%.png}-relaunched.png"
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "$after" && echo "screenshot: $after"
fi
kill -TERM "$app_pid"
harness_ended_within $(( 100 * slow )) "$app_pid" || fail "the new version did not quit"
app_pid=""
echo "update ($mode): refused future index, words of a failure, a kill between the renames, reuse, install and confirmation ok"
