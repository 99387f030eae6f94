#include "os/linux/x11_keyboard/x11_connection.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>

namespace tamvo::os::x11 {

namespace {

// Xlib's error handler is process-wide; the trap is only ever used on the main thread.
int trappedError = 0;

int trapHandler(Display*, XErrorEvent* event) {
    if (trappedError == 0) trappedError = event->error_code;
    return 0;
}

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(QString* error) {
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty()) {
        if (error) *error = QStringLiteral("no X11 display (DISPLAY is not set; Wayland-only sessions are not supported)");
        return nullptr;
    }
    Display* display = XOpenDisplay(name.constData());
    if (!display) {
        if (error) *error = QStringLiteral("cannot open X11 display %1").arg(QString::fromLocal8Bit(name));
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display)
    : _display(display),
      _notifier(std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read)) {
    connect(_notifier.get(), &QSocketNotifier::activated, this, &X11Connection::drain);
}

X11Connection::~X11Connection() {
    _notifier.reset();
    XCloseDisplay(_display);
}

void X11Connection::setEventHandler(std::function<void(XEvent&)> handler) { _handler = std::move(handler); }

void X11Connection::drain() {
    if (_draining) return;
    _draining = true;
    while (XPending(_display) > 0) {
        XEvent event;
        XNextEvent(_display, &event);
        if (_handler) _handler(event);
    }
    _draining = false;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : _display(display) {
    XSync(_display, False);
    trappedError = 0;
    _previous = reinterpret_cast<int (*)(Display*, void*)>(XSetErrorHandler(trapHandler));
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(_previous));
    trappedError = 0;
}

int X11ErrorTrap::sync() {
    XSync(_display, False);
    const int error = trappedError;
    trappedError = 0;
    return error;
}

}  // namespace tamvo::os::x11
