#include "os/linux/x11_keyboard/x11_grab_thread.h"

#include "os/linux/x11_keyboard/x11_connection.h"
#include "os/linux/x11_keyboard/x11_key_map.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tamvo::os::x11 {

namespace {

Q_LOGGING_CATEGORY(grabLog, "tamvo.os.eventtap", QtInfoMsg)

constexpr int firstScrollButton = 4;
constexpr int lastScrollButton = 7;
// How often a keyboard that is wanted but not ours (a chord under way, another client's grab) is
// asked for again, and how often the main thread is asked whether it answers.
constexpr std::chrono::milliseconds retakeInterval{30};
constexpr std::chrono::milliseconds heartbeatInterval{200};
// How long a key this process sends itself is looked out for.
constexpr std::chrono::seconds ownKeyLifetime{1};

bool inMask(EventMask mask, InputEventType type) { return (mask & eventMaskOf(type)) != 0; }
bool wantsKeys(EventMask mask) { return inMask(mask, InputEventType::keyDown) || inMask(mask, InputEventType::keyUp); }

bool keyIsDown(const std::array<char, 32>& keys, quint32 keycode) {
    return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A main-thread handler's answer, waited for by the grab thread.
struct VerdictBox {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<TapVerdict> verdict;
};

}  // namespace

class X11GrabThread::Server {
public:
    Server(X11GrabThread& owner, std::unique_ptr<X11Connection> connection) : _owner(owner), _connection(std::move(connection)) {
        Display* display = _connection->display();
        _altMask = owner._masks.alt;
        _superMask = owner._masks.super;
        _numLockMask = owner._masks.numLock;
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
        // Held grabbed keys then repeat as presses without releases: a repeat is a press of a key down.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
        _connection->setEventHandler([this](XEvent& event) { onEvent(event); });
        _retake.setInterval(int(retakeInterval.count()));
        QObject::connect(&_retake, &QTimer::timeout, [this] { retakeKeyboard(); });
        _heartbeat.setInterval(int(heartbeatInterval.count()));
        QObject::connect(&_heartbeat, &QTimer::timeout, [this] { checkMainAnswers(); });
    }

    ~Server() {
        _taps.clear();
        refresh();
    }

    void add(std::shared_ptr<Slot> slot) {
        Slot* const key = slot.get();
        _taps.emplace(key, Entry{std::move(slot), false});
        if (!_heartbeat.isActive()) {
            // The main thread answered just now: it made the tap.
            _owner._mainAnsweredMs->store(steadyMs());
            _heartbeat.start();
        }
        refresh();
    }

    void remove(Slot* slot) {
        _taps.erase(slot);
        if (_taps.empty()) _heartbeat.stop();
        refresh();
    }

    // Grabs what the enabled taps want and gives back what none wants any more.
    void refresh() {
        for (;;) {
            std::set<quint32> keys;
            bool scroll = false;
            bool keyboard = false;
            for (auto& [key, entry] : _taps) {
                if (!entry.slot->enabled) continue;
                const Tap& tap = entry.slot->tap;
                scroll = scroll || (!tap.wholeKeyboard && tap.grab.scrollWheel && inMask(tap.mask, InputEventType::scrollWheel));
                if (!wantsKeys(tap.mask)) continue;
                if (tap.wholeKeyboard || entry.wholeKeyboardInstead) {
                    keyboard = true;
                    continue;
                }
                for (const quint16 mac : tap.grab.keyCodes) {
                    if (const auto keycode = x11KeycodeForMac(mac)) keys.insert(*keycode);
                }
            }
            std::vector<quint32> refused;
            if (grabKeys(keys, scroll, refused)) {
                updateKeyboard(keyboard);
                return;
            }
            // Another client holds one of the keys: each tap that wanted one of the new ones takes
            // the whole keyboard instead, and the grabs are worked out again.
            for (auto& [key, entry] : _taps) {
                const Tap& tap = entry.slot->tap;
                if (tap.wholeKeyboard || entry.wholeKeyboardInstead || !wantsKeys(tap.mask)) continue;
                for (const quint16 mac : tap.grab.keyCodes) {
                    const auto keycode = x11KeycodeForMac(mac);
                    if (keycode && std::find(refused.begin(), refused.end(), *keycode) != refused.end()) {
                        entry.wholeKeyboardInstead = true;
                        qCInfo(grabLog).noquote() << "a key of a tap is held by another client; the tap takes the whole keyboard";
                        break;
                    }
                }
            }
        }
    }

private:
    struct Entry {
        std::shared_ptr<Slot> slot;
        // One of its keys is held by another client: it sees the whole keyboard.
        bool wholeKeyboardInstead = false;
    };

    // Grabs `keys` and the wheel (when `scroll`), giving back the rest. False when the server
    // refused one of the new grabs: none of the new ones is then kept, and `refused` holds them.
    bool grabKeys(const std::set<quint32>& keys, bool scroll, std::vector<quint32>& refused) {
        Display* display = _connection->display();
        const Window root = DefaultRootWindow(display);
        std::vector<quint32> added;
        bool ok = true;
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
            std::erase_if(_grabbedKeys, [&keys](quint32 keycode) { return !keys.contains(keycode); });
            _scrollGrabbed = _scrollGrabbed && scroll;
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
            if (trap.sync() != 0) {
                // The server made none of a failed request's grabs; give back the ones it made.
                for (const quint32 keycode : added) XUngrabKey(display, int(keycode), AnyModifier, root);
                trap.sync();
                refused = added;
                ok = false;
            } else {
                _grabbedKeys.insert(added.begin(), added.end());
                _scrollGrabbed = _scrollGrabbed || grabScroll;
            }
        }
        _owner._keysHeld = int(_grabbedKeys.size());
        _owner._holdsWheel = _scrollGrabbed;
        _connection->drain();
        return ok;
    }

    bool chordModifierHeld() const {
        std::array<char, 32> down{};
        XQueryKeymap(_connection->display(), down.data());
        for (const quint32 code : _chordModifierKeys) {
            if (keyIsDown(down, code)) return true;
        }
        return false;
    }

    // Takes or gives back the whole keyboard as the taps want it.
    void updateKeyboard(bool wanted) {
        _keyboardWanted = wanted;
        Display* display = _connection->display();
        if (!wanted) {
            _retake.stop();
            if (_keyboardGrabbed) {
                XUngrabKeyboard(display, CurrentTime);
                XFlush(display);
                setKeyboardGrabbed(false);
            }
            _keyboardDown.clear();
            _keyboardSwallowed.clear();
            return;
        }
        if (_keyboardGrabbed) return;
        retakeKeyboard();
    }

    // The keyboard is wanted and not ours: taken now, unless a chord is under way or another
    // client holds it, in which case it is asked for again a moment later.
    void retakeKeyboard() {
        if (!_keyboardWanted || _keyboardGrabbed) {
            _retake.stop();
            return;
        }
        if (chordModifierHeld()) {
            if (!_retake.isActive()) _retake.start();
            return;
        }
        Display* display = _connection->display();
        // Keys already held belong to whoever had them: their releases go on to that window.
        std::array<char, 32> down{};
        XQueryKeymap(display, down.data());
        _keyboardDown.clear();
        for (quint32 code = 8; code < 256; ++code)
            if (keyIsDown(down, code)) _keyboardDown.insert(code);
        _keyboardSwallowed.clear();
        if (!grabKeyboardNow()) {
            if (!_retake.isActive()) _retake.start();
            return;
        }
        _retake.stop();
        _connection->drain();
    }

    bool grabKeyboardNow() {
        Display* display = _connection->display();
        // Synchronous keyboard: the server holds each key until we said whether it is ours.
        const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeSync, CurrentTime);
        if (status != GrabSuccess) {
            if (status != _lastGrabStatus) qCInfo(grabLog) << "the keyboard is held by another client, grab status" << status;
            _lastGrabStatus = status;
            setKeyboardGrabbed(false);
            return false;
        }
        _lastGrabStatus = status;
        setKeyboardGrabbed(true);
        // The grab starts frozen: let the first key come.
        XAllowEvents(display, SyncKeyboard, CurrentTime);
        XFlush(display);
        return true;
    }

    void setKeyboardGrabbed(bool grabbed) {
        // Said once the server holds every key for us, not when it was asked: keys typed before
        // this still reach the window in front.
        if (grabbed && !_keyboardGrabbed) qCInfo(grabLog) << "the whole keyboard is held";
        _keyboardGrabbed = grabbed;
        _owner._holdsKeyboard = grabbed;
    }

    void onEvent(XEvent& event) {
        switch (event.type) {
        case KeyPress:
        case KeyRelease:
            if (_keyboardGrabbed) onKeyboardGrabKey(event);
            else onGrabbedKey(event);
            return;
        case ButtonPress:
        case ButtonRelease: onGrabbedButton(event); return;
        default: return;
        }
    }

    quint64 flagsOfState(unsigned int state) const { return eventFlagsOfState(state, _altMask, _superMask); }

    QString charactersOf(quint32 x11Keycode, unsigned int coreState) const {
        return charactersOfKey(_connection->display(), x11Keycode, coreState);
    }

    InputEvent translateKey(const XEvent& event, quint16 macKeyCode, bool press, bool repeat) const {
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

    // The verdict of one tap on `event`: at once from a handler made for this thread, else from
    // the main thread within the bound.
    TapVerdict verdictOf(const std::shared_ptr<Slot>& slot, const InputEvent& event) {
        if (slot->tap.handlerThread == TapHandlerThread::input) {
            const std::lock_guard lock(slot->calling);
            return slot->removed ? TapVerdict::pass : slot->tap.handler(event);
        }
        auto box = std::make_shared<VerdictBox>();
        QMetaObject::invokeMethod(
            &_owner._mainContext,
            [slot, event, box] {
                EventTap::TapHandler handler;
                {
                    const std::lock_guard lock(slot->calling);
                    if (!slot->removed) handler = slot->tap.handler;
                }
                const TapVerdict verdict = handler ? handler(event) : TapVerdict::pass;
                const std::lock_guard lock(box->mutex);
                box->verdict = verdict;
                box->answered.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(box->mutex);
        if (box->answered.wait_for(lock, verdictBound, [&box] { return box->verdict.has_value(); })) return *box->verdict;
        lock.unlock();
        qCWarning(grabLog) << "no verdict from the main thread in time: the key goes on and the tap is switched off";
        switchOff(slot);
        return TapVerdict::pass;
    }

    // The platform switches the tap off; its handler hears of it on the main thread.
    void switchOff(const std::shared_ptr<Slot>& slot) {
        slot->enabled = false;
        QMetaObject::invokeMethod(
            &_owner._mainContext,
            [slot] {
                EventTap::TapHandler handler;
                {
                    const std::lock_guard lock(slot->calling);
                    if (!slot->removed) handler = slot->tap.handler;
                }
                InputEvent notice;
                notice.type = InputEventType::tapDisabledByTimeout;
                if (handler) handler(notice);
            },
            Qt::QueuedConnection);
        // Given back after the key at hand is answered.
        _owner.post([](Server& server) { server.refresh(); });
    }

    // Asks the main thread to answer; when it has not answered for too long, every tap goes off.
    void checkMainAnswers() {
        const std::int64_t silent = steadyMs() - _owner._mainAnsweredMs->load();
        if (silent > mainSilenceBound.count()) {
            bool any = false;
            for (auto& [key, entry] : _taps) {
                if (!entry.slot->enabled) continue;
                any = true;
                switchOff(entry.slot);
            }
            if (any) qCWarning(grabLog) << "the main thread did not answer for" << silent << "ms: every grab is given back";
        }
        QMetaObject::invokeMethod(
            &_owner._mainContext, [answered = _owner._mainAnsweredMs] { answered->store(steadyMs()); }, Qt::QueuedConnection);
    }

    // The enabled taps over the whole keyboard that want `type`, and those grabbing taps that took
    // it instead and declared `keyCode`.
    std::vector<std::shared_ptr<Slot>> keyboardTaps(InputEventType type, quint16 keyCode) const {
        std::vector<std::shared_ptr<Slot>> found;
        for (const auto& [key, entry] : _taps) {
            const Tap& tap = entry.slot->tap;
            if (!entry.slot->enabled || !inMask(tap.mask, type)) continue;
            if (tap.wholeKeyboard || (entry.wholeKeyboardInstead && tap.grab.keyCodes.contains(keyCode)))
                found.push_back(entry.slot);
        }
        return found;
    }

    std::vector<std::shared_ptr<Slot>> grabbingTaps(const InputEvent& event) const {
        std::vector<std::shared_ptr<Slot>> found;
        for (const auto& [key, entry] : _taps) {
            const Tap& tap = entry.slot->tap;
            if (!entry.slot->enabled || tap.wholeKeyboard || !inMask(tap.mask, event.type)) continue;
            const bool grabbed = event.type == InputEventType::scrollWheel ? tap.grab.scrollWheel
                                                                           : !entry.wholeKeyboardInstead &&
                                                                                 tap.grab.keyCodes.contains(event.keyCode);
            if (grabbed) found.push_back(entry.slot);
        }
        return found;
    }

    TapVerdict decide(const std::vector<std::shared_ptr<Slot>>& taps, const InputEvent& event) {
        for (const std::shared_ptr<Slot>& slot : taps) {
            if (verdictOf(slot, event) == TapVerdict::consume) return TapVerdict::consume;
        }
        return TapVerdict::pass;
    }

    // A key while we hold the whole keyboard. A press the taps take is swallowed with its
    // repeats and release; anything else is replayed to the window it was going to. Replaying
    // ends the grab, so it is taken again at once for the keys after this one.
    void onKeyboardGrabKey(XEvent& event) {
        Display* display = _connection->display();
        const XKeyEvent& key = event.xkey;
        const auto keycode = static_cast<quint32>(key.keycode);
        const bool press = event.type == KeyPress;
        const std::optional<quint16> mac = macKeyCodeForX11(keycode);
        const bool own = _owner.isOwnKey(keycode, press);
        bool consume = false;
        if (own) {
            // Our own stroke (a typed space, a paste key) is no key of the user's.
            if (press) _keyboardDown.insert(keycode);
            else _keyboardDown.erase(keycode);
        } else if (press) {
            const bool repeat = _keyboardDown.contains(keycode);
            _keyboardDown.insert(keycode);
            if (mac && !(repeat && !_keyboardSwallowed.contains(keycode)))
                consume = decide(keyboardTaps(InputEventType::keyDown, *mac), translateKey(event, *mac, true, repeat)) ==
                          TapVerdict::consume;
            if (consume) _keyboardSwallowed.insert(keycode);
            else _keyboardSwallowed.erase(keycode);
        } else {
            _keyboardDown.erase(keycode);
            consume = _keyboardSwallowed.erase(keycode) > 0;
            if (mac) decide(keyboardTaps(InputEventType::keyUp, *mac), translateKey(event, *mac, false, false));
        }
        if (consume) {
            XAllowEvents(display, SyncKeyboard, key.time);
        } else {
            XAllowEvents(display, ReplayKeyboard, key.time);
            setKeyboardGrabbed(false);
            if (press && _chordModifierKeys.contains(keycode)) {
                // A chord begins: the keyboard goes back until its modifiers are up.
                _keyboardDown.clear();
                _keyboardSwallowed.clear();
                _retake.start();
            } else {
                retakeKeyboard();
            }
        }
        XFlush(display);
    }

    void onGrabbedKey(XEvent& event) {
        Display* display = _connection->display();
        const XKeyEvent& key = event.xkey;
        const bool press = event.type == KeyPress;
        const std::optional<quint16> mac = macKeyCodeForX11(key.keycode);
        const bool swallowedBefore = _swallowedDown.contains(key.keycode);
        // Our own stroke (a typed space, a paste key) goes on as if we had not grabbed.
        const bool own = _owner.isOwnKey(static_cast<quint32>(key.keycode), press);
        if (!mac || !_grabbedKeys.contains(key.keycode) || (own && !swallowedBefore)) {
            // Another key while we keep the keyboard after a swallowed press, or a release after
            // the tap went away: the server hands it on as if we had never grabbed.
            _swallowedDown.erase(key.keycode);
            XAllowEvents(display, ReplayKeyboard, key.time);
            XFlush(display);
            return;
        }
        const InputEvent translated = translateKey(event, *mac, press, press && swallowedBefore);
        const TapVerdict verdict = decide(grabbingTaps(translated), translated);
        if (!press) {
            // Only a swallowed press leaves us the keyboard, so its release is swallowed with it.
            // The grab ends with the release of the key that began it; until then we keep deciding.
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

    void onGrabbedButton(XEvent& event) {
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
        scroll.location = QPointF(button.x_root, _owner._flipHeight.load() - button.y_root);
        switch (button.button) {
        case 4: scroll.scrollDelta = QPointF(0, 1); break;
        case 5: scroll.scrollDelta = QPointF(0, -1); break;
        case 6: scroll.scrollDelta = QPointF(1, 0); break;
        default: scroll.scrollDelta = QPointF(-1, 0); break;
        }
        const TapVerdict verdict = decide(grabbingTaps(scroll), scroll);
        XAllowEvents(display, verdict == TapVerdict::consume ? AsyncPointer : ReplayPointer, button.time);
        XFlush(display);
    }

    X11GrabThread& _owner;
    std::unique_ptr<X11Connection> _connection;
    std::map<Slot*, Entry> _taps;
    unsigned int _altMask = 0;
    unsigned int _superMask = 0;
    unsigned int _numLockMask = 0;
    std::set<quint32> _chordModifierKeys;
    std::set<quint32> _grabbedKeys;
    bool _scrollGrabbed = false;
    // Grabbed keys whose press was swallowed and not yet released.
    std::set<quint32> _swallowedDown;
    bool _keyboardWanted = false;
    bool _keyboardGrabbed = false;
    int _lastGrabStatus = GrabSuccess;
    std::set<quint32> _keyboardDown;
    std::set<quint32> _keyboardSwallowed;
    QTimer _retake;
    QTimer _heartbeat;
};

X11GrabThread::X11GrabThread(ModifierMasks masks)
    : _masks(masks), _mainAnsweredMs(std::make_shared<std::atomic<std::int64_t>>(steadyMs())) {
    setObjectName(QStringLiteral("tamvo-key-grabs"));
    _inbox.moveToThread(this);
    start();
}

X11GrabThread::~X11GrabThread() {
    quit();
    wait();
}

void X11GrabThread::run() {
    QString error;
    std::unique_ptr<X11Connection> connection = X11Connection::open(&error);
    if (!connection) {
        qCWarning(grabLog).noquote() << "the keys of taps cannot be taken:" << error;
        _inbox.moveToThread(nullptr);
        return;
    }
    {
        Server server(*this, std::move(connection));
        _server = &server;
        exec();
        _server = nullptr;
    }
    _inbox.moveToThread(nullptr);
}

void X11GrabThread::post(std::function<void(Server&)> work) {
    QMetaObject::invokeMethod(
        &_inbox,
        [this, work = std::move(work)] {
            if (_server) work(*_server);
        },
        Qt::QueuedConnection);
}

std::shared_ptr<X11GrabThread::Slot> X11GrabThread::add(Tap tap) {
    auto slot = std::make_shared<Slot>(std::move(tap));
    post([slot](Server& server) { server.add(slot); });
    return slot;
}

void X11GrabThread::remove(const std::shared_ptr<Slot>& slot) {
    {
        const std::lock_guard lock(slot->calling);
        slot->removed = true;
    }
    post([key = slot.get(), keep = slot](Server& server) { server.remove(key); });
}

void X11GrabThread::expectOwnKeys(const std::vector<std::pair<quint32, bool>>& keys) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(_ownKeysMutex);
    for (const auto& [keycode, press] : keys) _ownKeys.push_back(OwnKey{keycode, press, now});
}

bool X11GrabThread::isOwnKey(quint32 keycode, bool press) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(_ownKeysMutex);
    while (!_ownKeys.empty() && now - _ownKeys.front().sentAt > ownKeyLifetime) _ownKeys.pop_front();
    const auto found = std::find_if(_ownKeys.begin(), _ownKeys.end(),
                                    [&](const OwnKey& own) { return own.keycode == keycode && own.press == press; });
    if (found == _ownKeys.end()) return false;
    // Ours came in the order they were sent: those before it will not come here.
    _ownKeys.erase(_ownKeys.begin(), std::next(found));
    return true;
}

void X11GrabThread::setEnabled(const std::shared_ptr<Slot>& slot, bool enabled) {
    if (slot->enabled.exchange(enabled) == enabled) return;
    post([](Server& server) { server.refresh(); });
}

}  // namespace tamvo::os::x11
