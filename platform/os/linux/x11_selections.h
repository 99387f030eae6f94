#pragma once

#include "clock/clock.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace tamvo::os {

// The toolkit's own X connection, or null off X11 (offscreen, Wayland) or before the application
// object exists.
xcb_connection_t* toolkitX11Connection();

// The screen number of DISPLAY (":0.1" is screen 1), 0 when it names none.
int defaultX11ScreenNumber();

// Whether some client owns the selection `name` (such as "_NET_WM_CM_S0"). A selection nobody ever
// named has no owner either. False without a usable connection.
bool x11SelectionHasOwner(xcb_connection_t* connection, const QByteArray& name);

// Whether a window of `connection` owns the selection `name` (such as "PRIMARY"): the server gives
// each client its window ids from a range of its own. Answered by the server alone, never by
// another client. False without a usable connection.
bool x11OwnsSelection(xcb_connection_t* connection, const QByteArray& name);

// Keeps the time the toolkit takes selections with current. The toolkit makes itself the owner
// of the clipboard or the primary selection with the time of the last event it handled; when
// another client took that selection later than that (the user selected text in another window
// since we last heard from the server), the server drops the change without a word and a paste
// would bring the other client's text. Before such a take, this asks the server for its time (a
// change of a property on a window of ours is answered with an event that carries it) and hands
// that time to the toolkit in an event it learns its time from. Main thread only; without an X11
// connection it does nothing.
class X11SelectionClock final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    X11SelectionClock();
    ~X11SelectionClock() override;
    X11SelectionClock(const X11SelectionClock&) = delete;
    X11SelectionClock& operator=(const X11SelectionClock&) = delete;

    // Whether the toolkit has the server's current time when this returns; false without X11 or
    // when the server did not answer within `deadline`.
    QCoro::Task<bool> bringUpToDate(Millis deadline);
    // The server time the toolkit was last given; 0 before the first.
    uint32_t lastTime() const { return _lastTime; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool ensureWindow();

    xcb_connection_t* _connection = nullptr;
    uint32_t _window = 0;
    uint32_t _atom = 0;
    uint32_t _lastTime = 0;
    // Every caller waiting for the next answer; each is woken through the event loop, after the
    // toolkit has handled the event that set its time.
    std::vector<SleepCanceller> _waiting;
};

}  // namespace tamvo::os
