#pragma once

#include "os/event_tap.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QObject;

namespace tamvo {

// While it runs, takes the picker keys (digits, arrows, Return, keypad Enter, Space, Esc) away
// from every application with an active tap and hands them to `onKeyDown` on the main thread; a
// key whose press was taken has its release taken too. Scrolls beyond a small dead zone are taken
// and handed to `onScroll`. The tap decides on the platform's input thread, whatever the main
// thread does. The tap is tried at "session", then "hid"; where another client holds one of the
// keys, an active tap over the whole keyboard takes them instead (passing every other key on);
// only where neither can be made does the interceptor stay inactive, keys going on as usual.
class PickerInputInterceptor {
public:
    // The digit keys 1 to 9 and 0 of the main row.
    static const std::set<qint64>& slotKeys();
    // Up, down, left, right, Return, keypad Enter, Space, Esc.
    static const std::set<qint64>& navKeys();

    explicit PickerInputInterceptor(os::EventTap& eventTap);
    ~PickerInputInterceptor();
    PickerInputInterceptor(const PickerInputInterceptor&) = delete;
    PickerInputInterceptor& operator=(const PickerInputInterceptor&) = delete;

    // Installs the tap, replacing one already installed.
    void start();
    // Removes the tap and both handlers. Safe when not running.
    void stop();

    bool isRunning() const { return _isRunning; }
    bool isActive() const { return _active; }
    // The tap's handler: on the input thread for key and wheel events, on the main thread for the
    // tap-disabled notices.

    // A taken key-down: its key code and whether it is an auto-repeat. Called from the event loop,
    // never from inside the tap.
    std::function<void(quint16 keyCode, bool isRepeat)> onKeyDown;
    // A taken scroll: the vertical delta (axis 1), then the horizontal one (axis 2).
    std::function<void(double axis1, double axis2)> onScroll;

private:
    void tearDownTapOnly();
    os::TapVerdict handle(const os::InputEvent& event);
    void post(std::function<void()> work);

    os::EventTap& _events;
    std::unique_ptr<os::ActiveEventTap> _eventTap;
    // Read by the handler on the input thread.
    std::atomic<bool> _active = false;
    std::set<qint64> _swallowedKeyCodes;
    mutable std::mutex _lock;
    bool _isRunning = false;
    // Receiver of the deferred handler calls; destroying it drops the calls still queued.
    std::unique_ptr<QObject> _mainQueue;
};

// The key routing of the dictation preset latch: the interceptor while its tap runs, and monitors
// as the fallback when the tap could not be made. Then keys still reach the latch, but the
// application in front receives them too (a global monitor cannot swallow); keys of this
// application's own windows that belong to the latch are swallowed either way.
class LatchKeyRouting {
public:
    // The latch's keys for the monitors: the main-row digits, the four arrows and Esc.
    static const std::set<quint16>& latchKeys();

    LatchKeyRouting(PickerInputInterceptor& interceptor, os::EventTap& eventTap);
    ~LatchKeyRouting();

    // Routes keys to `handleLatchKey` while `latchOpen` answers true: starts the interceptor with
    // a deferred handler, then installs the fallback monitors.
    void install(std::function<void(quint16 keyCode, bool isRepeat)> handleLatchKey, std::function<bool()> latchOpen);
    // Stops the interceptor and removes the monitors.
    void remove();
    void removeLatchMonitors();
    int monitorCount() const { return static_cast<int>(_latchMonitors.size()); }

private:
    struct State;

    PickerInputInterceptor& _interceptor;
    os::EventTap& _events;
    std::shared_ptr<State> _state;
    std::vector<std::unique_ptr<os::EventMonitor>> _latchMonitors;
};

}  // namespace tamvo
