#include "os/linux/x11_keyboard/x11_connection.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <algorithm>
#include <mutex>

#include "os/event_tap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

namespace tamvo::os::x11 {

namespace {

// Xlib's error handler is process-wide, and errors are reported on the thread that reads them
// (each connection is used by one thread): a trap collects its own thread's errors, and errors
// outside any trap go on to the handler that was there before.
thread_local int trapsOpen = 0;
thread_local int trappedError = 0;
std::mutex handlerMutex;
XErrorHandler previousHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* event) {
    if (trapsOpen > 0) {
        if (trappedError == 0) trappedError = event->error_code;
        return 0;
    }
    XErrorHandler previous = nullptr;
    {
        const std::lock_guard lock(handlerMutex);
        previous = previousHandler;
    }
    return previous ? previous(display, event) : 0;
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

std::shared_ptr<X11Connection> X11Connection::shared(QString* error) {
    // Main thread only, like every user of it.
    static std::weak_ptr<X11Connection> current;
    if (std::shared_ptr<X11Connection> open = current.lock()) return open;
    std::shared_ptr<X11Connection> opened = X11Connection::open(error);
    current = opened;
    return opened;
}

X11Connection::X11Connection(Display* display)
    : _display(display),
      _notifier(std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read)) {
    connect(_notifier.get(), &QSocketNotifier::activated, this, &X11Connection::drain);
    // Any round trip made outside a drain (a grab's error check, a property read) may read events
    // into Xlib's queue, after which the socket is quiet and the notifier never fires for them.
    // Before the loop sleeps, whatever Xlib already holds is handed out; asking costs no call to
    // the server.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!_draining && XEventsQueued(_display, QueuedAlready) > 0) drain();
        });
    }
}

X11Connection::~X11Connection() {
    _notifier.reset();
    XCloseDisplay(_display);
}

void X11Connection::setEventHandler(std::function<void(XEvent&)> handler) { _handler = std::move(handler); }

int X11Connection::addEventHandler(std::function<void(XEvent&)> handler) {
    const int id = _nextHandlerId++;
    _handlers.emplace_back(id, std::move(handler));
    return id;
}

void X11Connection::removeEventHandler(int id) {
    std::erase_if(_handlers, [id](const auto& entry) { return entry.first == id; });
}

void X11Connection::drain() {
    if (_draining) return;
    _draining = true;
    while (XPending(_display) > 0) {
        XEvent event;
        XNextEvent(_display, &event);
        if (_handler) _handler(event);
        // A handler may remove itself or another one: each still added when its turn comes sees
        // the event.
        std::vector<int> ids;
        ids.reserve(_handlers.size());
        for (const auto& entry : _handlers) ids.push_back(entry.first);
        for (const int id : ids) {
            const auto found = std::find_if(_handlers.begin(), _handlers.end(),
                                            [id](const auto& entry) { return entry.first == id; });
            if (found == _handlers.end()) continue;
            const std::function<void(XEvent&)> handler = found->second;
            handler(event);
        }
    }
    _draining = false;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : _display(display) {
    XSync(_display, False);
    {
        // Installed again whenever someone replaced it since; the one it replaces stays next.
        const std::lock_guard lock(handlerMutex);
        const XErrorHandler previous = XSetErrorHandler(trapHandler);
        if (previous != trapHandler) previousHandler = previous;
    }
    if (trapsOpen++ == 0) trappedError = 0;
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(_display, False);
    if (--trapsOpen == 0) trappedError = 0;
}

int X11ErrorTrap::sync() {
    XSync(_display, False);
    const int error = trappedError;
    trappedError = 0;
    return error;
}

quint64 eventFlagsOfState(unsigned int state, unsigned int altMask, unsigned int superMask) {
    quint64 flags = 0;
    if (state & ShiftMask) flags |= EventFlags::shift;
    if (state & ControlMask) flags |= EventFlags::control;
    if (state & altMask) flags |= EventFlags::option;
    if (state & superMask) flags |= EventFlags::command;
    if (state & LockMask) flags |= EventFlags::capsLock;
    return flags;
}

QString charactersOfKey(Display* display, quint32 x11Keycode, unsigned int coreState) {
    KeySym keysym = NoSymbol;
    unsigned int consumed = 0;
    if (!XkbLookupKeySym(display, KeyCode(x11Keycode), coreState, &consumed, &keysym) || keysym == NoSymbol) return {};
    char utf8[16] = {};
    const int size = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), utf8, sizeof(utf8));
    return size > 1 ? QString::fromUtf8(utf8, size - 1) : QString();
}

std::vector<unsigned int> modifierMasksOf(Display* display, std::initializer_list<ModifierKey> keys) {
    std::vector<unsigned int> masks;
    masks.reserve(keys.size());
    XModifierKeymap* map = XGetModifierMapping(display);
    for (const ModifierKey& key : keys) {
        unsigned int mask = key.fallback;
        const KeyCode keycode = map ? XKeysymToKeycode(display, key.keysym) : 0;
        for (int modifier = 0; keycode != 0 && modifier < 8 && mask == key.fallback; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) {
                    mask = 1u << modifier;
                    break;
                }
            }
        }
        masks.push_back(mask);
    }
    if (map) XFreeModifiermap(map);
    return masks;
}

}  // namespace tamvo::os::x11
