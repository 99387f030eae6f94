#pragma once

#include "key_chord.h"

#include <functional>
#include <memory>
#include <optional>

namespace tamvo::os {
class EventTap;
struct InputEvent;
}  // namespace tamvo::os

namespace keltrig {

// Records one chord from the keyboard for the shortcut settings: a single press, a double-tap
// (also of a lone modifier) or a two-key combo. Esc, the time-out, cancel() or a newer capture
// end it with nothing. At most one capture runs at a time.
class HotkeyCapture {
public:
    using Done = std::function<void(std::optional<KeyChord>)>;

    explicit HotkeyCapture(tamvo::os::EventTap& tap);
    ~HotkeyCapture();
    HotkeyCapture(const HotkeyCapture&) = delete;
    HotkeyCapture& operator=(const HotkeyCapture&) = delete;

    // `done` runs exactly once, on the main thread.
    void once(Done done);
    // Ends the running capture, if any, reporting nothing.
    void cancel();
    // A whole chord pressed while the capture runs whose keys it could not see (a bound shortcut,
    // whose keys its grab took): the capture reports it.
    void offer(const KeyChord& chord);
    bool isRunning() const { return _active != nullptr; }
    // Whether a capture of any plug-in runs now: the keys belong to it, not to the app's gestures.
    static bool anyRunning();

    static constexpr double tapWindow = 0.45;
    static constexpr double timeout = 12.0;
    static constexpr uint32_t escapeKeyCode = 53;

private:
    struct State;
    void eventStep(const std::shared_ptr<State>& state, const tamvo::os::InputEvent& event);
    void tapStep(const std::shared_ptr<State>& state, const KeyChord& chord, bool isKeyDown);
    void finish(const std::shared_ptr<State>& state, std::optional<KeyChord> chord);

    tamvo::os::EventTap& _tap;
    std::shared_ptr<State> _active;
};

}  // namespace keltrig
