#include "os/linux/x11_keyboard/x11_event_tap.h"

#include "os/linux/x11_keyboard/x11_connection.h"
#include "os/linux/x11_keyboard/x11_grab_thread.h"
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

// After the Qt headers: it brings Xlib's macros.
#include "os/linux/x11_keyboard/x11_input_extensions.h"

namespace tamvo::os::x11 {

namespace {

Q_LOGGING_CATEGORY(eventTapLog, "tamvo.os.eventtap", QtInfoMsg)

enum class Kind { global, local, listeningTap };

constexpr EventMask mouseButtonMask =
    eventMaskOf(InputEventType::leftMouseDown) | eventMaskOf(InputEventType::leftMouseUp);
constexpr EventMask keyMask = keyEventsMask;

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

// An active tap, served by the grab thread.
class GrabTapHandle : public ActiveEventTap {
public:
    GrabTapHandle(std::weak_ptr<X11GrabThread> grabs, std::shared_ptr<X11GrabThread::Slot> slot)
        : _grabs(std::move(grabs)), _slot(std::move(slot)) {}
    ~GrabTapHandle() override {
        if (const auto grabs = _grabs.lock()) {
            grabs->remove(_slot);
        } else {
            const std::lock_guard lock(_slot->calling);
            _slot->removed = true;
        }
    }
    void setEnabled(bool enabled) override {
        if (const auto grabs = _grabs.lock()) grabs->setEnabled(_slot, enabled);
    }
    bool isEnabled() const override { return !_grabs.expired() && _slot->enabled; }

private:
    std::weak_ptr<X11GrabThread> _grabs;
    std::shared_ptr<X11GrabThread::Slot> _slot;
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

    int event = 0, error = 0, major = 0, minor = 0;
    _hasXTest = _extensions->xTestQueryExtension(display, &event, &error, &major, &minor);
    int devices = 0;
    if (XIDeviceInfo* info = _extensions->xiQueryDevice(display, XIAllDevices, &devices)) {
        for (int i = 0; i < devices; ++i) {
            if (info[i].use == XISlaveKeyboard && QByteArray(info[i].name).contains("XTEST")) _xtestKeyboard = info[i].deviceid;
        }
        _extensions->xiFreeDeviceInfo(info);
    }
    const KeyTranslator::CharacterLookup lookup = [this](quint32 keycode, bool shift, bool capsLock) {
        return lookupCharacters(keycode, shift, capsLock);
    };
    _rawTranslator.setCharacterLookup(lookup);
    _localTranslator.setCharacterLookup(lookup);
    _connection->setEventHandler([this](XEvent& event) { onEvent(event); });
    _monitors->changed = [this] { updateSelection(); };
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
    // Its grabs go with its thread.
    _grabs.reset();
    _monitors->changed = nullptr;
    _localFilter.reset();
    if (!_connection) return;
    selectRawEvents(false, false);
    _monitors->entries.clear();
}

std::unique_ptr<EventMonitor> X11EventTap::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
    open();
    if (!_connection) return nullptr;
    const quint64 id = _monitors->nextId++;
    _monitors->entries[id] = Monitors::Entry{Kind::global, mask, std::move(handler), {}, {}, true};
    updateSelection();
    return std::make_unique<MonitorHandle>(_monitors, id);
}

std::unique_ptr<EventMonitor> X11EventTap::addLocalMonitor(EventMask mask, LocalHandler handler) {
    open();
    if (!_connection) return nullptr;
    const quint64 id = _monitors->nextId++;
    _monitors->entries[id] = Monitors::Entry{Kind::local, mask, {}, std::move(handler), {}, true};
    updateSelection();
    return std::make_unique<MonitorHandle>(_monitors, id);
}

TapCreation X11EventTap::createTap(TapLocation, EventMask mask, bool listenOnly, TapHandler handler,
                                   TapHandlerThread thread) {
    open();
    if (!_connection) return TapCreation{nullptr, unavailable(_unavailableReason)};
    if (!listenOnly) {
        // An active tap over every key: the whole keyboard is grabbed while the tap lives and is
        // enabled. Only key events reach it.
        if (!inMask(mask, InputEventType::keyDown) && !inMask(mask, InputEventType::keyUp))
            return TapCreation{nullptr, unavailable(QStringLiteral("An active tap on X11 sees keys only."))};
        return addActiveTap(true, mask, {}, std::move(handler), thread);
    }
    const quint64 id = _monitors->nextId++;
    _monitors->entries[id] = Monitors::Entry{Kind::listeningTap, mask, {}, {}, std::move(handler), true};
    updateSelection();
    return TapCreation{std::make_unique<MonitorHandle>(_monitors, id), std::nullopt};
}

TapCreation X11EventTap::createGrabbingTap(TapLocation, EventMask mask, const TapGrab& grab, TapHandler handler,
                                           TapHandlerThread thread) {
    open();
    if (!_connection) return TapCreation{nullptr, unavailable(_unavailableReason)};
    bool anything = grab.scrollWheel && inMask(mask, InputEventType::scrollWheel);
    for (const quint16 key : grab.keyCodes) anything = anything || x11KeycodeForMac(key).has_value();
    if (!anything) return TapCreation{nullptr, unavailable(QStringLiteral("None of the keys can be grabbed."))};
    return addActiveTap(false, mask, grab, std::move(handler), thread);
}

TapCreation X11EventTap::addActiveTap(bool wholeKeyboard, EventMask mask, const TapGrab& grab, TapHandler handler,
                                      TapHandlerThread thread) {
    if (!_grabs) _grabs = std::make_shared<X11GrabThread>(X11GrabThread::ModifierMasks{_altMask, _superMask, _numLockMask});
    _grabs->setFlipHeight(screenHeight());
    X11GrabThread::Tap tap;
    tap.wholeKeyboard = wholeKeyboard;
    tap.mask = mask;
    tap.grab = grab;
    tap.handler = std::move(handler);
    tap.handlerThread = thread;
    return TapCreation{std::make_unique<GrabTapHandle>(_grabs, _grabs->add(std::move(tap))), std::nullopt};
}

quint64 X11EventTap::currentModifierFlags() const {
    if (!connection()) return 0;
    XkbStateRec state{};
    if (XkbGetState(_connection->display(), XkbUseCoreKbd, &state) != Success) return _rawTranslator.currentFlags();
    quint64 flags = flagsOfState(state.mods & ~LockMask);
    if (state.locked_mods & LockMask) flags |= EventFlags::capsLock;
    return flags;
}

quint64 X11EventTap::flagsOfState(unsigned int state) const { return eventFlagsOfState(state, _altMask, _superMask); }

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
    return charactersOfKey(_connection->display(), x11Keycode, coreState);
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

    std::vector<std::pair<quint32, bool>> strokes;
    for (const quint32 code : lifted) strokes.emplace_back(code, false);
    for (const quint32 code : pressed) strokes.emplace_back(code, true);
    strokes.emplace_back(keycode, true);
    strokes.emplace_back(keycode, false);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) strokes.emplace_back(*it, false);
    for (const quint32 code : lifted) strokes.emplace_back(code, true);
    // Our taps' grabs let them pass: they are no keys of the user's.
    if (_grabs) _grabs->expectOwnKeys(strokes);
    int error = 0;
    {
        X11ErrorTrap trap(display);
        for (const auto& [code, press] : strokes) fakeKey(code, press);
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
