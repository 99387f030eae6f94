#!/usr/bin/env bash
# A new user's first run as a screen reader and the eye meet it, on a display without a
# compositing manager (Xvfb alone). Signed out, the accessibility tree holds only what the
# sign-in page shows: no "Sign out", no update banner, no recording controls of the hidden
# panels, and every control has a name a screen reader can speak. Signed in without a
# notification server, the permissions step says what is missing and how to get it, and goes on
# once the server runs; the setup steps reach the onboarding conversation, which must not be
# drawn black where the window would be see-through: without a compositor nothing blends it.
#
#   first_run.sh <folder with TamvoAssistant and tamvo-backend> <tamvo-atspi-probe> [screenshot folder]
set -euo pipefail
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
harness_enter_session "$@"

harness_init "$1" "$2"
shots="${3:-$PWD/e2e-first-run}"
mkdir -p "$shots"
first_question="What kind of work do you do most days?"

harness_start_desktop
harness_start_backend
harness_point_app_at_backend

# The desk: the app's managed top-level window at least 960 wide.
desk_window() {
  { xwininfo -root -tree 2>/dev/null || true; } |
    awk '/"Tamvo Assistant": \("TamvoAssistant"/ {split($(NF-1), size, "x"); if (size[1] + 0 >= 960) {print $1; exit}}'
}

# unnamed_controls <dump>: the controls of the dump whose name has no letter or digit.
unnamed_controls() {
  sed -n 's/^ *\[\(push button\|toggle button\|check box\|radio button\|combo box\|slider\|spin button\|link\)\] \{0,1\}//p' "$1" |
    sed 's/ | .*//' | grep -v '[[:alnum:]]' || true
}

# check_tree <what> <dump>: no control without a speakable name.
check_names() {
  local unnamed
  unnamed="$(unnamed_controls "$2")"
  if [ -n "$unnamed" ] || grep -qE '^ *\[(push button|toggle button|check box|radio button|link)\] *$' "$2"; then
    cat "$2"; fail "$1: a control has no name a screen reader can speak"
  fi
}

# black_share <png>: the share of pure black pixels, as a fraction.
black_share() {
  /usr/bin/convert "$1" -fill white +opaque black -fill black -opaque black -colorspace Gray -format '%[fx:1-mean]' info:
}

harness_launch_app
wait_for 300 "$probe" find TamvoAssistant "Sign in with Browser" || fail "the sign-in card did not appear"
# The page is read once the desk's drawing holds still: it has laid out what it shows.
desk=""
desk_listed() { desk="$(desk_window)"; [ -n "$desk" ]; }
wait_for 100 desk_listed || fail "no desk window"
harness_settled_shot "$desk" "$shots/sign-in.png" && echo "screenshot: $shots/sign-in.png"
"$probe" dump TamvoAssistant >"$work/sign-in.tree" || fail "could not read the accessibility tree"
for hidden in "Sign out" "Update available" "Download" "Later" "Done speaking" "Finish" "Cancel" "Record"; do
  if grep -q -- "] $hidden\b\|| $hidden\b" "$work/sign-in.tree"; then
    cat "$work/sign-in.tree"; fail "the sign-in page exposes a control it does not show: $hidden"
  fi
done
check_names "the sign-in page" "$work/sign-in.tree"
echo "the sign-in page's tree holds $(wc -l <"$work/sign-in.tree") elements, each control named"

# Without a notification server, the permissions step stays, says what is missing and what gets
# it, and offers no request that could not succeed; it goes on by itself once a server runs.
for i in "${!pids[@]}"; do
  if [ "$(cat "/proc/${pids[$i]}/comm" 2>/dev/null)" = dunst ]; then kill "${pids[$i]}"; unset "pids[$i]"; fi
done
wait_for 100 bash -c '! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q "boolean true"' ||
  fail "the notification server did not stop"

# A new account: the setup steps end in the onboarding conversation.
harness_sign_in
wait_for 600 "$probe" showing TamvoAssistant "Start a notification service" ||
  fail "the permissions step does not say how to get notifications"
"$probe" showing TamvoAssistant "X11 session: found." || fail "the permissions step does not report the X11 session"
"$probe" showing TamvoAssistant "Accessibility bus:" || fail "the permissions step does not report the accessibility bus"
"$probe" find TamvoAssistant "Allow Notifications" && fail "the permissions step offers a request that cannot succeed"
# The check reads its own copy: another run of this walk may write the same screenshot.
harness_settled_shot "$desk" "$work/permissions.png" && cp "$work/permissions.png" "$shots/permissions.png" && echo "screenshot: $shots/permissions.png"
"$probe" dump TamvoAssistant >"$work/permissions.tree" || fail "could not read the accessibility tree"
check_names "the permissions step" "$work/permissions.tree"
share="$(black_share "$work/permissions.png")"
awk -v s="$share" 'BEGIN {exit !(s < 0.02)}' || fail "the permissions step is drawn black (share $share)"
dunst >"$work/dunst.log" 2>&1 &
pids+=($!)
wait_for 600 "$probe" showing TamvoAssistant "$first_question" || fail "the onboarding conversation did not appear"
# The check reads its own copy: another run of this walk may write the same screenshot.
harness_settled_shot "$desk" "$work/onboarding.png" && cp "$work/onboarding.png" "$shots/onboarding.png" && echo "screenshot: $shots/onboarding.png"
"$probe" dump TamvoAssistant >"$work/onboarding.tree" || fail "could not read the accessibility tree"
check_names "the onboarding conversation" "$work/onboarding.tree"
share="$(black_share "$work/onboarding.png")"
echo "black share of the onboarding screenshot: $share"
awk -v s="$share" 'BEGIN {exit !(s < 0.02)}' || fail "the onboarding conversation is drawn black (share $share)"

harness_quit_app
echo "the first run reads and shows right: hidden controls left out, every control named, nothing black"
