#!/usr/bin/env bash
# Runs the AT-SPI and clipboard integration tests in a world of their own: a private D-Bus
# session (whose accessibility bus starts on demand), private XDG folders and a virtual display.
#
#   atspi_integration.sh <test_atspi_accessibility> [gtest arguments...]
set -euo pipefail
# shellcheck source=../e2e/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/harness.sh"
harness_enter_session "$@"

test_binary="$1"
shift
harness_init "$(dirname "$test_binary")" true
export QT_LOGGING_RULES="*.debug=false"

# -noreset: a server that starts over whenever its last client leaves turns clients away meanwhile.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")" QT_QPA_PLATFORM=xcb
unset AT_SPI_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON

status=0
"$test_binary" "$@" || status=$?
[ "$status" -eq 0 ] || fail "the AT-SPI integration tests failed (status $status)"
