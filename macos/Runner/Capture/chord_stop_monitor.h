#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tamvo::os {
class EventMonitor;
class EventTap;
}  // namespace tamvo::os

namespace tamvo {

// Ends a free-talk take when the chord that started it is pressed again: once armed (by the
// capture coordinator, when the start chord fires during the take), the next key-up of a watched
// key anywhere calls `onSend` once. It only watches; every event goes on to its application.
// Main thread only.
class ChordStopMonitor {
public:
    explicit ChordStopMonitor(os::EventTap& tap);
    ~ChordStopMonitor();
    ChordStopMonitor(const ChordStopMonitor&) = delete;
    ChordStopMonitor& operator=(const ChordStopMonitor&) = delete;

    // Replaces any earlier watch: watches the non-zero codes of `keys` with a global and a local
    // key-up monitor. With no such code nothing is installed and `onSend` is not kept.
    void start(const std::vector<quint32>& keys, std::function<void()> onSend);
    void arm();
    // Removes the monitors and forgets the keys, the armed flag and `onSend`.
    void stop();

    bool armed() const;
    const std::set<quint16>& keys() const;
    int monitorCount() const { return static_cast<int>(_monitors.size()); }
    bool hasOnSend() const;

private:
    struct State;

    os::EventTap& _tap;
    // Shared with the monitor handlers only weakly, so a handler that outlives the monitor does
    // nothing.
    std::shared_ptr<State> _state;
    std::vector<std::unique_ptr<os::EventMonitor>> _monitors;
};

}  // namespace tamvo
