// The keys of a take: the gesture detector that starts it, the keys taken while it is recognised,
// and the monitors and Esc tap that end or cancel it.

#include "dictate_engine.h"
#include "dictate_engine_internal.h"

#include "app_hotkeys_settings.h"

#include "os/event_tap.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tamvo {

using namespace dictate_internal;

// --- the gesture detector -------------------------------------------------------------------

void DictateEngine::armDetector() {
    if (!enabled()) {
        detector().stop();
        return;
    }
    if (const auto modifier = AppHotkeysSettings::gestureModifier(_hotkeys.voiceStart())) {
        setGesture(*modifier);
        startDetector();
    } else if (doubleTapEnabled()) {
        startDetector();
    } else {
        detector().stop();
    }
}

void DictateEngine::startDetector() {
    detector().setPrimaryModifier(gesture());
    const Alive alive = _alive;
    // The keys of the take a double tap starts are taken the moment it is recognised: a digit
    // pressed right after the second tap chooses the preset, and never reaches the application.
    detector().onDoubleTapRecognised = [alive] { withEngine(alive, [](DictateEngine& engine) { engine.takeKeysEarly(); }); };
    const auto later = [alive](std::function<void(DictateEngine&)> work) {
        return [alive, work = std::move(work)] { withEngine(alive, [&](DictateEngine& engine) { engine.post(work); }); };
    };
    detector().start(
        later([](DictateEngine& engine) { detach(engine.startGestureTake(Drive::hold)); }),
        later([](DictateEngine& engine) {
            if (engine._drive == Drive::hold && engine.state() == kDictateListening) detach(engine.finish());
        }),
        later([](DictateEngine& engine) {
            // A start while the last take is still being sent (or shown) starts a new take; the
            // last one goes on by itself.
            if (engine.state() == kDictateListening) detach(engine.finish());
            else detach(engine.startGestureTake(Drive::freeTalk));
        }),
        later([](DictateEngine& engine) { engine.openPicker(); }));
}

QCoro::Task<void> DictateEngine::startGestureTake(Drive drive) {
    const Alive alive = _alive;
    // A take already recording keeps its preset; otherwise the new take starts from home.
    if (state() != kDictateListening) returnToHomePreset();
    co_await begin(drive);
    // Keys taken for a take that did not begin go back.
    if (!alive.expired() && _earlyKeys) releaseEarlyKeys();
}

void DictateEngine::takeKeysEarly() {
    // A double tap during a take ends it: no keys are taken for that one.
    if (state() == kDictateListening || _earlyKeys) return;
    _earlyKeys = true;
    _earlyKeyPresses.clear();
    _earlyEscape = false;
    installLatchInterceptor();
    installEscapeTap();
    dictateLog(QStringLiteral("keys taken for the take being recognised"));
}

void DictateEngine::releaseEarlyKeys() {
    _earlyKeys = false;
    _earlyKeyPresses.clear();
    _earlyEscape = false;
    _latchRouting.remove();
    if (state() != kDictateListening) _escapeTap.reset();
}

// --- monitors -------------------------------------------------------------------------------

void DictateEngine::removeMonitors(bool keepKeysTaken) {
    chordStop().stop();
    removeGestureReleaseWatch();
    _escapeMonitors.clear();
    if (keepKeysTaken && _earlyKeys) {
        // The keys taken for the take being recognised stay with it.
        _picker.hide();
        return;
    }
    _earlyKeys = false;
    _earlyKeyPresses.clear();
    _earlyEscape = false;
    endPresetLatch();
    _escapeTap.reset();
}

void DictateEngine::installFreeTalkStop() {
    const Alive alive = _alive;
    installGestureReleaseWatch(
        [alive] {
            const auto engine = alive.lock();
            return engine && (*engine)->state() == kDictateListening && (*engine)->_drive == Drive::freeTalk;
        },
        [alive] {
            const auto engine = alive.lock();
            return engine ? voiceGestureEventFlag((*engine)->gesture()) : quint64(0);
        },
        [alive] {
            withEngine(alive, [](DictateEngine& engine) {
                // A double tap that ends a take ends it with its first tap: its second tap is no
                // new gesture. Told now, in the order of the keys, however late the finish runs.
                engine.detector().tapEndedTake(std::chrono::duration<double>(stopGestureRest).count());
                engine.post([](DictateEngine& e) { detach(e.finish()); });
            });
        });
}

void DictateEngine::installChordStop() {
    const Alive alive = _alive;
    VoiceEngine::installChordStop(_hotkeys.voiceStart(), [alive] {
        withEngine(alive, [](DictateEngine& engine) { engine.post([](DictateEngine& e) { detach(e.finish()); }); });
    });
}

void DictateEngine::installEscape() {
    _escapeMonitors.clear();
    // A tap taken when the take was recognised stays: Esc never goes to the application between.
    if (state() != kDictateListening) _escapeTap.reset();
    const Alive alive = _alive;
    const os::EventMask keyDowns = os::eventMaskOf(os::InputEventType::keyDown);
    // The global monitor sees the keys a tap takes as well: it acts only where no tap takes Esc,
    // so that a key is never handled twice.
    const auto untapped = [alive] {
        const auto engine = alive.lock();
        return engine && !(*engine)->_escapeTap;
    };
    // The event tap lets a handler remove monitors, its own included, while it runs.
    if (auto global = _eventTap.addGlobalMonitor(keyDowns, [alive, untapped](const os::InputEvent& event) {
            if (event.keyCode == kDictateEscKey && untapped())
                withEngine(alive, [](DictateEngine& engine) { engine.cancelFor(QStringLiteral("Esc was pressed")); });
        }))
        _escapeMonitors.push_back(std::move(global));
    // An Esc that reaches a window of ours was taken by no tap (the tap is there but the platform
    // did not hold the key yet, or it was switched off): it ends the take here.
    if (auto local = _eventTap.addLocalMonitor(keyDowns, [alive](const os::InputEvent& event) {
            if (event.keyCode != kDictateEscKey) return true;
            withEngine(alive, [](DictateEngine& engine) { engine.cancelFor(QStringLiteral("Esc was pressed")); });
            return false;
        }))
        _escapeMonitors.push_back(std::move(local));
    if (state() == kDictateListening && !_escapeTap) installEscapeTap();
}

void DictateEngine::installEscapeTap() {
    const Alive alive = _alive;
    // Decides on the input thread: it touches nothing of the engine there, and hands the Esc to
    // the main thread through the application object, which outlives every engine.
    const auto handler = [alive](const os::InputEvent& event) {
        if (event.type == os::InputEventType::tapDisabledByTimeout || event.type == os::InputEventType::tapDisabledByUserInput) {
            // A notice comes on the main thread: the tap is taken again while it is wanted.
            withEngine(alive, [](DictateEngine& engine) {
                if (engine._escapeTap) engine._escapeTap->setEnabled(true);
            });
            return os::TapVerdict::pass;
        }
        if (event.keyCode != kDictateEscKey) return os::TapVerdict::pass;
        if (event.type == os::InputEventType::keyDown && !event.isRepeat) {
            // Never from inside the tap: the cancel removes it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive] {
                    withEngine(alive, [](DictateEngine& engine) {
                        if (engine.state() == kDictateListening) engine.cancelFor(QStringLiteral("Esc was pressed"));
                        else if (engine._earlyKeys) engine._earlyEscape = true;
                    });
                },
                Qt::QueuedConnection);
        }
        return os::TapVerdict::consume;
    };
    const os::EventMask keys = os::eventMaskOf(os::InputEventType::keyDown) | os::eventMaskOf(os::InputEventType::keyUp);
    os::TapGrab grab;
    grab.keyCodes.append(kDictateEscKey);
    for (const bool wholeKeyboard : {false, true}) {
        for (const os::TapLocation location : {os::TapLocation::session, os::TapLocation::hid}) {
            os::TapCreation created =
                wholeKeyboard ? _eventTap.createTap(location, keys, false, handler, os::TapHandlerThread::input)
                              : _eventTap.createGrabbingTap(location, keys, grab, handler, os::TapHandlerThread::input);
            if (!created.tap) continue;
            _escapeTap = std::move(created.tap);
            _escapeTap->setEnabled(true);
            return;
        }
    }
    dictateLog(QStringLiteral("Esc cannot be taken from other windows; it is watched only"));
}

}  // namespace tamvo
