#include "chord_stop_monitor.h"

#include "os/event_tap.h"

namespace tamvo {

struct ChordStopMonitor::State {
    bool armed = false;
    std::set<quint16> keys;
    std::set<quint16> down;
    // A watched key went down and came up again while not armed.
    bool releasedUnarmed = false;
    std::function<void()> onSend;

    void send() {
        armed = false;
        releasedUnarmed = false;
        // The keys still held belong to the chord that sent: their releases are no new press.
        down.clear();
        // A copy: onSend may stop or restart this monitor, which replaces the stored one.
        const std::function<void()> action = onSend;
        if (action) action();
    }
    void keyDown(quint16 keyCode, bool isRepeat) {
        if (!keys.contains(keyCode) || isRepeat) return;
        down.insert(keyCode);
    }
    void keyUp(quint16 keyCode) {
        if (!keys.contains(keyCode)) return;
        const bool wasDown = down.erase(keyCode) > 0;
        if (armed) {
            send();
            return;
        }
        if (wasDown) releasedUnarmed = true;
    }
    void arm() {
        // The chord's release went by before the coordinator heard of the chord.
        if (down.empty() && releasedUnarmed) {
            send();
            return;
        }
        armed = true;
    }
};

ChordStopMonitor::ChordStopMonitor(os::EventTap& tap) : _tap(tap), _state(std::make_shared<State>()) {}

ChordStopMonitor::~ChordStopMonitor() = default;

void ChordStopMonitor::start(const std::vector<quint32>& keys, std::function<void()> onSend) {
    stop();
    for (const quint32 key : keys) {
        if (key != 0) _state->keys.insert(static_cast<quint16>(key));
    }
    if (_state->keys.empty()) return;
    _state->onSend = std::move(onSend);

    const std::weak_ptr<State> weak = _state;
    const auto handle = [weak](const os::InputEvent& event) {
        const auto state = weak.lock();
        if (!state) return;
        if (event.type == os::InputEventType::keyDown) state->keyDown(event.keyCode, event.isRepeat);
        else if (event.type == os::InputEventType::keyUp) state->keyUp(event.keyCode);
    };
    const os::EventMask keyEvents = os::eventMaskOf(os::InputEventType::keyDown) | os::eventMaskOf(os::InputEventType::keyUp);
    for (const os::TapLocation location : {os::TapLocation::hid, os::TapLocation::session}) {
        os::TapCreation created = _tap.createTap(location, keyEvents, true, [handle](const os::InputEvent& event) {
            handle(event);
            return os::TapVerdict::pass;
        });
        if (!created.tap) continue;
        created.tap->setEnabled(true);
        _monitors.push_back(std::move(created.tap));
        return;
    }
    auto global = _tap.addGlobalMonitor(keyEvents, handle);
    auto local = _tap.addLocalMonitor(keyEvents, [handle](const os::InputEvent& event) {
        handle(event);
        return true;
    });
    // Without a display there are no monitors to hold.
    if (global) _monitors.push_back(std::move(global));
    if (local) _monitors.push_back(std::move(local));
}

void ChordStopMonitor::arm() {
    // Kept alive for the call: sending may stop or restart this monitor.
    const std::shared_ptr<State> state = _state;
    state->arm();
}

void ChordStopMonitor::stop() {
    _monitors.clear();
    _state->armed = false;
    _state->releasedUnarmed = false;
    _state->keys.clear();
    _state->down.clear();
    _state->onSend = nullptr;
}

bool ChordStopMonitor::armed() const { return _state->armed; }

const std::set<quint16>& ChordStopMonitor::keys() const { return _state->keys; }

bool ChordStopMonitor::hasOnSend() const { return static_cast<bool>(_state->onSend); }

}  // namespace tamvo
