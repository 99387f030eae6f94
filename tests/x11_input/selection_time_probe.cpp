// Takes the primary selection through the app's clipboard after another client took it later
// than anything this process heard of, and says how each take went, one line each:
//   "stale taken|refused"       the take right after the other client's, as the toolkit knows time
//   "caught-up taken|refused"   the take after catching up with the window system
// The toolkit also learns the time from the window system's notices of selection changes; they
// are held back here, so that only the catching up can tell it.
#include "os/linux/clipboard_pasteboard.h"

#include <QAbstractNativeEventFilter>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace {

void say(const char* what, bool taken) {
    std::printf("%s %s\n", what, taken ? "taken" : "refused");
    std::fflush(stdout);
}

// Extension events (the selection change notices among them) never reach the toolkit.
class ExtensionEventsHeld : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const uint8_t type = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
        return type >= 64;
    }
};

// Another client of the server, with a window of its own.
class OtherClient {
public:
    OtherClient() : _connection(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
        _window = xcb_generate_id(_connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(_connection);
    }
    ~OtherClient() { xcb_disconnect(_connection); }

    // The server's time now, waited for on this client's own connection.
    uint32_t serverTime() {
        xcb_change_property(_connection, XCB_PROP_MODE_APPEND, _window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(_connection);
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(_connection), &std::free);
            if (!event) return 0;
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                return reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
        }
    }

    // Takes PRIMARY with a time later than every event the server stamped before the call.
    void takePrimaryNow() {
        const uint32_t first = serverTime();
        uint32_t now = first;
        while (now == first) now = serverTime();
        xcb_set_selection_owner(_connection, _window, XCB_ATOM_PRIMARY, now);
        std::free(xcb_get_selection_owner_reply(_connection, xcb_get_selection_owner(_connection, XCB_ATOM_PRIMARY), nullptr));
    }

private:
    xcb_connection_t* _connection;
    xcb_window_t _window = 0;
};

QCoro::Task<void> run(tamvo::os::ClipboardPasteboard& pasteboard, OtherClient& other) {
    // A take of our own first: the toolkit knows a time from then on, and keeps it.
    pasteboard.setPrimarySelectionString(QStringLiteral("first"));
    other.takePrimaryNow();
    say("stale", pasteboard.setPrimarySelectionString(QStringLiteral("stale")));
    other.takePrimaryNow();
    co_await pasteboard.catchUpWithWindowSystem();
    say("caught-up", pasteboard.setPrimarySelectionString(QStringLiteral("current")));
    QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ExtensionEventsHeld held;
    app.installNativeEventFilter(&held);
    tamvo::os::ClipboardPasteboard pasteboard;
    OtherClient other;
    QTimer::singleShot(0, [&] { run(pasteboard, other); });
    return app.exec();
}
