#pragma once

#include "os/event_tap.h"
#include "os/fake/fake_event_tap.h"

#include <chrono>

namespace keltrig::test {

inline tamvo::os::InputEvent keyEvent(tamvo::os::InputEventType type, quint16 keyCode, quint64 flags = 0,
                                      bool repeat = false) {
    tamvo::os::InputEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = flags;
    event.isRepeat = repeat;
    return event;
}

inline void keyDown(tamvo::os::FakeEventTap& tap, quint16 keyCode, quint64 flags = 0, bool repeat = false) {
    tap.inject(keyEvent(tamvo::os::InputEventType::keyDown, keyCode, flags, repeat));
}

inline void keyUp(tamvo::os::FakeEventTap& tap, quint16 keyCode, quint64 flags = 0) {
    tap.inject(keyEvent(tamvo::os::InputEventType::keyUp, keyCode, flags));
}

// Presses and releases one modifier key (either side) with nothing else held.
inline void tapModifier(tamvo::os::FakeEventTap& tap, quint16 keyCode, quint64 flag) {
    tap.inject(keyEvent(tamvo::os::InputEventType::flagsChanged, keyCode, flag));
    tap.inject(keyEvent(tamvo::os::InputEventType::flagsChanged, keyCode, 0));
}

inline std::chrono::milliseconds ms(int value) { return std::chrono::milliseconds(value); }

}  // namespace keltrig::test
