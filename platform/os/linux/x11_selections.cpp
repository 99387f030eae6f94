#include "os/linux/x11_selections.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace tamvo::os {

xcb_connection_t* toolkitX11Connection() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

int defaultX11ScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (colon < 0 || dot < 0) return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

namespace {

// The owner of the selection `name`: XCB_WINDOW_NONE when nobody owns it or it was never named.
xcb_window_t x11SelectionOwner(xcb_connection_t* connection, const QByteArray& name) {
    if (!connection || xcb_connection_has_error(connection)) return XCB_WINDOW_NONE;
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    // Only if it exists: a selection nobody ever named has no owner either.
    if (!atom || atom->atom == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
}

}  // namespace

bool x11SelectionHasOwner(xcb_connection_t* connection, const QByteArray& name) {
    return x11SelectionOwner(connection, name) != XCB_WINDOW_NONE;
}

bool x11OwnsSelection(xcb_connection_t* connection, const QByteArray& name) {
    const xcb_window_t owner = x11SelectionOwner(connection, name);
    if (owner == XCB_WINDOW_NONE) return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

namespace {

constexpr char kTimeAtom[] = "_TAMVO_SELECTION_TIME";

}  // namespace

X11SelectionClock::X11SelectionClock() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

X11SelectionClock::~X11SelectionClock() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    // The connection is the toolkit's: the window goes only while it is still the same one.
    if (_window && _connection && toolkitX11Connection() == _connection) {
        xcb_destroy_window(_connection, _window);
        xcb_flush(_connection);
    }
    for (SleepCanceller& waiter : _waiting) waiter.cancel();
}

bool X11SelectionClock::ensureWindow() {
    xcb_connection_t* connection = toolkitX11Connection();
    if (!connection || xcb_connection_has_error(connection)) return false;
    if (_window && connection == _connection) return true;
    _connection = connection;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int skip = defaultX11ScreenNumber(); skip > 0 && screens.rem > 1; --skip) xcb_screen_next(&screens);
    if (!screens.rem) return false;
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kTimeAtom - 1, kTimeAtom), nullptr),
        &std::free);
    if (!atom) return false;
    _atom = atom->atom;
    // Never mapped and never drawn: it only hears its own property change.
    _window = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, _window, screens.data->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return true;
}

QCoro::Task<bool> X11SelectionClock::bringUpToDate(Millis deadline) {
    if (!ensureWindow()) co_return false;
    QPointer<X11SelectionClock> self(this);
    const SleepCanceller answered;
    _waiting.push_back(answered);
    // Appending nothing still changes the property: the server answers with its time now.
    xcb_change_property(_connection, XCB_PROP_MODE_APPEND, _window, _atom, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(_connection);
    const SleepOutcome outcome = co_await clock().sleepFor(deadline, answered);
    if (!self) co_return false;
    std::erase_if(_waiting, [&answered](const SleepCanceller& waiter) { return waiter.state() == answered.state(); });
    co_return outcome == SleepOutcome::Cancelled && _lastTime != 0;
}

bool X11SelectionClock::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message || !_window) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window != _window || notify->atom != _atom) return false;
        // The toolkit learns its time from the events it handles; not every version takes it
        // from a property change on a window it does not know, but each takes it from a
        // selection event: the time comes back to it as one, which answers no request of its own.
        xcb_selection_notify_event_t told;
        std::memset(&told, 0, sizeof told);
        told.response_type = XCB_SELECTION_NOTIFY;
        told.time = notify->time;
        told.requestor = _window;
        told.selection = _atom;
        told.target = _atom;
        told.property = XCB_ATOM_NONE;
        xcb_send_event(_connection, 0, _window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&told));
        xcb_flush(_connection);
        return false;
    }
    if (type == XCB_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (notify->requestor != _window || notify->selection != _atom) return false;
        _lastTime = notify->time;
        // The toolkit handles this event after the filter; the waiters resume through the event
        // loop, so after that.
        std::vector<SleepCanceller> waiting;
        waiting.swap(_waiting);
        for (SleepCanceller& waiter : waiting) waiter.cancel();
        return false;
    }
    return false;
}

}  // namespace tamvo::os
