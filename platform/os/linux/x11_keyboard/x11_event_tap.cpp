#include "os/linux/x11_keyboard/x11_event_tap.h"

#include "os/linux/x11_keyboard/x11_connection.h"
#include "os/linux/x11_keyboard/x11_key_map.h"
#include "os/linux/x11_keyboard/x11_key_strokes.h"
#include "os/linux/x11_keyboard/x11_local_key_filter.h"
#include "os/linux/x11_keyboard/x11_windows.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWindow>

#include <array>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

// After the Qt headers: it brings Xlib's macros.
#include "os/linux/x11_keyboard/x11_input_extensions.h"

namespace tamvo::os::x11 {

namespace {

Q_LOGGING_CATEGORY(eventTapLog, "tamvo.os.eventtap", QtInfoMsg)

enum class Kind { global, local, listeningTap, grabbingTap, keyboardTap };

constexpr EventMask mouseButtonMask =
    eventMaskOf(InputEventType::leftMouseDown) | eventMaskOf(InputEventType::leftMouseUp);
constexpr EventMask keyMask = keyEventsMask;
constexpr int firstScrollButton = 4;
constexpr int lastScrollButton = 7;

bool inMask(EventMask mask, InputEventType type) { return (mask & eventMaskOf(type)) != 0; }

bool keyIsDown(const std::array<char, 32>& keys, quint32 keycode) {
    return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

EventTapError unavailable(const QString& detail) { return EventTapError{EventTapError::Code::unavailable, detail}; }

}  // namespace

struct X11EventTap::Monitors {
    struct Entry {
        Kind kind;
        EventMask mask;
        GlobalHandler global;
        LocalHandler local;
        TapHandler tap;
        TapGrab grab;
        bool enabled = true;
    };
    quint64 nextId = 1;
    std::map<quint64, Entry> entries;
    std::function<void()> changed;

    int count(Kind kind) const {
        int n = 0;
        for (const auto& [id, entry] : entries) n += entry.kind == kind ? 1 : 0;
        return n;
    }
    bool wants(Kind kind, EventMask mask) const {
        for (const auto& [id, entry] : entries) {
            if (entry.kind == kind && (entry.mask & mask) != 0) return true;
        }
        return false;
    }
    // Ids taken before dispatch, so handlers may add or remove monitors while they run.
    std::vector<quint64> ids(Kind kind, InputEventType type) const {
        std::vector<quint64> result;
        for (const auto& [id, entry] : entries) {
            if (entry.kind == kind && inMask(entry.mask, type)) result.push_back(id);
        }
        return result;
    }
};

namespace {

class MonitorHandle : public ActiveEventTap {
public:
    MonitorHandle(std::weak_ptr<X11EventTap::Monitors> monitors, quint64 id) : _monitors(std::move(monitors)), _id(id) {}
    ~MonitorHandle() override {
        if (const auto monitors = _monitors.lock()) {
            monitors->entries.erase(_id);
            if (monitors->changed) monitors->changed();
        }
    }
    void setEnabled(bool enabled) override {
        if (const auto monitors = _monitors.lock()) {
            const auto found = monitors->entries.find(_id);
            if (found == monitors->entries.end() || found->second.enabled == enabled) return;
            found->second.enabled = enabled;
            // A keyboard tap holds the keyboard only while it is enabled.
            if (found->second.kind == Kind::keyboardTap && monitors->changed) monitors->changed();
        }
    }
    bool isEnabled() const override {
        if (const auto monitors = _monitors.lock()) {
            if (const auto found = monitors->entries.find(_id); found != monitors->entries.end()) return found->second.enabled;
        }
        return false;
    }

private:
    std::weak_ptr<X11EventTap::Monitors> _monitors;
    quint64 _id;
};

}  // namespace

X11EventTap::X11EventTap() : _monitors(std::make_shared<Monitors>()) {}

void X11EventTap::open() {
    if (_opened) return;
    _opened = true;
    _connection = X11Connection::open(&_unavailableReason);
    if (_connection) {
        _extensions = x11InputExtensions(&_unavailableReason);
        if (!_extensions) _connection.reset();
    }
    if (_connection) {
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 2;
        if (!XQueryExtension(_connection->display(), "XInputExtension", &_xiOpcode, &event, &error) ||
            _extensions->xiQueryVersion(_connection->display(), &major, &minor) != Success) {
            _unavailableReason = QStringLiteral("the X server lacks XInput 2.2");
            _connection.reset();
        }
    }
    if (!_connection) {
        qCWarning(eventTapLog).noquote() << "key monitoring unavailable:" << _unavailableReason;
        return;
    }
    Display* display = _connection->display();
    const std::vector<unsigned int> masks = modifierMasksOf(
        display, {{XK_Alt_L, Mod1Mask}, {XK_Super_L, Mod4Mask}, {XK_Num_Lock, 0}, {XK_ISO_Level3_Shift, 0}});
    _altMask = masks[0];
    _superMask = masks[1];
    _numLockMask = masks[2];
    _level3Mask = masks[3];
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        const unsigned int chordMasks = ControlMask | _altMask | _superMask;
        for (int index = 0; index < 8; ++index) {
            if (!(chordMasks & (1u << index))) continue;
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (const KeyCode code = map->modifiermap[index * map->max_keypermod + i]) _chordModifierKeys.insert(code);
            }
        }
        XFreeModifiermap(map);
    }

    int event = 0, error = 0, major = 0, minor = 0;
    _hasXTest = _extensions->xTestQueryExtension(display, &event, &error, &major, &minor);
    int devices = 0;
    if (XIDeviceInfo* info = _extensions->xiQueryDevice(display, XIAllDevices, &devices)) {
        for (int i = 0; i < devices; ++i) {
            if (info[i].use == XISlaveKeyboard && QByteArray(info[i].name).contains("XTEST")) _xtestKeyboard = info[i].deviceid;
        }
        _extensions->xiFreeDeviceInfo(info);
    }
    // Held grabbed keys then repeat as presses without releases: a repeat is a press of a key down.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);

    const KeyTranslator::CharacterLookup lookup = [this](quint32 keycode, bool shift, bool capsLock) {
        return lookupCharacters(keycode, shift, capsLock);
    };
    _rawTranslator.setCharacterLookup(lookup);
    _localTranslator.setCharacterLookup(lookup);
    _connection->setEventHandler([this](XEvent& event) { onEvent(event); });
    _monitors->changed = [this] {
        updateSelection();
        updateGrabs();
        updateKeyboardGrab();
    };
}

X11Connection* X11EventTap::connection() const {
    // Opening changes nothing anybody sees but the time it takes.
    const_cast<X11EventTap*>(this)->open();
    return _connection.get();
}

bool X11EventTap::isAvailable() const { return connection() != nullptr; }

QString X11EventTap::unavailableReason() const {
    connection();
    return _unavailableReason;
}

X11EventTap::~X11EventTap() {
    _chordEndPoll.reset();
    _monitors->changed = nullptr;
    _localFilter.reset();
    if (!_connection) return;
    selectRawEvents(false, false);
    _monitors->entries.clear();
    updateGrabs();
    updateKeyboardGrab();
}

std::unique_ptr<EventMonitor> X11EventTap::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
    open();
    if (!_connection) return nullptr;
    const quint64 id = _monitors->nextId++;
    _monitors->entries[id] = Monitors::Entry{Kind::global, mask, std::move(handler), {}, {}, {}, true};
    updateSelection();
    return std::make_unique<MonitorHandle>(_monitors, id);
}

std::unique_ptr<EventMonitor> X11EventTap::addLocalMonitor(EventMask mask, LocalHandler handler) {
    open();
    if (!_connection) return nullptr;
    const quint64 id = _monitors->nextId++;
    _monitors->entries[id] = Monitors::Entry{Kind::local, mask, {}, std::move(handler), {}, {}, true};
    updateSelection();
    return std::make_unique<MonitorHandle>(_monitors, id);
}

TapCreation X11EventTap::createTap(TapLocation, EventMask mask, bool listenOnly, TapHandler handler) {
    open();
    if (!_connection) return TapCreation{nullptr, unavailable(_unavailableReason)};
    if (!listenOnly) {
        // An active tap over every key: the whole keyboard is grabbed while the tap lives and is
        // enabled. Only key events reach it.
        if (!inMask(mask, InputEventType::keyDown) && !inMask(mask, InputEventType::keyUp))
            return TapCreation{nullptr, unavailable(QStringLiteral("An active tap on X11 sees keys only."))};
        const quint64 id = _monitors->nextId++;
        _monitors->entries[id] = Monitors::Entry{Kind::keyboardTap, mask, {}, {}, std::move(handler), {}, true};
        if (!updateKeyboardGrab()) {
            _monitors->entries.erase(id);
            updateKeyboardGrab();
            const QString why = QStringLiteral("The keyboard is held by another application (grab status %1).")
                                    .arg(_keyboardGrabStatus);
            qCInfo(eventTapLog).noquote() << "keyboard grab failed:" << why;
            return TapCreation{nullptr, unavailable(why)};
        }
        return TapCreation{std::make_unique<MonitorHandle>(_monitors, id), std::nullopt};
    }
    const quint64 id = _monitors->nextId++;
    _monitors->entries[id] = Monitors::Entry{Kind::listeningTap, mask, {}, {}, std::move(handler), {}, true};
    updateSelection();
    return TapCreation{std::make_unique<MonitorHandle>(_monitors, id), std::nullopt};
}

TapCreation X11EventTap::createGrabbingTap(TapLocation, EventMask mask, const TapGrab& grab, TapHandler handler) {
    open();
    if (!_connection) return TapCreation{nullptr, unavailable(_unavailableReason)};
    bool anything = grab.scrollWheel && inMask(mask, InputEventType::scrollWheel);
    for (const quint16 key : grab.keyCodes) anything = anything || x11KeycodeForMac(key).has_value();
    if (!anything) return TapCreation{nullptr, unavailable(QStringLiteral("None of the keys can be grabbed."))};

    const quint64 id = _monitors->nextId++;
    _monitors->entries[id] = Monitors::Entry{Kind::grabbingTap, mask, {}, {}, std::move(handler), grab, true};
    if (const int error = updateGrabs(); error != 0) {
        _monitors->entries.erase(id);
        updateGrabs();
        const QString why = error == BadAccess ? QStringLiteral("Another application holds one of the keys.")
                                               : QStringLiteral("The X server refused the grab (error %1).").arg(error);
        qCInfo(eventTapLog).noquote() << "key grab failed:" << why;
        return TapCreation{nullptr, unavailable(why)};
    }
    return TapCreation{std::make_unique<MonitorHandle>(_monitors, id), std::nullopt};
}

int X11EventTap::updateGrabs() {
    std::set<quint32> keys;
    bool scroll = false;
    for (const auto& [id, entry] : _monitors->entries) {
        if (entry.kind != Kind::grabbingTap) continue;
        if (inMask(entry.mask, InputEventType::keyDown) || inMask(entry.mask, InputEventType::keyUp)) {
            for (const quint16 key : entry.grab.keyCodes) {
                if (const auto keycode = x11KeycodeForMac(key)) keys.insert(*keycode);
            }
        }
        scroll = scroll || (entry.grab.scrollWheel && inMask(entry.mask, InputEventType::scrollWheel));
    }
    Display* display = _connection->display();
    const Window root = DefaultRootWindow(display);
    std::vector<quint32> added;
    int error = 0;
    {
        X11ErrorTrap trap(display);
        for (const quint32 keycode : _grabbedKeys) {
            if (!keys.contains(keycode)) XUngrabKey(display, int(keycode), AnyModifier, root);
        }
        if (_scrollGrabbed && !scroll) {
            for (int button = firstScrollButton; button <= lastScrollButton; ++button)
                XUngrabButton(display, unsigned(button), AnyModifier, root);
        }
        trap.sync();
        // Synchronous keyboard: the server waits for our answer to each grabbed press.
        for (const quint32 keycode : keys) {
            if (_grabbedKeys.contains(keycode)) continue;
            XGrabKey(display, int(keycode), AnyModifier, root, False, GrabModeAsync, GrabModeSync);
            added.push_back(keycode);
        }
        const bool grabScroll = scroll && !_scrollGrabbed;
        if (grabScroll) {
            for (int button = firstScrollButton; button <= lastScrollButton; ++button)
                XGrabButton(display, unsigned(button), AnyModifier, root, False, ButtonPressMask | ButtonReleaseMask,
                            GrabModeSync, GrabModeAsync, None, None);
        }
        error = trap.sync();
        if (error != 0) {
            // The X server made none of a failed request's grabs; give back the ones it made.
            for (const quint32 keycode : added) XUngrabKey(display, int(keycode), AnyModifier, root);
            if (grabScroll) {
                for (int button = firstScrollButton; button <= lastScrollButton; ++button)
                    XUngrabButton(display, unsigned(button), AnyModifier, root);
            }
            trap.sync();
            std::erase_if(_grabbedKeys, [&keys](quint32 keycode) { return !keys.contains(keycode); });
            _scrollGrabbed = _scrollGrabbed && scroll;
        } else {
            _grabbedKeys = keys;
            _scrollGrabbed = scroll;
        }
    }
    _connection->drain();
    return error;
}

bool X11EventTap::grabKeyboardNow() {
    Display* display = _connection->display();
    // Synchronous keyboard: the server holds each key until we said whether it is ours.
    _keyboardGrabStatus =
        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeSync, CurrentTime);
    if (_keyboardGrabStatus != GrabSuccess) {
        _keyboardGrabbed = false;
        return false;
    }
    _keyboardGrabbed = true;
    // The grab starts frozen: let the first key come.
    XAllowEvents(display, SyncKeyboard, CurrentTime);
    XFlush(display);
    return true;
}

bool X11EventTap::chordModifierHeld() const {
    std::array<char, 32> down{};
    XQueryKeymap(_connection->display(), down.data());
    for (const quint32 code : _chordModifierKeys) {
        if (keyIsDown(down, code)) return true;
    }
    return false;
}

void X11EventTap::awaitChordModifiersUp() {
    _keyboardAwaitsChordEnd = true;
    if (_chordEndPoll) return;
    // The releases may go to a window manager that holds the keyboard meanwhile (Alt+Tab), and it
    // may still hold it a moment after: the keyboard is asked for again until it is ours.
    _chordEndPoll = clock().periodic(Millis(30), [this] { retakeKeyboardAfterChord(); });
}

void X11EventTap::retakeKeyboardAfterChord() {
    if (!_keyboardAwaitsChordEnd || !_connection) {
        _chordEndPoll.reset();
        return;
    }
    if (chordModifierHeld()) return;
    _keyboardAwaitsChordEnd = false;
    if (updateKeyboardGrab()) {
        if (!_keyboardAwaitsChordEnd) _chordEndPoll.reset();
        return;
    }
    // Still held elsewhere: asked again on the next round.
    _keyboardAwaitsChordEnd = true;
}

bool X11EventTap::updateKeyboardGrab() {
    if (!_connection) return false;
    bool wanted = false;
    for (const auto& [id, entry] : _monitors->entries) wanted = wanted || (entry.kind == Kind::keyboardTap && entry.enabled);
    if (!wanted) {
        _keyboardAwaitsChordEnd = false;
        _chordEndPoll.reset();
    }
    if (wanted == _keyboardGrabbed || (wanted && _keyboardAwaitsChordEnd)) return true;
    Display* display = _connection->display();
    if (!wanted) {
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
        _keyboardGrabbed = false;
        _keyboardDown.clear();
        _keyboardSwallowed.clear();
        return true;
    }
    // A chord under way (the user holds Ctrl, Alt or Super) keeps the keyboard where it is.
    if (chordModifierHeld()) {
        awaitChordModifiersUp();
        return true;
    }
    // Keys already held belong to whoever had them: their releases go on to that window.
    std::array<char, 32> down{};
    XQueryKeymap(display, down.data());
    _keyboardDown.clear();
    for (quint32 code = 8; code < 256; ++code)
        if (keyIsDown(down, code)) _keyboardDown.insert(code);
    _keyboardSwallowed.clear();
    const bool grabbed = grabKeyboardNow();
    _connection->drain();
    return grabbed;
}

TapVerdict X11EventTap::dispatchKeyboardTaps(const InputEvent& event) {
    const std::shared_ptr<Monitors> monitors = _monitors;
    TapVerdict verdict = TapVerdict::pass;
    for (const quint64 id : monitors->ids(Kind::keyboardTap, event.type)) {
        const auto found = monitors->entries.find(id);
        if (found == monitors->entries.end() || !found->second.enabled) continue;
        const TapHandler handler = found->second.tap;
        if (handler(event) == TapVerdict::consume) {
            verdict = TapVerdict::consume;
            break;
        }
    }
    return verdict;
}

InputEvent X11EventTap::translateKey(const XEvent& event, quint16 macKeyCode, bool press, bool repeat) const {
    const XKeyEvent& key = event.xkey;
    InputEvent translated;
    translated.type = press ? InputEventType::keyDown : InputEventType::keyUp;
    translated.keyCode = macKeyCode;
    translated.flags = flagsOfState(key.state);
    translated.isRepeat = repeat;
    translated.serverTime = static_cast<quint32>(key.time);
    if (const std::optional<QString> fixed = fixedCharactersOfKey(macKeyCode)) {
        translated.characters = *fixed;
        translated.charactersIgnoringModifiers = *fixed;
    } else {
        const unsigned int group = key.state & ~0xFFu;
        translated.characters = charactersOf(key.keycode, key.state & ~(ControlMask | _altMask | _superMask));
        translated.charactersIgnoringModifiers = charactersOf(key.keycode, group | (key.state & (ShiftMask | _numLockMask)));
    }
    return translated;
}

// A key while we hold the whole keyboard. A press the taps take is swallowed with its repeats and
// release; anything else is replayed to the window it was going to. Replaying ends the grab, so
// it is taken again at once for the keys after this one.
void X11EventTap::onKeyboardGrabKey(XEvent& event) {
    Display* display = _connection->display();
    const XKeyEvent& key = event.xkey;
    const auto keycode = static_cast<quint32>(key.keycode);
    const bool press = event.type == KeyPress;
    const std::optional<quint16> mac = macKeyCodeForX11(keycode);
    // The server sends no raw events to the client that holds the keyboard with a core grab, so
    // the monitors and listening taps (the modifier gestures among them) hear the keys from here.
    if (_rawKeysSelected) {
        if (const std::optional<InputEvent> raw = _rawTranslator.translate(keycode, press))
            dispatchListeners(*raw, !QGuiApplication::focusWindow());
        // A listener may have ended the session that wanted the keys, and the grab with it.
        if (!_keyboardGrabbed) {
            XFlush(display);
            return;
        }
    }
    bool consume = false;
    if (press) {
        const bool repeat = _keyboardDown.contains(keycode);
        _keyboardDown.insert(keycode);
        if (mac && !(repeat && !_keyboardSwallowed.contains(keycode)))
            consume = dispatchKeyboardTaps(translateKey(event, *mac, true, repeat)) == TapVerdict::consume;
        if (consume) _keyboardSwallowed.insert(keycode);
        else _keyboardSwallowed.erase(keycode);
    } else {
        _keyboardDown.erase(keycode);
        consume = _keyboardSwallowed.erase(keycode) > 0;
        if (mac) dispatchKeyboardTaps(translateKey(event, *mac, false, false));
    }
    // A handler may have ended the grab (the session that wanted the keys is over): the server
    // already gave up the frozen key with it.
    if (!_keyboardGrabbed) {
        XFlush(display);
        return;
    }
    if (consume) {
        XAllowEvents(display, SyncKeyboard, key.time);
    } else {
        XAllowEvents(display, ReplayKeyboard, key.time);
        _keyboardGrabbed = false;
        if (press && _chordModifierKeys.contains(keycode)) {
            // A chord begins: the keyboard goes back until its modifiers are up.
            _keyboardDown.clear();
            _keyboardSwallowed.clear();
            awaitChordModifiersUp();
        } else if (!grabKeyboardNow()) {
            qCWarning(eventTapLog) << "keyboard grab lost, status" << _keyboardGrabStatus;
        }
    }
    XFlush(display);
}

quint64 X11EventTap::currentModifierFlags() const {
    if (!connection()) return 0;
    XkbStateRec state{};
    if (XkbGetState(_connection->display(), XkbUseCoreKbd, &state) != Success) return _rawTranslator.currentFlags();
    quint64 flags = flagsOfState(state.mods & ~LockMask);
    if (state.locked_mods & LockMask) flags |= EventFlags::capsLock;
    return flags;
}

quint64 X11EventTap::flagsOfState(unsigned int state) const {
    quint64 flags = 0;
    if (state & ShiftMask) flags |= EventFlags::shift;
    if (state & ControlMask) flags |= EventFlags::control;
    if (state & _altMask) flags |= EventFlags::option;
    if (state & _superMask) flags |= EventFlags::command;
    if (state & LockMask) flags |= EventFlags::capsLock;
    return flags;
}

quint32 X11EventTap::pressedMouseButtons() const {
    if (!connection()) return 0;
    Display* display = _connection->display();
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int state = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &state)) return 0;
    quint32 buttons = 0;
    if (state & Button1Mask) buttons |= 1u;
    if (state & Button3Mask) buttons |= 2u;
    if (state & Button2Mask) buttons |= 4u;
    return buttons;
}

double X11EventTap::screenHeight() const {
    // The system's screen space has its origin at the bottom left of the first screen.
    const QScreen* primary = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                 ? QGuiApplication::primaryScreen()
                                 : nullptr;
    Display* display = _connection->display();
    return primary ? primary->geometry().height() : DisplayHeight(display, DefaultScreen(display));
}

QPointF X11EventTap::mouseLocation() const {
    if (!connection()) return {};
    Display* display = _connection->display();
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int state = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &state)) return {};
    return QPointF(rootX, screenHeight() - rootY);
}

QString X11EventTap::charactersOf(quint32 x11Keycode, unsigned int coreState) const {
    KeySym keysym = NoSymbol;
    unsigned int consumed = 0;
    if (!XkbLookupKeySym(_connection->display(), KeyCode(x11Keycode), coreState, &consumed, &keysym) || keysym == NoSymbol)
        return {};
    char utf8[16] = {};
    const int size = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), utf8, sizeof(utf8));
    return size > 1 ? QString::fromUtf8(utf8, size - 1) : QString();
}

QString X11EventTap::lookupCharacters(quint32 x11Keycode, bool shift, bool capsLock) const {
    if (!_connection) return {};
    XkbStateRec state{};
    XkbGetState(_connection->display(), XkbUseCoreKbd, &state);
    unsigned int mods = (shift ? ShiftMask : 0) | (capsLock ? LockMask : 0);
    mods |= state.locked_mods & _numLockMask;
    mods |= state.mods & _level3Mask;
    return charactersOf(x11Keycode, XkbBuildCoreState(mods, state.group));
}

std::pair<QString, QString> X11EventTap::focusedWindowClass() const {
    if (!connection()) return {};
    const auto client = focusedClient(_connection->display());
    if (!client) return {};
    return {client->instance, client->className};
}

void X11EventTap::fakeKey(quint32 x11Keycode, bool press) {
    _extensions->xTestFakeKeyEvent(_connection->display(), x11Keycode, press ? True : False, CurrentTime);
    if (_rawKeysSelected) _ownKeys.emplace_back(x11Keycode, press);
}

std::optional<EventTapError> X11EventTap::postKeyStroke(quint16 keyCode, quint64 flags, std::optional<qint64>) {
    open();
    if (!_connection) return unavailable(_unavailableReason);
    if (!_hasXTest) return unavailable(QStringLiteral("The X server lacks the XTest extension."));
    Display* display = _connection->display();
    // Whatever the keyboard did before goes to the monitors first, so that only the echoes of
    // this stroke are taken for ours.
    XSync(display, False);
    _connection->drain();
    const auto [instance, className] = focusedWindowClass();
    const KeyStroke stroke = platformKeyStroke(keyCode, flags, isTerminalWindowClass(instance, className));

    // Copy and paste follow the letters of the layout, not their positions.
    quint32 keycode = 0;
    if (stroke.flags & EventFlags::control && (stroke.keyCode == 8 || stroke.keyCode == 9))
        keycode = XKeysymToKeycode(display, stroke.keyCode == 8 ? XK_c : XK_v);
    if (keycode == 0) keycode = x11KeycodeForMac(stroke.keyCode).value_or(0);
    if (keycode == 0) {
        return EventTapError{EventTapError::Code::postFailed,
                             QStringLiteral("No key for virtual key code %1.").arg(stroke.keyCode)};
    }

    struct Modifier {
        quint64 flag;
        unsigned int mask;
        KeySym keysym;
    };
    const std::array<Modifier, 4> modifiers{{
        {EventFlags::control, ControlMask, XK_Control_L},
        {EventFlags::shift, ShiftMask, XK_Shift_L},
        {EventFlags::option, _altMask, XK_Alt_L},
        {EventFlags::command, _superMask, XK_Super_L},
    }};
    unsigned int wantedMasks = 0;
    for (const Modifier& modifier : modifiers) {
        if (stroke.flags & modifier.flag) wantedMasks |= modifier.mask;
    }

    // The modifier keys the user holds: the ones the stroke does not want are lifted for its
    // length, so that "exactly these flags" holds.
    std::array<char, 32> down{};
    XQueryKeymap(display, down.data());
    std::vector<quint32> lifted;
    unsigned int heldMasks = 0;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int index = 0; index < 8; ++index) {
            const unsigned int mask = 1u << index;
            if (mask == LockMask || mask == _numLockMask) continue;
            for (int i = 0; i < map->max_keypermod; ++i) {
                const quint32 code = map->modifiermap[index * map->max_keypermod + i];
                if (code == 0 || !keyIsDown(down, code)) continue;
                if (wantedMasks & mask)
                    heldMasks |= mask;
                else if (std::find(lifted.begin(), lifted.end(), code) == lifted.end())
                    lifted.push_back(code);
            }
        }
        XFreeModifiermap(map);
    }
    std::vector<quint32> pressed;
    for (const Modifier& modifier : modifiers) {
        if (!(stroke.flags & modifier.flag) || (heldMasks & modifier.mask)) continue;
        const KeyCode code = XKeysymToKeycode(display, modifier.keysym);
        if (code == 0) {
            return EventTapError{EventTapError::Code::postFailed, QStringLiteral("The keyboard map lacks a modifier key.")};
        }
        pressed.push_back(code);
    }

    int error = 0;
    {
        X11ErrorTrap trap(display);
        for (const quint32 code : lifted) fakeKey(code, false);
        for (const quint32 code : pressed) fakeKey(code, true);
        fakeKey(keycode, true);
        fakeKey(keycode, false);
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) fakeKey(*it, false);
        for (const quint32 code : lifted) fakeKey(code, true);
        error = trap.sync();
    }
    _connection->drain();
    if (error != 0) {
        _ownKeys.clear();
        return EventTapError{EventTapError::Code::postFailed, QStringLiteral("X error %1.").arg(error)};
    }
    return std::nullopt;
}

void X11EventTap::updateSelection() {
    if (!_connection) return;
    // Nothing is watched while nobody asks: the raw stream sees every keystroke of the session.
    const bool keys = _monitors->wants(Kind::global, keyMask) || _monitors->wants(Kind::listeningTap, keyMask);
    const bool buttons =
        _monitors->wants(Kind::global, mouseButtonMask) || _monitors->wants(Kind::listeningTap, mouseButtonMask);
    selectRawEvents(keys, buttons);
    const bool wantLocal = _monitors->count(Kind::local) > 0;
    if (wantLocal && !_localFilter) _localFilter = std::make_unique<LocalKeyFilter>(*this);
    if (!wantLocal) {
        _localFilter.reset();
        _localTranslator.reset();
    }
}

void X11EventTap::selectRawEvents(bool keys, bool buttons) {
    if (keys == _rawKeysSelected && buttons == _rawButtonsSelected) return;
    Display* display = _connection->display();
    if (keys && !_rawKeysSelected) {
        // Start from what is held now: a modifier pressed before we looked still counts.
        std::array<char, 32> down{};
        XQueryKeymap(display, down.data());
        std::vector<quint32> codes;
        for (quint32 code = 8; code < 256; ++code) {
            if (keyIsDown(down, code)) codes.push_back(code);
        }
        XkbStateRec state{};
        XkbGetState(display, XkbUseCoreKbd, &state);
        _rawTranslator.seed(codes, (state.locked_mods & LockMask) != 0);
    }
    if (!keys) {
        _rawTranslator.reset();
        _ownKeys.clear();
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (keys) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    if (buttons) {
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    XIEventMask mask;
    // Master devices only: a slave and its master would report every key twice.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    _extensions->xiSelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // Synced, so that keys typed after this call are seen (and none after a removal).
    XSync(display, False);
    _rawKeysSelected = keys;
    _rawButtonsSelected = buttons;
    _connection->drain();
}

void X11EventTap::onEvent(XEvent& event) {
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        if (_keyboardGrabbed) onKeyboardGrabKey(event);
        else onGrabbedKey(event);
        return;
    case ButtonPress:
    case ButtonRelease: onGrabbedButton(event); return;
    default: break;
    }
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != _xiOpcode) return;
    if (!XGetEventData(_connection->display(), cookie)) return;
    const int type = cookie->evtype;
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    const int detail = raw ? raw->detail : 0;
    const int source = raw ? raw->sourceid : -1;
    const auto time = static_cast<quint32>(raw ? raw->time : 0);
    XFreeEventData(_connection->display(), cookie);
    onRawEvent(type, detail, source, time);
}

void X11EventTap::onRawEvent(int type, int detail, int sourceId, quint32 serverTime) {
    if (detail <= 0) return;
    if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
        if (!_rawKeysSelected) return;
        const auto keycode = static_cast<quint32>(detail);
        const bool press = type == XI_RawKeyPress;
        if (sourceId == _xtestKeyboard && !_ownKeys.empty()) {
            if (_ownKeys.front() == std::make_pair(keycode, press)) {
                _ownKeys.pop_front();
                return;
            }
            // Another client's XTest key in between: lose the count rather than swallow theirs.
            _ownKeys.clear();
        }
        std::optional<InputEvent> translated = _rawTranslator.translate(keycode, press);
        if (translated) translated->serverTime = serverTime;
        // Our own windows' keys come through Qt to the local monitors.
        if (translated) dispatchListeners(*translated, !QGuiApplication::focusWindow());
        if (!press && _keyboardAwaitsChordEnd && _chordModifierKeys.contains(keycode)) retakeKeyboardAfterChord();
        return;
    }
    if ((type == XI_RawButtonPress || type == XI_RawButtonRelease) && detail == 1 && _rawButtonsSelected) {
        InputEvent event;
        event.type = type == XI_RawButtonPress ? InputEventType::leftMouseDown : InputEventType::leftMouseUp;
        event.serverTime = serverTime;
        event.location = mouseLocation();
        event.flags = currentModifierFlags();
        const QPoint qtPoint(int(event.location.x()), int(screenHeight() - event.location.y()));
        const bool overOurs = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                              QGuiApplication::topLevelAt(qtPoint) != nullptr;
        dispatchListeners(event, !overOurs);
    }
}

void X11EventTap::dispatchListeners(const InputEvent& event, bool toGlobalMonitors) {
    const std::shared_ptr<Monitors> monitors = _monitors;
    for (const quint64 id : monitors->ids(Kind::listeningTap, event.type)) {
        const auto found = monitors->entries.find(id);
        if (found == monitors->entries.end() || !found->second.enabled) continue;
        const TapHandler handler = found->second.tap;
        handler(event);
    }
    if (toGlobalMonitors) dispatch(event, false);
}

TapVerdict X11EventTap::dispatchGrabbing(const InputEvent& event) {
    const std::shared_ptr<Monitors> monitors = _monitors;
    for (const quint64 id : monitors->ids(Kind::grabbingTap, event.type)) {
        const auto found = monitors->entries.find(id);
        if (found == monitors->entries.end() || !found->second.enabled) continue;
        const TapGrab& grab = found->second.grab;
        if (event.type == InputEventType::scrollWheel ? !grab.scrollWheel : !grab.keyCodes.contains(event.keyCode))
            continue;
        const TapHandler handler = found->second.tap;
        if (handler(event) == TapVerdict::consume) return TapVerdict::consume;
    }
    return TapVerdict::pass;
}

void X11EventTap::onGrabbedKey(XEvent& event) {
    Display* display = _connection->display();
    const XKeyEvent& key = event.xkey;
    const bool press = event.type == KeyPress;
    const std::optional<quint16> mac = macKeyCodeForX11(key.keycode);
    const bool swallowedBefore = _swallowedDown.contains(key.keycode);
    if (!mac || !_grabbedKeys.contains(key.keycode)) {
        // Another key while we keep the keyboard after a swallowed press, or a release after the
        // tap went away: the server hands it on as if we had never grabbed.
        _swallowedDown.erase(key.keycode);
        XAllowEvents(display, ReplayKeyboard, key.time);
        XFlush(display);
        return;
    }
    const TapVerdict verdict = dispatchGrabbing(translateKey(event, *mac, press, press && swallowedBefore));
    if (!press) {
        // Only a swallowed press leaves us the keyboard, so its release is swallowed with it. The
        // grab ends with the release of the key that began it; until then we keep deciding.
        _swallowedDown.erase(key.keycode);
        XAllowEvents(display, SyncKeyboard, key.time);
    } else if (verdict == TapVerdict::consume) {
        _swallowedDown.insert(key.keycode);
        // Keep deciding: what comes next (repeats, the release, other keys) freezes again.
        XAllowEvents(display, SyncKeyboard, key.time);
    } else {
        _swallowedDown.erase(key.keycode);
        XAllowEvents(display, ReplayKeyboard, key.time);
    }
    XFlush(display);
}

void X11EventTap::onGrabbedButton(XEvent& event) {
    Display* display = _connection->display();
    const XButtonEvent& button = event.xbutton;
    if (event.type == ButtonRelease || int(button.button) < firstScrollButton || int(button.button) > lastScrollButton ||
        !_scrollGrabbed) {
        XAllowEvents(display, event.type == ButtonRelease ? AsyncPointer : ReplayPointer, button.time);
        XFlush(display);
        return;
    }
    InputEvent scroll;
    scroll.type = InputEventType::scrollWheel;
    scroll.flags = flagsOfState(button.state);
    scroll.location = QPointF(button.x_root, screenHeight() - button.y_root);
    switch (button.button) {
    case 4: scroll.scrollDelta = QPointF(0, 1); break;
    case 5: scroll.scrollDelta = QPointF(0, -1); break;
    case 6: scroll.scrollDelta = QPointF(1, 0); break;
    default: scroll.scrollDelta = QPointF(-1, 0); break;
    }
    const TapVerdict verdict = dispatchGrabbing(scroll);
    XAllowEvents(display, verdict == TapVerdict::consume ? AsyncPointer : ReplayPointer, button.time);
    XFlush(display);
}

bool X11EventTap::dispatch(const InputEvent& event, bool local) {
    // Kept alive and listed up front, so handlers may add or remove monitors while they run.
    const std::shared_ptr<Monitors> monitors = _monitors;
    for (const quint64 id : monitors->ids(local ? Kind::local : Kind::global, event.type)) {
        const auto found = monitors->entries.find(id);
        if (found == monitors->entries.end()) continue;
        if (local) {
            const LocalHandler handler = found->second.local;
            if (!handler(event)) return false;
        } else {
            const GlobalHandler handler = found->second.global;
            handler(event);
        }
    }
    return true;
}

}  // namespace tamvo::os::x11
