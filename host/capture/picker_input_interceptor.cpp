#include "picker_input_interceptor.h"

#include "capture_system_log.h"

#include <QMetaObject>
#include <QObject>

#include <array>
#include <cmath>

namespace tamvo {

namespace {

void interceptorLog(const QString& text) { qCInfo(lcCapture).noquote() << "PickerInputInterceptor: " + text; }

// Scrolls this small on both axes are resting fingers, not a gesture.
constexpr double kPickerScrollDeadZone = 0.01;

const os::EventMask kPickerKeyEvents = os::eventMaskOf(os::InputEventType::keyDown) | os::eventMaskOf(os::InputEventType::keyUp);
const os::EventMask kPickerInterceptedEvents = kPickerKeyEvents | os::eventMaskOf(os::InputEventType::scrollWheel);

}  // namespace

const std::set<qint64>& PickerInputInterceptor::slotKeys() {
    static const std::set<qint64> keys{18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
    return keys;
}

const std::set<qint64>& PickerInputInterceptor::navKeys() {
    using namespace os::KeyCodes;
    static const std::set<qint64> keys{upArrow, downArrow, leftArrow, rightArrow, returnKey, keypadEnter, space, escape};
    return keys;
}

PickerInputInterceptor::PickerInputInterceptor(os::EventTap& eventTap)
    : _events(eventTap), _mainQueue(std::make_unique<QObject>()) {}

PickerInputInterceptor::~PickerInputInterceptor() {
    // The tap first: once it is gone its handler no longer runs on the input thread. Then the
    // queued calls die with their receiver, before the members they would read.
    tearDownTapOnly();
    _mainQueue.reset();
}

void PickerInputInterceptor::post(std::function<void()> work) {
    QMetaObject::invokeMethod(_mainQueue.get(), std::move(work), Qt::QueuedConnection);
}

void PickerInputInterceptor::start() {
    tearDownTapOnly();
    _active = true;
    struct Location {
        os::TapLocation location;
        const char* name;
    };
    static constexpr std::array<Location, 2> locations{{{os::TapLocation::session, "session"}, {os::TapLocation::hid, "hid"}}};
    // The tap sees only the keys it takes (and the scroll wheel): where taking a key means
    // grabbing it, nothing else of the user's typing passes through us.
    os::TapGrab grab;
    grab.scrollWheel = true;
    for (const std::set<qint64>* keys : {&slotKeys(), &navKeys()})
        for (const qint64 key : *keys) grab.keyCodes.append(static_cast<quint16>(key));
    const auto handler = [this](const os::InputEvent& event) { return handle(event); };
    // Where some of the keys are held by another client (a window manager binds chords of the
    // arrows and digits), the whole keyboard is taken instead: the keys of a take never reach
    // another window, and every other key is handed on to the window it was going to.
    for (const bool wholeKeyboard : {false, true}) {
        for (const Location& location : locations) {
            os::TapCreation created =
                wholeKeyboard ? _events.createTap(location.location, kPickerKeyEvents, false, handler, os::TapHandlerThread::input)
                              : _events.createGrabbingTap(location.location, kPickerInterceptedEvents, grab, handler,
                                                          os::TapHandlerThread::input);
            if (!created.tap) continue;
            _eventTap = std::move(created.tap);
            _eventTap->setEnabled(true);
            _isRunning = true;
            interceptorLog(QStringLiteral("STARTED (%1%2) handlers=%3")
                               .arg(QLatin1String(location.name),
                                    wholeKeyboard ? QStringLiteral(", whole keyboard") : QString(),
                                    onKeyDown ? QStringLiteral("set") : QStringLiteral("NIL")));
            return;
        }
    }
    _active = false;
    _isRunning = false;
    interceptorLog(QStringLiteral("FAILED to create tap"));
}

void PickerInputInterceptor::stop() {
    _active = false;
    tearDownTapOnly();
    onKeyDown = nullptr;
    onScroll = nullptr;
    _isRunning = false;
    interceptorLog(QStringLiteral("stopped"));
}

void PickerInputInterceptor::tearDownTapOnly() {
    if (_eventTap) _eventTap->setEnabled(false);
    _eventTap.reset();
    std::lock_guard guard(_lock);
    _swallowedKeyCodes.clear();
}

os::TapVerdict PickerInputInterceptor::handle(const os::InputEvent& event) {
    switch (event.type) {
    case os::InputEventType::tapDisabledByTimeout:
    case os::InputEventType::tapDisabledByUserInput:
        if (_eventTap) _eventTap->setEnabled(true);
        return os::TapVerdict::pass;
    default: break;
    }
    if (!_active) return os::TapVerdict::pass;

    switch (event.type) {
    case os::InputEventType::keyDown: {
        const qint64 code = event.keyCode;
        if (!slotKeys().contains(code) && !navKeys().contains(code)) return os::TapVerdict::pass;
        const bool isRepeat = event.isRepeat;
        {
            std::lock_guard guard(_lock);
            _swallowedKeyCodes.insert(code);
        }
        post([this, code, isRepeat] {
            if (onKeyDown) {
                // A copy: the handler may stop the interceptor, which clears it.
                const auto handler = onKeyDown;
                handler(static_cast<quint16>(code), isRepeat);
            } else {
                interceptorLog(QStringLiteral("key %1 swallowed but onKeyDown is NIL").arg(code));
            }
        });
        return os::TapVerdict::consume;
    }
    case os::InputEventType::keyUp: {
        std::lock_guard guard(_lock);
        return _swallowedKeyCodes.erase(event.keyCode) > 0 ? os::TapVerdict::consume : os::TapVerdict::pass;
    }
    case os::InputEventType::scrollWheel: {
        const double axis1 = event.scrollDelta.y();
        const double axis2 = event.scrollDelta.x();
        if (std::abs(axis1) <= kPickerScrollDeadZone && std::abs(axis2) <= kPickerScrollDeadZone) return os::TapVerdict::pass;
        post([this, axis1, axis2] {
            if (onScroll) {
                const auto handler = onScroll;
                handler(axis1, axis2);
            }
        });
        return os::TapVerdict::consume;
    }
    default: return os::TapVerdict::pass;
    }
}

struct LatchKeyRouting::State {
    std::function<void(quint16, bool)> handleLatchKey;
    std::function<bool()> latchOpen;
    bool isOpen() const { return latchOpen && latchOpen(); }
};

const std::set<quint16>& LatchKeyRouting::latchKeys() {
    using namespace os::KeyCodes;
    static const std::set<quint16> keys{18, 19, 20, 21, 23, 22, 26, 28, 25, 29, leftArrow, rightArrow, downArrow, upArrow, escape};
    return keys;
}

LatchKeyRouting::LatchKeyRouting(PickerInputInterceptor& interceptor, os::EventTap& eventTap)
    : _interceptor(interceptor), _events(eventTap), _state(std::make_shared<State>()) {}

LatchKeyRouting::~LatchKeyRouting() = default;

void LatchKeyRouting::install(std::function<void(quint16, bool)> handleLatchKey, std::function<bool()> latchOpen) {
    _state->handleLatchKey = std::move(handleLatchKey);
    _state->latchOpen = std::move(latchOpen);
    const std::weak_ptr<State> weak = _state;

    // The interceptor already calls from the event loop, in arrival order.
    _interceptor.onKeyDown = [weak](quint16 keyCode, bool isRepeat) {
        if (const auto state = weak.lock(); state && state->handleLatchKey) state->handleLatchKey(keyCode, isRepeat);
    };
    _interceptor.onScroll = nullptr;
    _interceptor.start();

    removeLatchMonitors();
    PickerInputInterceptor* interceptor = &_interceptor;
    const os::EventMask keyDowns = os::eventMaskOf(os::InputEventType::keyDown);
    auto global = _events.addGlobalMonitor(keyDowns, [weak, interceptor](const os::InputEvent& event) {
        const auto state = weak.lock();
        if (!state || !state->isOpen() || interceptor->isRunning()) return;
        if (state->handleLatchKey) state->handleLatchKey(event.keyCode, event.isRepeat);
    });
    // A latch key that reaches a window of ours was taken by no tap (the interceptor's keys were
    // not held yet, or it could not be made): the latch acts on it here.
    auto local = _events.addLocalMonitor(keyDowns, [weak](const os::InputEvent& event) {
        const auto state = weak.lock();
        if (!state || !state->isOpen() || !latchKeys().contains(event.keyCode)) return true;
        if (state->handleLatchKey) state->handleLatchKey(event.keyCode, event.isRepeat);
        return false;
    });
    if (global) _latchMonitors.push_back(std::move(global));
    if (local) _latchMonitors.push_back(std::move(local));
}

void LatchKeyRouting::remove() {
    _interceptor.stop();
    removeLatchMonitors();
}

void LatchKeyRouting::removeLatchMonitors() { _latchMonitors.clear(); }

}  // namespace tamvo
