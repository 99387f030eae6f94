#!/usr/bin/env bash
# An update from the app's own start-up to its confirmation: the app is installed as a folder of
# version 1.4.0 and trusts a release key configured as a setting; the local backend serves a feed
# signed with that key that offers 1.5.0, a folder holding the real app. The app finds the release
# at launch, downloads and stages it, shows it on the sign-in screen and in the Updates pane, and
# when the user presses "Restart & install" there the folder is swapped and the new version starts
# from the installed folder. That start confirms the install: the kept old folder and the stage go,
# and the Updates pane says the app is up to date.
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
cp "$bin/TamvoAssistant" "$release/"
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

# The installed app: a folder of version 1.4.0 with the program, the UI module and the assets.
app="$work/opt/Tamvo Assistant"
mkdir -p "$app"
cp "$bin/TamvoAssistant" "$app/"
for entry in "$bin"/*; do
  case "$(basename "$entry")" in TamvoAssistant) ;; *.so | *.so.* ) ln -s "$entry" "$app/" ;; *) [ -d "$entry" ] && ln -s "$entry" "$app/" ;; esac
done
printf '%s\n' "$old_version" >"$app/VERSION"

# The app talks to the backend and trusts the release key; both are settings.
harness_point_app_at_backend
printf '{"format": 1, "values": {"tamvo.apiBaseURL": "%s", "tamvo.updateBaseURL": "%s", "tamvo.trustedReleasePublicKeys": {"map": {"release-1": "%s"}}}}\n' \
  "$api" "$feed" "$key" >"$XDG_CONFIG_HOME/TamvoAssistant/user-defaults.json"

"$app/TamvoAssistant" >"$app_out" 2>&1 &
app_pid=$!

# Found at launch: the sign-in screen offers it, and it is downloaded and staged behind it.
wait_for 300 "$probe" find TamvoAssistant "Update available" || fail "the sign-in screen did not offer the update"
wait_for 300 "$probe" find TamvoAssistant "Tamvo Assistant 1.5.0 is ready. You can update now or later." ||
  fail "the banner did not name the new version"
grep -q "updater.*create.*channel=stable" "$log" || fail "the updater did not start"
harness_sign_in

wait_for 600 "$probe" find TamvoAssistant "Update notes $$" || fail "the desk did not open"
"$probe" press TamvoAssistant "Settings" || fail "could not open the settings"
wait_for 100 "$probe" showing TamvoAssistant "Updates" || fail "the settings did not open"
"$probe" press TamvoAssistant "Updates" || fail "could not open the Updates pane"
wait_for 300 "$probe" showing TamvoAssistant "Ready to install" || fail "the Updates pane did not show the staged update"
# The updater's channel, package and phase wait behind Details.
"$probe" showing TamvoAssistant "Phase: available" && fail "the pane showed the phase without Details"
"$probe" press TamvoAssistant "Details" || fail "could not open the pane's Details"
wait_for 100 "$probe" showing TamvoAssistant "Phase: available" || fail "the pane's Details did not show the phase"
if [ -n "$shot" ]; then
  # The assistant panel has the desk's title; the desk is the one at least 960 wide.
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "$shot" && echo "screenshot: $shot"
fi

# The user confirms: the folder is swapped, the new version starts from it, and the old app quits.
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
journal="$(ls "$XDG_DATA_HOME"/TamvoAssistant/install-journals/install-*.json)"
grep -q '"state":3' "$journal" || fail "the install journal does not record a completed install: $(cat "$journal")"
stages="$(find "$XDG_RUNTIME_DIR" -maxdepth 3 -name 'mirevo_stage_*' 2>/dev/null | wc -l)"
[ "$stages" -eq 0 ] || fail "the installed stage was left in the temporary folder"
updater_log="$XDG_STATE_HOME/TamvoAssistant/updater.log"
wait_for 300 grep -q "Recovered install stage cleanup succeeded." "$updater_log" ||
  fail "the new version did not settle the install: $(cat "$updater_log" 2>/dev/null)"
if grep -q "did not complete\|did not confirm\|Could not verify" "$updater_log"; then
  fail "the new version did not confirm the install: $(cat "$updater_log")"
fi

# The Updates pane of the new version: up to date, nothing failed.
wait_for 600 "$probe" find TamvoAssistant "Update notes $$" || fail "the relaunched desk did not open"
"$probe" press TamvoAssistant "Settings" || fail "could not open the settings after the relaunch"
wait_for 100 "$probe" showing TamvoAssistant "Updates" || fail "the settings did not open after the relaunch"
"$probe" press TamvoAssistant "Updates" || fail "could not open the Updates pane after the relaunch"
wait_for 300 "$probe" showing TamvoAssistant "Tamvo Assistant is up to date" ||
  fail "the Updates pane of the new version is not up to date"
"$probe" find TamvoAssistant "Update failed" && fail "the new version reports a failed update"
if [ -n "$shot" ]; then
  after="${shot%.png}-relaunched.png"
  desk="$(harness_desk_window)"
  [ -n "$desk" ] && harness_screenshot "$desk" "$after" && echo "screenshot: $after"
fi
kill -TERM "$app_pid"
harness_ended_within $(( 100 * slow )) "$app_pid" || fail "the new version did not quit"
app_pid=""
echo "update ($mode) from start-up, pane, install and confirmation ok"
