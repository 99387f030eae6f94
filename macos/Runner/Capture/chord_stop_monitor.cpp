#include "chord_stop_monitor.h"

#include "os/event_tap.h"

namespace tamvo {

struct ChordStopMonitor::State {
    bool armed = false;
    std::set<quint16> keys;
    std::function<void()> onSend;

    void keyUp(quint16 keyCode) {
        if (!armed || !keys.contains(keyCode)) return;
        armed = false;
        // A copy: onSend may stop or restart this monitor, which replaces the stored one.
        const std::function<void()> send = onSend;
        if (send) send();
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
    const os::EventMask keyUps = os::eventMaskOf(os::InputEventType::keyUp);
    auto global = _tap.addGlobalMonitor(keyUps, [weak](const os::InputEvent& event) {
        if (const auto state = weak.lock()) state->keyUp(event.keyCode);
    });
    auto local = _tap.addLocalMonitor(keyUps, [weak](const os::InputEvent& event) {
        if (const auto state = weak.lock()) state->keyUp(event.keyCode);
        return true;
    });
    // Without a display there are no monitors to hold.
    if (global) _monitors.push_back(std::move(global));
    if (local) _monitors.push_back(std::move(local));
}

void ChordStopMonitor::arm() { _state->armed = true; }

void ChordStopMonitor::stop() {
    _monitors.clear();
    _state->armed = false;
    _state->keys.clear();
    _state->onSend = nullptr;
}

bool ChordStopMonitor::armed() const { return _state->armed; }

const std::set<quint16>& ChordStopMonitor::keys() const { return _state->keys; }

bool ChordStopMonitor::hasOnSend() const { return static_cast<bool>(_state->onSend); }

}  // namespace tamvo
