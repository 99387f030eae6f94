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
//
// The keys are watched with a listening tap where the platform gives one (it sees every key
// whichever window has the keyboard, including while the chord's own grab holds it), else with a
// global and a local monitor. The chord reaches the coordinator by another way than the keys reach
// this watch, so the release may come first: a press and release of a watched key seen before
// the arming ends the take at the arming itself. A repeat of a held key is never a press.
// Main thread only.
class ChordStopMonitor {
public:
    explicit ChordStopMonitor(os::EventTap& tap);
    ~ChordStopMonitor();
    ChordStopMonitor(const ChordStopMonitor&) = delete;
    ChordStopMonitor& operator=(const ChordStopMonitor&) = delete;

    // Replaces any earlier watch: watches the non-zero codes of `keys`. With no such code nothing
    // is installed and `onSend` is not kept.
    void start(const std::vector<quint32>& keys, std::function<void()> onSend);
    // Arms the watch: the next key-up of a watched key sends; when a watched key was pressed and
    // already released since the last send (or the start), it sends now.
    void arm();
    // Removes the watch and forgets the keys, the armed flag, the key states and `onSend`.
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
