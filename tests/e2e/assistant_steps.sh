# shellcheck shell=bash
# Sourced after harness.sh by the walks that type requests to the assistant: the composer, opened
# from the dock, takes a request and sends it.

# composer_has_keyboard: the composer's field has the keyboard focus (which the accessibility bus
# reports only while its window is the active one).
composer_has_keyboard() {
  local focus
  focus="$(harness_focused)"
  [[ "$focus" == "[text]"* || "$focus" == "[entry]"* || "$focus" == "[paragraph]"* ]]
}

# type_request <text>: the composer, opened from the dock, takes <text> and sends it.
type_request() {
  wait_for 100 "$probe" showing TamvoAssistant "Type to Tamvo" || fail "the dock offers no typing"
  "$probe" press TamvoAssistant "Type to Tamvo" || fail "could not press Type to Tamvo"
  wait_for 100 "$probe" showing TamvoAssistant "Close typing input" || fail "the composer did not open"
  wait_for 100 composer_has_keyboard || fail "the composer's field does not have the keyboard (the focus is on: $(harness_focused))"
  xdotool type --delay 20 "$1"
  wait_for 100 "$probe" showing TamvoAssistant "Send message" || fail "the composer took no draft"
  "$probe" press TamvoAssistant "Send message" || fail "could not press Send message"
}
