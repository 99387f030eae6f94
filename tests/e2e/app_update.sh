#!/usr/bin/env bash
# An update from the app's own start-up: the app is installed as a folder of version 1.4.0 and
# trusts a release key configured as a setting; the local backend serves a feed signed with that
# key that offers 1.5.0. The app finds the release at launch, downloads and stages it, shows it on
# the sign-in screen and in the Updates pane, and when the user presses "Restart & install" there
# the folder is swapped and the new version runs.
#
#   app_update.sh <folder with TamvoAssistant, tamvo-backend and tamvo-sign-release> <tamvo-atspi-probe> [screenshot.png]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
shot="${3:-}"
python=/usr/bin/python3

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

# The release key and the signed feed offering 1.5.0: a folder whose program reports its version.
key="$("$bin/tamvo-sign-release" keygen --out "$work/release-key.pem")" || fail "no release key"
mkdir -p "$work/release/Tamvo Assistant"
printf '#!/bin/sh\ncat "$(dirname "$0")/VERSION" >"%s/relaunched-version"\n' "$work" >"$work/release/Tamvo Assistant/TamvoAssistant"
printf '1.5.0+58\n' >"$work/release/Tamvo Assistant/VERSION"
"$python" - "$work/release" "$work/feed/tamvo-linux-1.5.0.zip" <<'PY' || fail "could not pack the release"
import os, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("Tamvo Assistant/"), b"")
    for name, mode in (("TamvoAssistant", 0o755), ("VERSION", 0o644)):
        info = zipfile.ZipInfo("Tamvo Assistant/" + name)
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(root, "Tamvo Assistant", name), "rb") as f:
            z.writestr(info, f.read())
PY
sha="$(sha256sum "$work/feed/tamvo-linux-1.5.0.zip" | cut -c1-64)"
length="$(stat -c %s "$work/feed/tamvo-linux-1.5.0.zip")"
cat >"$work/descriptor.json" <<JSON
{"schemaVersion": 3, "packageId": "com.tamvolabs.tamvo", "appName": "Tamvo Assistant", "version": "1.5.0",
 "buildNumber": 58, "platform": "linux", "channel": "stable",
 "artifact": {"kind": "zip", "url": "${feed}tamvo-linux-1.5.0.zip", "sha256": "$sha", "length": $length},
 "install": {"strategy": "wholeBundleReplace"}, "generatedAt": "2026-12-01T10:00:00Z"}
JSON
cat >"$work/index.json" <<JSON
{"schemaVersion": 3, "appName": "Tamvo Assistant",
 "items": [{"version": "1.5.0", "buildNumber": 58, "platform": "linux", "channel": "stable",
            "release": "${feed}release-1.5.0.json"}]}
JSON
"$bin/tamvo-sign-release" sign --key "$work/release-key.pem" --key-id release-1 --kind descriptor \
  -o "$work/feed/release-1.5.0.json" "$work/descriptor.json" || fail "could not sign the descriptor"
"$bin/tamvo-sign-release" sign --key "$work/release-key.pem" --key-id release-1 --kind index \
  -o "$work/feed/app-archive.json" "$work/index.json" || fail "could not sign the index"

# The installed app: a folder of version 1.4.0 with the program, the UI module and the assets.
app="$work/opt/Tamvo Assistant"
mkdir -p "$app"
cp "$bin/TamvoAssistant" "$app/"
for entry in "$bin"/*; do
  case "$(basename "$entry")" in TamvoAssistant) ;; *.so | *.so.* ) ln -s "$entry" "$app/" ;; *) [ -d "$entry" ] && ln -s "$entry" "$app/" ;; esac
done
printf '1.4.0+57\n' >"$app/VERSION"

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
"$probe" find TamvoAssistant "Phase: available" || fail "the pane did not show the phase"
if [ -n "$shot" ]; then
  # The assistant panel has the desk's title; the desk is the one at least 960 wide.
  desk="$({ xwininfo -root -tree 2>/dev/null || true; } |
    awk '/"Tamvo Assistant": \("TamvoAssistant"/ {split($(NF-1), size, "x"); if (size[1] + 0 >= 960) {print $1; exit}}')"
  [ -n "$desk" ] && harness_screenshot "$desk" "$shot" && echo "screenshot: $shot"
fi

# The user confirms: the folder is swapped, the new version runs, and the old app quits.
"$probe" press TamvoAssistant "Restart & install" || fail "could not press Restart & install"
wait_for 300 test -s "$work/relaunched-version" || fail "the new version did not run"
[ "$(cat "$work/relaunched-version")" = "1.5.0+58" ] || fail "the relaunched app reports $(cat "$work/relaunched-version")"
harness_ended_within $(( 200 * slow )) "$app_pid" || fail "the old app did not quit after the install"
wait "$app_pid" || true
app_pid=""
[ "$(cat "$app/VERSION")" = "1.5.0+58" ] || fail "the installed folder is not the new version"
# The old folder is kept beside it until the new version confirms the install.
ls "$work/opt" | grep -q "^Tamvo Assistant.previous-" || fail "the old folder was not kept for a rollback"
echo "update from start-up, pane and install ok"
