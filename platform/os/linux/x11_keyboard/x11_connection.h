#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

struct _XDisplay;
union _XEvent;
class QSocketNotifier;

namespace tamvo::os::x11 {

// One private Xlib connection whose events are read on the Qt event loop of the thread that opened
// it, and used by that thread alone.
class X11Connection : public QObject {
    Q_OBJECT
public:
    // Nothing when there is no X display; `error` then says why.
    static std::unique_ptr<X11Connection> open(QString* error);
    // The connection the main thread's facilities share (the workspace, the hot keys): opened by
    // the first that asks, closed when the last holder lets it go. Each connection costs the
    // process its own buffers and the server a client. Nothing when there is no X display.
    static std::shared_ptr<X11Connection> shared(QString* error);
    ~X11Connection() override;

    _XDisplay* display() const { return _display; }
    void setEventHandler(std::function<void(_XEvent&)> handler);
    // A holder of a shared connection sees every event besides the others: it adds its handler,
    // which answers the id to remove it with (before the holder goes).
    int addEventHandler(std::function<void(_XEvent&)> handler);
    void removeEventHandler(int id);
    // Reads every event Xlib has queued; call after requests that may have buffered some. A call
    // from inside the event handler returns at once: the running drain goes on with the rest.
    void drain();

private:
    explicit X11Connection(_XDisplay* display);

    _XDisplay* _display;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::function<void(_XEvent&)> _handler;
    std::vector<std::pair<int, std::function<void(_XEvent&)>>> _handlers;
    int _nextHandlerId = 1;
    bool _draining = false;
};

// A modifier key asked of the server's modifier map (`keysym` as in X11/keysym.h), and the mask to
// take when no modifier carries it.
struct ModifierKey {
    unsigned long keysym;
    unsigned int fallback;
};

// The modifier bit that carries each of `keys` in the server's modifier map, in order, from one
// read of the map; each key's fallback where none does (or the map cannot be read).
std::vector<unsigned int> modifierMasksOf(_XDisplay* display, std::initializer_list<ModifierKey> keys);

// The event flags of a core key or button state, given the modifier bits that carry Alt and Super.
quint64 eventFlagsOfState(unsigned int state, unsigned int altMask, unsigned int superMask);
// The text a key types with `coreState` (modifier bits and group) in the server's keyboard map;
// empty for a key that types none.
QString charactersOfKey(_XDisplay* display, quint32 x11Keycode, unsigned int coreState);

// Collects X errors of the requests made on its thread while it lives (Xlib reports them
// asynchronously). Any thread may trap its own connection's errors.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(_XDisplay* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer everything sent so far; answers the first error code, or 0.
    int sync();

private:
    _XDisplay* _display;
};

}  // namespace tamvo::os::x11
