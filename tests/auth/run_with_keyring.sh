#!/bin/sh
# Starts the keyring test inside a private D-Bus session with an unlocked, throw-away gnome-keyring.
set -eu
test_binary="$1"
exec dbus-run-session -- sh -c '
  printf "%s" "tamvo-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  TAMVO_REQUIRE_SECRET_SERVICE=1 exec "$0"
' "$test_binary"
