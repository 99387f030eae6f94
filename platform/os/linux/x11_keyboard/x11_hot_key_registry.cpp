#include "os/linux/x11_keyboard/x11_hot_key_registry.h"

#include "os/linux/x11_keyboard/x11_connection.h"
#include "os/linux/x11_keyboard/x11_key_map.h"

#include <QLoggingCategory>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tamvo::os::x11 {

namespace {

Q_LOGGING_CATEGORY(hotKeysLog, "tamvo.os.hotkeys", QtInfoMsg)

}  // namespace

// The connection to the X server is opened by the first registration (or question about
// availability): the app makes its registry while it starts, well before it grabs a chord.
X11HotKeyRegistry::X11HotKeyRegistry() = default;

X11Connection* X11HotKeyRegistry::connection() const {
    if (_connectTried) return _connection.get();
    _connectTried = true;
    _connection = X11Connection::shared(&_unavailableReason);
    if (!_connection) {
        qCWarning(hotKeysLog).noquote() << "global shortcuts unavailable:" << _unavailableReason;
        return nullptr;
    }
    Display* display = _connection->display();
    const std::vector<unsigned int> masks = modifierMasksOf(
        display, {{XK_Super_L, Mod4Mask}, {XK_Alt_L, Mod1Mask}, {XK_Num_Lock, 0}, {XK_Scroll_Lock, 0}});
    _superMask = masks[0];
    _altMask = masks[1];
    _numLockMask = masks[2];
    _scrollLockMask = masks[3];
    // Held hot keys then repeat as presses without releases, which we fold into one press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    auto* self = const_cast<X11HotKeyRegistry*>(this);
    _handlerId = _connection->addEventHandler([self](XEvent& event) { self->onEvent(event); });
    _connection->drain();
    return _connection.get();
}

bool X11HotKeyRegistry::isAvailable() const { return connection() != nullptr; }

QString X11HotKeyRegistry::unavailableReason() const {
    connection();
    return _unavailableReason;
}

X11HotKeyRegistry::~X11HotKeyRegistry() {
    unregisterAll();
    if (_connection && _handlerId) _connection->removeEventHandler(_handlerId);
}

unsigned int X11HotKeyRegistry::x11ModifiersFor(quint32 carbonModifiers) const {
    unsigned int mods = 0;
    if (carbonModifiers & CarbonModifiers::shift) mods |= ShiftMask;
    if (carbonModifiers & CarbonModifiers::control) mods |= ControlMask;
    if (carbonModifiers & CarbonModifiers::option) mods |= _altMask;
    if (carbonModifiers & CarbonModifiers::command) mods |= _superMask;
    return mods;
}

std::vector<unsigned int> X11HotKeyRegistry::lockVariants() const {
    std::vector<unsigned int> variants{0};
    for (const unsigned int lock : {static_cast<unsigned int>(LockMask), _numLockMask, _scrollLockMask}) {
        if (lock == 0) continue;
        const std::size_t count = variants.size();
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned int variant = variants[i] | lock;
            if (std::find(variants.begin(), variants.end(), variant) == variants.end()) variants.push_back(variant);
        }
    }
    return variants;
}

std::optional<HotKeyError> X11HotKeyRegistry::registerHotKey(quint32 id, quint32 keyCode, quint32 carbonModifiers) {
    unregisterHotKey(id);
    if (!connection()) return HotKeyError{HotKeyError::Code::unavailable};
    const std::optional<quint32> x11Keycode = x11KeycodeForMac(static_cast<quint16>(keyCode));
    Display* display = _connection->display();
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    if (keyCode > 0xFFFF || !x11Keycode || int(*x11Keycode) < minKeycode || int(*x11Keycode) > maxKeycode)
        return HotKeyError{HotKeyError::Code::unknownKey};

    const Grab grab{keyCode, carbonModifiers, *x11Keycode, x11ModifiersFor(carbonModifiers)};
    // The server lets one client grab a chord twice; the desktop rule is one owner per chord.
    for (const auto& [otherId, other] : _grabs) {
        if (other.x11Keycode == grab.x11Keycode && other.x11Modifiers == grab.x11Modifiers)
            return HotKeyError{HotKeyError::Code::taken};
    }

    const Window root = DefaultRootWindow(display);
    int error = 0;
    {
        X11ErrorTrap trap(display);
        for (const unsigned int lock : lockVariants())
            XGrabKey(display, int(grab.x11Keycode), grab.x11Modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
        error = trap.sync();
    }
    if (error != 0) {
        // Another client holds at least one variant: give back the ones we did get.
        ungrab(grab);
        _connection->drain();
        return HotKeyError{error == BadAccess ? HotKeyError::Code::taken : HotKeyError::Code::unavailable};
    }
    _grabs[id] = grab;
    _connection->drain();
    return std::nullopt;
}

void X11HotKeyRegistry::ungrab(const Grab& grab) {
    Display* display = _connection->display();
    const Window root = DefaultRootWindow(display);
    X11ErrorTrap trap(display);
    for (const unsigned int lock : lockVariants())
        XUngrabKey(display, int(grab.x11Keycode), grab.x11Modifiers | lock, root);
    trap.sync();
}

void X11HotKeyRegistry::unregisterHotKey(quint32 id) {
    const auto found = _grabs.find(id);
    if (found == _grabs.end()) return;
    const Grab grab = found->second;
    _grabs.erase(found);
    _held.erase(id);
    if (_connection) ungrab(grab);
}

void X11HotKeyRegistry::unregisterAll() {
    while (!_grabs.empty()) unregisterHotKey(_grabs.begin()->first);
}

void X11HotKeyRegistry::onEvent(XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return;
    const unsigned int locks = LockMask | _numLockMask | _scrollLockMask;
    const unsigned int relevant = (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask) & ~locks;
    const unsigned int state = event.xkey.state & relevant;
    for (const auto& [id, grab] : _grabs) {
        if (grab.x11Keycode != event.xkey.keycode || grab.x11Modifiers != state) continue;
        const quint32 caught = id;
        if (event.type == KeyPress) {
            if (_held.insert(caught).second) emit pressed(caught);
        } else if (_held.erase(caught) > 0) {
            emit released(caught);
        }
        return;
    }
    // Releasing a modifier first changes the state of the key's release; end the press anyway.
    if (event.type == KeyRelease) {
        for (const auto& [id, grab] : _grabs) {
            if (grab.x11Keycode == event.xkey.keycode && _held.erase(id) > 0) {
                const quint32 ended = id;
                emit released(ended);
                return;
            }
        }
    }
}

}  // namespace tamvo::os::x11
