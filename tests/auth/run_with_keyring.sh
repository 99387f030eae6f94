#!/bin/sh
# Starts the keyring test (with the arguments that follow it) inside a private D-Bus session with
# an unlocked, throw-away gnome-keyring whose home, runtime and data folders are its own, so that
# it never meets the user's keyring or another run's. The daemon claims its bus name some time
# after it returns: the test starts once the name is there (or after 20 s, when the test reports
# that the keyring did not come up).
set -eu
test_binary="$1"
shift
world="$(mktemp -d)"
trap 'rm -rf "$world"' EXIT
mkdir -p "$world/home" && mkdir -m 700 "$world/run"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u AT_SPI_BUS_ADDRESS HOME="$world/home" XDG_RUNTIME_DIR="$world/run" XDG_DATA_HOME="$world/data" \
  XDG_CONFIG_HOME="$world/config" XDG_CACHE_HOME="$world/cache" \
  dbus-run-session -- sh -c '
  printf "%s" "tamvo-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || break
    sleep 0.1
  done
  TAMVO_REQUIRE_SECRET_SERVICE=1 TAMVO_TEST_OWN_SESSION=1 exec "$0" "$@"
' "$test_binary" "$@" || status=$?
exit "$status"
