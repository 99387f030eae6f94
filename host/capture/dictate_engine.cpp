#include "dictate_engine.h"

#include "capture_system_log.h"
#include "kept_dictation_takes.h"
#include "text_selection_manager.h"
#include "voice_recorder.h"

#include "app_hotkeys_settings.h"
#include "capture_log.h"
#include "product_bridge.h"

#include "os/event_tap.h"
#include "os/workspace.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace tamvo {

namespace {

const QString kDictateListening = QStringLiteral("listening");
const QString kDictateTranscribing = QStringLiteral("transcribing");
const QString kDictateSuccess = QStringLiteral("success");
const QString kDictateError = QStringLiteral("error");
const QString kDictateArea = QStringLiteral("dictate");

constexpr quint16 kDictateEscKey = os::KeyCodes::escape;
constexpr quint16 kDictateLeftArrow = os::KeyCodes::leftArrow;
constexpr quint16 kDictateRightArrow = os::KeyCodes::rightArrow;
constexpr quint16 kDictateDownArrow = os::KeyCodes::downArrow;
constexpr quint16 kDictateUpArrow = os::KeyCodes::upArrow;

void dictateLog(const QString& text) { qCInfo(lcCapture).noquote() << QStringLiteral("DictateEngine: ") + text; }

std::optional<QString> dictateNonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Runs its action when it goes, unless released first.
class DictateOnExit {
public:
    explicit DictateOnExit(std::function<void()> action) : _action(std::move(action)) {}
    DictateOnExit(const DictateOnExit&) = delete;
    DictateOnExit& operator=(const DictateOnExit&) = delete;
    ~DictateOnExit() {
        if (_action) _action();
    }
    void release() { _action = nullptr; }

private:
    std::function<void()> _action;
};

// 1-based position of `id` in `ordered`; 1 when it is not there.
int dictateLatchPosition(const std::vector<CapturePreset>& ordered, const QString& id) {
    const auto found = std::find_if(ordered.begin(), ordered.end(), [&](const CapturePreset& p) { return p.id == id; });
    return found == ordered.end() ? 1 : static_cast<int>(found - ordered.begin()) + 1;
}

}  // namespace

const QString DictateEngine::interruptedMessage = QStringLiteral("Microphone was interrupted.");
const QString DictateEngine::noWordsMessage = QStringLiteral("No words were returned. Try again.");
const QString DictateEngine::unconfirmedMessage = QStringLiteral("Could not confirm insertion. Text copied to clipboard.");
const QString DictateEngine::presetsLoadingMessage =
    QStringLiteral("Presets still loading — wait a moment and try Dictate again.");
const QString DictateEngine::noPresetsMessage =
    QStringLiteral("This account has no voice presets — add one in Settings → Dictate, then dictate again.");
const QString DictateEngine::silenceMessage = QStringLiteral(
    "The microphone gave only silence. Check in the sound settings that the right input is chosen and not muted, then try again.");
const QString DictateEngine::signedOutMessage = QStringLiteral("Signed out — click Dev sign-in in Desk, then dictate again.");
const QString DictateEngine::recoveredMessage = QStringLiteral("Microphone recovered — try Dictate again.");
const QString DictateEngine::stoppedMessage = QStringLiteral("Microphone stopped — try Dictate again.");
const QString DictateEngine::clickIntoFieldMessage =
    QStringLiteral("Nothing here takes text. Click into a text field, then press Paste here — or Copy it.");
const QString DictateEngine::movedOnMessage =
    QStringLiteral("Your kept dictation arrived after you moved on. Click where it goes, then press Paste here — or Copy it.");
const QString DictateEngine::copiedMessage = QStringLiteral("Copied — paste it with Ctrl+V where it goes.");
const QString DictateEngine::notPastedHereMessage =
    QStringLiteral("Could not paste here. Click into a text field, then press Paste here — or Copy it.");
const QString DictateEngine::noMicrophoneMessage =
    QStringLiteral("No microphone is connected. Connect a microphone, then dictate again.");

const std::map<quint16, int>& DictateEngine::latchDigitKeys() {
    static const std::map<quint16, int> keys{{18, 1}, {19, 2}, {20, 3}, {21, 4}, {23, 5},
                                             {22, 6}, {26, 7}, {28, 8}, {25, 9}, {29, 10}};
    return keys;
}

DictateEngine::DictateEngine(Services services)
    : DictateControl(services.recorder, services.eventTap, services.permissions),
      _recorder(services.recorder),
      _eventTap(services.eventTap),
      _workspace(services.workspace),
      _selection(services.selection),
      _hotkeys(services.hotkeys),
      _sessionSelection(std::make_unique<SessionSelectionTracker>(services.selection, services.eventTap)),
      _bubble(services.bubbleHosts),
      _picker(services.eventTap, services.screens, std::move(services.pickerView)),
      _latchInterceptor(services.eventTap),
      _latchRouting(_latchInterceptor, services.eventTap),
      _mainQueue(std::make_unique<QObject>()),
      _alive(std::make_shared<DictateEngine*>(this)) {
    if (const auto clean = CapturePreset::find(CapturePreset::builtIns(), QStringLiteral("local-clean"))) makeCurrent(*clean);

    const Alive alive = _alive;
    // The count in the bubble follows the user's selections while a take is on screen.
    _sessionSelection->onPartsChanged = [alive](int) {
        withEngine(alive, [](DictateEngine& engine) {
            if (engine.state() != kEngineIdle) engine.refreshBubble();
        });
    };
    QObject::connect(&_recorder, &VoiceRecorder::interrupted, _mainQueue.get(), [alive] {
        withEngine(alive, [](DictateEngine& engine) { engine.handleInterruption(); });
    });
}

DictateEngine::~DictateEngine() {
    if (_latchTask) _latchTask->cancel();
    if (_failHideTask) _failHideTask->cancel();
}

// --- tasks ----------------------------------------------------------------------------------

void DictateEngine::post(std::function<void(DictateEngine&)> work) {
    const Alive alive = _alive;
    QMetaObject::invokeMethod(
        _mainQueue.get(), [alive, work = std::move(work)] { withEngine(alive, work); }, Qt::QueuedConnection);
}

void DictateEngine::detach(QCoro::Task<void> task) {
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (const ClockGone&) {
        } catch (const std::exception& failure) {
            dictateLog(QStringLiteral("task failed (%1)").arg(QString::fromUtf8(failure.what())));
        }
    }(std::move(task));
}

void DictateEngine::withEngine(const Alive& alive, const std::function<void(DictateEngine&)>& action) {
    if (const auto engine = alive.lock()) action(**engine);
}

std::chrono::nanoseconds DictateEngine::uptime() { return clock().monotonic(); }

bool DictateEngine::signedIn() const { return hooks.signedIn && hooks.signedIn(); }

int DictateEngine::selectionCount() const { return static_cast<int>(_sessionSelection->parts().size()); }

std::vector<CapturePreset> DictateEngine::orderedPresets() const { return CapturePreset::ordered(presets()); }

QString DictateEngine::chordText() const {
    const keltrig::KeyChord& chord = _hotkeys.voiceStart();
    if (!chord.isEmpty()) return chord.display();
    return voiceGestureSymbol(gesture());
}

QString DictateEngine::tooShortMessage() const {
    if (_drive == Drive::hold)
        return QStringLiteral("Too short — double-tap ") + voiceGestureSymbol(gesture()) +
               QStringLiteral(" and hold, speak, release.");
    const QString chord = chordText();
    return QStringLiteral("Too short — double-tap ") + chord + QStringLiteral(", speak, ") + chord +
           QStringLiteral(" to send.");
}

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

// --- starting -------------------------------------------------------------------------------

void DictateEngine::startFromMenu() {
    if (!enabled()) {
        hooks.notify(offNote);
        return;
    }
    if (state() == kDictateListening) {
        hooks.notify(QStringLiteral("Dictation cancelled — a new dictation started."));
        cancel(false);
    }
    returnToHomePreset();
    post([](DictateEngine& engine) { detach(engine.begin(Drive::freeTalk)); });
}

void DictateEngine::startDictate(const QString& presetId) {
    if (state() == kDictateListening) {
        hooks.notify(QStringLiteral("Dictation cancelled — a new dictation started."));
        cancel(false);
    }
    if (const auto chosen = CapturePreset::find(presets(), presetId)) makeCurrent(*chosen);
    else returnToHomePreset();
    post([](DictateEngine& engine) { detach(engine.begin(Drive::freeTalk)); });
}

void DictateEngine::finishFromMenu() {
    post([](DictateEngine& engine) { detach(engine.finish()); });
}

QCoro::Task<void> DictateEngine::begin(Drive drive) {
    const Alive alive = _alive;
    if ((hooks.formRecording && hooks.formRecording()) || state() == kDictateListening || _starting) co_return;
    // The recorder is shared: while another engine's take is live it is not ours to restart.
    if (_recorder.isRecording()) {
        dictateLog(QStringLiteral("not starting — the recorder is busy with another take"));
        co_return;
    }
    // The take is the user's from the moment it is recognised: a bubble that shows an earlier take
    // (or held text) shows this one at once, not after the checks below, which ask other processes.
    if (state() != kEngineIdle || _held) {
        letPreviousTakeGoOn();
        _held.reset();
        _starting = true;
        _drive = drive;
        refreshBubble();
        co_await clock().sleepFor(bubbleFirstFrames);
        // Gone, or cancelled meanwhile (Esc, the bubble's tap).
        if (alive.expired() || !_starting) co_return;
    }
    // Every way out before the take runs puts the bubble it showed away again.
    DictateOnExit abandon([alive] { withEngine(alive, [](DictateEngine& engine) { engine.abandonStart(); }); });
    if (!hooks.allowed()) {
        if (hooks.showDesk) hooks.showDesk();
        co_return;
    }

    std::optional<QString> unready;
    try {
        co_await _recorder.ensureMicrophoneReady();
    } catch (const VoiceRecorderError& error) {
        unready = error.description();
    }
    if (alive.expired()) co_return;
    if (unready) {
        hooks.notify(*unready);
        co_return;
    }
    // Other work ran during the wait: a take of this or another engine may have begun.
    if (state() == kDictateListening) co_return;
    if (_recorder.isRecording()) {
        dictateLog(QStringLiteral("not starting — the recorder is busy with another take"));
        co_return;
    }
    if (!signedIn()) {
        hooks.notify(signedOutMessage);
        if (hooks.openSignIn) hooks.openSignIn();
        co_return;
    }
    // Nothing could be sent for this account: say so before the user speaks, not after.
    if (accountPresets() == AccountPresets::none) {
        refuseWithoutPresets();
        co_return;
    }

    rememberTargetApp();

    std::optional<VoiceRecorderError> startFailure;
    try {
        _recorder.recoverAfterDeviceChange();
        _recorder.start(true);
    } catch (const VoiceRecorderError&) {
        try {
            _recorder.recoverAfterDeviceChange();
            _recorder.start(true);
        } catch (const VoiceRecorderError& again) {
            startFailure = again;
        }
    }
    if (startFailure) {
        // The checks above keep a yes of the sound server a few seconds: a microphone unplugged
        // since is found missing only here, and the bubble says so as the checks would have.
        if (startFailure->code() == VoiceRecorderError::Code::noInputDevice && !_recorder.hasInputDevice()) {
            abandon.release();
            _starting = false;
            tellNoMicrophone();
            co_return;
        }
        hooks.notify(startFailure->description());
        co_return;
    }
    abandon.release();
    _starting = false;
    _held.reset();
    _ownTake = true;
    if (state() != kEngineIdle) letPreviousTakeGoOn();

    _drive = drive;
    changeState(kDictateListening);
    _sessionSelection->start();
    refreshBubble();
    if (drive == Drive::freeTalk) {
        installFreeTalkStop();
        installChordStop();
        startPresetLatch();
    }
    installEscape();
    reportState();
    // What was pressed between the double tap and now acts now, in order; an Esc cancels.
    const std::vector<std::pair<quint16, bool>> early = std::exchange(_earlyKeyPresses, {});
    if (std::exchange(_earlyEscape, false)) {
        cancelFor(QStringLiteral("Esc was pressed"));
        co_return;
    }
    for (const auto& [code, isRepeat] : early) {
        if (state() != kDictateListening) co_return;
        handleLatchKey(code, isRepeat);
    }
    if (state() != kDictateListening) co_return;

    if (drive == Drive::freeTalk) {
        const auto count = std::min<std::size_t>(presets().size(), 10);
        hooks.notify(preset().shortLabel + QStringLiteral(" · 1-") + QString::number(count) +
                     QStringLiteral(" / ←→ switch · speak · ") + chordText() + QStringLiteral(" to send"));
    }
}

void DictateEngine::refuseWithoutPresets() {
    dictateLog(QStringLiteral("not starting — the account has no voice presets"));
    hooks.notify(noPresetsMessage);
    if (hooks.openDictateSettings) hooks.openDictateSettings();
}

void DictateEngine::rememberTargetApp() {
    // A field of ours that has the keyboard (the desk's filter, Home's capture field) is where the
    // user is typing: the text goes there, and no other application is brought over it. The
    // window system says who has the keyboard: the toolkit may not have heard yet that another
    // application took it.
    std::optional<os::RunningApplication> front = _workspace.frontmostApplication();
    if (!front || _selection.isThisApplication(*front)) {
        if (QObject* field = _selection.focusedOwnField()) {
            _target = TakeTarget{true, field, std::nullopt, false};
            _targetAppName = dictateNonEmpty(_workspace.currentApplication().localizedName);
            return;
        }
        // One of our windows has the keyboard on a control that takes no text (a button of the
        // desk): the text waits in the bubble, and no other window is brought over ours.
        if (front) {
            _target = TakeTarget{false, {}, std::nullopt, true};
            _targetAppName = dictateNonEmpty(_workspace.currentApplication().localizedName);
            return;
        }
    }
    _target = TakeTarget{};
    // While one of our own windows (the tray menu, the desk, a panel) is in front, the text goes
    // to the application that was in front before it.
    if (!front || _selection.isThisApplication(*front)) {
        front = _selection.lastForeignApp();
        if (front && _workspace.isTerminated(front->pid)) front.reset();
    }
    if (!front || front->bundleIdentifier == _workspace.currentApplication().bundleIdentifier) {
        // The previous target stays, as the application in front of ours.
        _target.application = _selection.sourceApplication();
        return;
    }
    _selection.setSource(*front);
    _target.application = front;
    _targetAppName = dictateNonEmpty(front->localizedName);
}

// --- the bubble -----------------------------------------------------------------------------

void DictateEngine::refreshBubble(const std::optional<QString>& label) {
    CaptureBubbleContent content;
    const QString& current = state();
    if (current == kDictateTranscribing) content.phase = VoiceBubblePhase::transcribing();
    else if (current == kDictateSuccess) content.phase = VoiceBubblePhase::success();
    else if (current == kDictateError) content.phase = VoiceBubblePhase::error(_lastErrorMessage);
    else content.phase = VoiceBubblePhase::listening();
    if (_starting) content.phase = VoiceBubblePhase::listening();
    content.label = label.value_or(preset().shortLabel);
    content.isAssistant = false;
    content.selectionPartCount = selectionCount();
    content.isHold = _drive == Drive::hold;
    content.latchOpen = _latchOpen && current == kDictateListening && !_starting;
    content.latchIndex = dictateLatchPosition(orderedPresets(), preset().id);
    content.latchCount = static_cast<int>(presets().size());
    content.isRecordingTake = false;
    content.inputMode = AssistantInputMode::voice;
    content.cardActionsEnabled = true;

    const Alive alive = _alive;
    content.onTap = [alive] {
        withEngine(alive, [](DictateEngine& engine) {
            if (engine.state() == kDictateListening) engine.post([](DictateEngine& e) { detach(e.finish()); });
            else if (engine.state() != kDictateError) engine.cancel(true);
        });
    };
    if (current == kDictateError && !_starting) {
        content.onRetry = [alive] { withEngine(alive, [](DictateEngine& engine) { engine.retryFromError(); }); };
    }
    _bubble.show(_recorder, std::move(content));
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
    // The monitors act only where no tap takes Esc: a key is never handled twice.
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
    if (auto local = _eventTap.addLocalMonitor(keyDowns, [alive, untapped](const os::InputEvent& event) {
            if (event.keyCode != kDictateEscKey) return true;
            if (untapped())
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

// --- cancel, interruption, recovery ---------------------------------------------------------

void DictateEngine::endTakeOnRecorder(const QString& reason) {
    // Only a take that is still this engine's may be torn down: once it ended, the recorder may
    // already serve another engine.
    if (!_ownTake) return;
    _ownTake = false;
    _recorder.hardResetEngine(reason);
}

void DictateEngine::cancelFor(const QString& reason) {
    const bool underWay = state() == kDictateListening || state() == kDictateTranscribing;
    dictateLog(QStringLiteral("cancelled: ") + reason);
    cancel(true);
    if (underWay) hooks.notify(QStringLiteral("Dictation cancelled — ") + reason + QStringLiteral("."));
}

void DictateEngine::cancel(bool restoreHome) {
    // Dismissing a failure (Esc, the bubble's close, the menu) discards the take it kept.
    if (state() == kDictateError) discardKept(_retryKeptId);
    _retryKeptId.clear();
    // The held text stays in the dictation history.
    _held.reset();
    _starting = false;
    detector().tapEndedTake(0);
    ++_generation;
    if (_failHideTask) _failHideTask->cancel();
    _failHideTask.reset();
    _lastRetryWav.reset();
    removeMonitors();
    endTakeOnRecorder(QStringLiteral("cancel"));
    _sessionSelection->cancel();
    _bubble.hide();
    changeState(kEngineIdle);
    if (restoreHome) returnToHomePreset();
    reportState();
}

void DictateEngine::handleInterruption() {
    post([](DictateEngine& engine) {
        // Only a take of this engine that is still recording was cut.
        if (engine.state() == kDictateListening && engine._ownTake) engine.fail(interruptedMessage);
    });
}

void DictateEngine::recover() {
    if (state() != kDictateListening) {
        _recorder.recoverAfterDeviceChange();
        armDetector();
        return;
    }
    if (_recorder.isRecording()) {
        armDetector();
        return;
    }
    fail(_recorder.wasInterrupted() ? recoveredMessage : stoppedMessage);
}

// --- the end of a take ----------------------------------------------------------------------

QCoro::Task<void> DictateEngine::finish() {
    if (state() != kDictateListening) co_return;
    // The end of speech: the app's own share of the wait for the text is counted from here.
    _speechEndedAt = uptime();
    removeMonitors();
    detector().clearPendingGestures();
    changeState(kDictateTranscribing);
    installEscape();
    refreshBubble();
    reportState();

    std::optional<QByteArray> wav;
    QString stopError;
    try {
        wav = _recorder.stop();
    } catch (const VoiceRecorderError& error) {
        stopError = error.description();
    }
    if (!wav) {
        std::optional<QByteArray> salvaged = _recorder.takePCMAsWAV();
        if (!salvaged || salvaged->size() < minimumSalvageBytes) {
            fail(stopError);
            co_return;
        }
        wav = std::move(salvaged);
    }
    // The recorder has stopped: from here on it is free for the other engine.
    _ownTake = false;
    QByteArray take = *std::move(wav);
    co_await send(std::move(take));
}

QCoro::Task<void> DictateEngine::send(QByteArray wav, QString keptId, bool background) {
    const Alive alive = _alive;
    const quint64 gen = _generation;
    const quint64 sendId = ++_sendSerial;
    if (!background) _foregroundSend = sendId;
    // Whether the bubble still shows this send: a take started meanwhile leaves it to go on alone.
    const auto foreground = [this, sendId] { return _foregroundSend == sendId; };
    // A send the bubble shows ends with a cancel (Esc, a new take from the menu); one that goes on
    // alone is the user's words on their way and ends only when delivered.
    const auto dropped = [alive, this, gen, &foreground] { return alive.expired() || (foreground() && gen != _generation); };
    // What this take was for: a take started meanwhile may have another target.
    const Kept* kept = nullptr;
    for (const Kept& k : _kept) kept = k.id == keptId && !keptId.isEmpty() ? &k : kept;
    const TakeTarget target = kept ? kept->target : _target;
    const std::optional<QString> appLabelOfTake = kept ? kept->appLabel : _targetAppName;
    const QString keptPreset = kept ? kept->presetId : QString();
    const bool isKept = kept != nullptr;
    kept = nullptr;  // the list may change while the send waits
    // Every send of a take carries its key: a kept take its own, a new one a new key, which it keeps
    // should this send's outcome stay unknown.
    const QString takeKey = keptId.isEmpty() || keptId.startsWith(QStringLiteral("memory-")) ? KeptWork::newKey() : keptId;
    const bool resend = !keptId.isEmpty() || _lastRetryWav == wav;
    const std::chrono::nanoseconds speechEnd = resend ? uptime() : _speechEndedAt;
    const qsizetype bytes = wav.size();
    const qint64 ms = std::max<qint64>((bytes - wavHeaderBytes) * 1000 / 32000, 0);
    dictateLog(QStringLiteral("send wav=%1B ~%2ms speech=%3")
                   .arg(bytes)
                   .arg(ms)
                   .arg(_recorder.hasDetectedSpeech() ? QStringLiteral("y") : QStringLiteral("n")));
    for (Kept& k : _kept) k.sendId = k.id == keptId && !keptId.isEmpty() ? sendId : k.sendId;
    const auto settleKept = [this, keptId](bool delivered) {
        for (Kept& k : _kept) k.sending = k.id == keptId ? false : k.sending;
        if (delivered && !keptId.isEmpty()) discardKept(keptId);
    };

    if (!(bytes >= minimumSentBytes && (bytes - wavHeaderBytes) * 1000 >= minimumSentPCMBytes * 1000)) {
        _lastRetryWav.reset();
        fail(tooShortMessage());
        co_return;
    }
    if (const auto& diagnostics = _recorder.lastDiagnostics(); !resend && diagnostics && diagnostics->peak == 0) {
        CaptureLog::write(CaptureLog::line(
            QStringLiteral("E"), kDictateArea, QStringLiteral("refuse-silent-wav"),
            {{QStringLiteral("pcm"), diagnostics->pcmBytes},
             {QStringLiteral("ms"), diagnostics->durationMs},
             {QStringLiteral("rmsMax"), QString::asprintf("%.5f", static_cast<double>(diagnostics->tap.rmsMax))},
             {QStringLiteral("inPeak"), QString::asprintf("%.5f", static_cast<double>(diagnostics->tap.inputAbsMax))},
             {QStringLiteral("bufs"), diagnostics->tap.buffers},
             {QStringLiteral("empty"), diagnostics->tap.emptyExtracts}}));
        _lastRetryWav.reset();
        fail(silenceMessage);
        co_return;
    }
    if (!background) _lastRetryWav = wav;

    // What the poll collected during the take: a last read would ask the application in front and
    // hold the upload until it answers.
    QList<SessionSelectionPart> parts;
    if (!resend) parts = co_await _sessionSelection->stopAsync(false);
    if (dropped()) co_return;

    // A built-in preset while signed in means the account's presets have not arrived yet, or that
    // the account has none; the take stays for a retry either way, and is sent by itself once
    // they arrive.
    QString presetOfTake = isKept && !keptPreset.startsWith(QStringLiteral("local-")) ? keptPreset : preset().id;
    if (isKept && background) presetOfTake = keptPreset.startsWith(QStringLiteral("local-")) ? homePresetId() : keptPreset;
    if (signedIn() && presetOfTake.startsWith(QStringLiteral("local-"))) {
        const QString id = keepTake(keptId.isEmpty() ? takeKey : keptId, wav, target, appLabelOfTake, presetOfTake);
        settleKept(false);
        if (!foreground()) co_return;
        _retryKeptId = id;
        if (accountPresets() == AccountPresets::none) {
            fail(noPresetsMessage);
            if (hooks.openDictateSettings) hooks.openDictateSettings();
        } else {
            fail(presetsLoadingMessage);
        }
        co_return;
    }

    // Every argument of an awaited call is a named local: GCC 12 destroys some temporaries of a
    // co_await expression twice.
    uiengine::EncodableMap result;
    std::optional<QString> failure;
    bool unreachable = false;
    std::optional<QString> appLabel = appLabelOfTake;
    std::optional<QString> presetId = presetOfTake;
    const std::chrono::nanoseconds sentAt = uptime();
    try {
        result = co_await ProductBridge::runDictate(wav, std::move(appLabel), std::move(presetId), parts, takeKey);
    } catch (const ProductBridgeError& error) {
        failure = error.localizedDescription();
        unreachable = error.code() == QLatin1String("unreachable") || error.kind() == ProductBridgeError::Kind::EngineNotReady;
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (dropped()) co_return;
    // A kept take the user dismissed meanwhile goes nowhere, and is not kept again.
    if (!keptId.isEmpty() && std::none_of(_kept.begin(), _kept.end(), [&keptId](const Kept& k) { return k.id == keptId; }))
        co_return;
    if (failure) {
        // A server that could not be reached gets the take again by itself once it answers; any
        // other failure would only repeat.
        // A kept take the server refused stays kept for the user: shown why, with Retry, and let
        // go only when they dismiss it; it does not go again by itself before the next start.
        const QString id = unreachable ? keepTake(keptId.isEmpty() ? takeKey : keptId, wav, target, appLabelOfTake, presetOfTake) : keptId;
        if (!unreachable)
            for (Kept& k : _kept) k.refused = k.refused || (!keptId.isEmpty() && k.id == keptId);
        settleKept(false);
        if (foreground()) {
            _retryKeptId = id;
            fail(*failure);
        } else if (!unreachable) {
            const QString message = QStringLiteral("An earlier dictation could not be sent: ") + *failure;
            if (state() == kEngineIdle && !_starting && !_held) {
                _retryKeptId = keptId;
                _lastRetryWav = wav;
                fail(message);
            } else {
                hooks.notify(message + QStringLiteral(" It is kept and offered again at the next start."));
            }
        } else {
            dictateLog(QStringLiteral("kept take still waits for the server"));
        }
        co_return;
    }
    // Sent again by itself while the bubble shows its failure: the bubble follows it from here.
    if (!foreground() && !keptId.isEmpty() && keptId == _retryKeptId && state() == kDictateError) adoptSend(sendId);
    settleKept(true);

    const std::chrono::nanoseconds answeredAt = uptime();
    const QString text = result.getString(QStringLiteral("text")).trimmed();
    if (foreground()) {
        _lastRetryWav.reset();
        _retryKeptId.clear();
    }
    if (text.isEmpty()) {
        if (foreground()) fail(noWordsMessage);
        else hooks.notify(QStringLiteral("An earlier dictation came back without words."));
        co_return;
    }

    // A take cancelled meanwhile pastes nothing.
    TextSelectionManager::Predicate stillCurrent = [alive, this, gen, foreground] {
        return !alive.expired() && (!foreground() || _generation == gen);
    };
    // A take kept and sent later goes only where the user still is: the window it was made for, or
    // the field of ours that still has the keyboard. Otherwise (and where nothing takes text, and
    // for a take kept from before, whose window is gone) the text waits in the bubble; no window
    // is brought to front.
    std::optional<QString> heldMessage;
    if (target.waits) heldMessage = clickIntoFieldMessage;
    else if (target.ownField) heldMessage = isKept && _selection.focusedOwnField() != target.field ? std::optional(movedOnMessage) : std::nullopt;
    else if (!target.application) heldMessage = isKept ? movedOnMessage : clickIntoFieldMessage;
    else if (isKept && !stillIn(*target.application)) heldMessage = movedOnMessage;
    if (heldMessage) {
        logTiming(speechEnd, sentAt, answeredAt, std::nullopt, uptime(), std::nullopt);
        const bool shown = foreground();
        hold(text, *heldMessage, shown);
        if (!shown) {
            hooks.notify(QStringLiteral("A kept dictation arrived; it waits in the dictation bubble."));
            co_return;
        }
        // This take ends here, its text in the bubble.
        _foregroundSend = 0;
        goIdle();
        dictateLog(QStringLiteral("idle with the text held in the bubble"));
        co_return;
    }

    SleepCanceller noCancel;
    TextSelectionManager::InsertDelivery delivery = TextSelectionManager::InsertDelivery::copiedToClipboard;
    if (target.ownField) {
        delivery = _selection.insertIntoOwnField(target.field.data(), text, stillCurrent);
    } else {
        _selection.setSource(*target.application);
        delivery = co_await _selection.insertTextAtCursorPreferringSource(text, std::move(stillCurrent), noCancel);
    }
    if (dropped()) co_return;
    logTiming(speechEnd, sentAt, answeredAt, _selection.lastPasteSentAt(), uptime(), delivery);
    if (!foreground()) {
        if (!keptId.isEmpty())
            hooks.notify(delivery == TextSelectionManager::InsertDelivery::pasted
                             ? QStringLiteral("A kept dictation was sent and inserted.")
                             : QStringLiteral("A kept dictation was sent; its text is on the clipboard."));
        else if (delivery == TextSelectionManager::InsertDelivery::copiedToClipboard)
            hooks.notify(unconfirmedMessage);
        co_return;
    }
    if (delivery == TextSelectionManager::InsertDelivery::copiedToClipboard) {
        fail(unconfirmedMessage);
        co_return;
    }
    // The paste went out where nothing shows it: it counts, and the text stays on the clipboard.
    if (delivery == TextSelectionManager::InsertDelivery::pastedUnconfirmed) hooks.notify(TextSelectionManager::unconfirmedPasteNote);

    changeState(kDictateSuccess);
    const uiengine::EncodableValue* label = result.find(QStringLiteral("presetShortLabel"));
    refreshBubble(label && label->isString() ? std::optional<QString>(label->toString()) : std::nullopt);
    reportState();

    // Not stored and never cancelled: the generation check stands in for a cancel.
    const SleepCanceller uncancelled;
    co_await clock().sleepFor(successDisplay, uncancelled);
    if (dropped() || !foreground()) co_return;
    _foregroundSend = 0;
    goIdle();
    dictateLog(QStringLiteral("idle after the success display"));
}

QString DictateEngine::keepTake(const QString& keptId, const QByteArray& wav, const TakeTarget& target,
                                const std::optional<QString>& appLabel, const QString& presetId) {
    for (const Kept& k : _kept) {
        if (!keptId.isEmpty() && k.id == keptId) return keptId;
    }
    const KeptOwner owner = hooks.owner();
    QString id = KeptDictationTakes::keep(KeptDictationTakes::Take{keptId, wav, presetId, appLabel, owner});
    if (id.isEmpty()) {
        dictateLog(QStringLiteral("the take could not be kept on disk; it is kept until quit"));
        // Under its key all the same: its sends stay one request.
        id = keptId.isEmpty() ? QStringLiteral("memory-") + QString::number(++_sendSerial) : keptId;
    }
    _kept.push_back(Kept{id, wav, target, appLabel, presetId, owner});
    dictateLog(QStringLiteral("take kept (%1 waiting)").arg(_kept.size()));
    scheduleResend();
    return id;
}

void DictateEngine::discardKept(const QString& id) {
    if (id.isEmpty()) return;
    std::erase_if(_kept, [&id](const Kept& k) { return k.id == id; });
    KeptDictationTakes::discard(id);
    if (_retryKeptId == id) _retryKeptId.clear();
    if (_kept.empty()) _resendPoll.reset();
}

void DictateEngine::restoreKeptTakes() {
    // The signed-in account's, on this backend: another's wait for it.
    for (KeptDictationTakes::Take& take : KeptDictationTakes::load(hooks.owner())) {
        if (std::any_of(_kept.begin(), _kept.end(), [&](const Kept& k) { return k.id == take.id; })) continue;
        _kept.push_back(Kept{take.id, std::move(take.wav), TakeTarget{}, take.appLabel, take.presetId, take.owner});
    }
    if (!_kept.empty()) dictateLog(QStringLiteral("%1 kept take(s) from before").arg(_kept.size()));
    scheduleResend();
}

std::vector<QString> DictateEngine::keptTakeIds() const {
    std::vector<QString> ids;
    for (const Kept& k : _kept) ids.push_back(k.id);
    return ids;
}

void DictateEngine::scheduleResend() {
    if (_kept.empty() || _resendPoll) return;
    const Alive alive = _alive;
    _resendPoll = clock().periodic(resendInterval, [alive] { withEngine(alive, [](DictateEngine& e) { e.resendKept(); }); });
}

void DictateEngine::resendKept() {
    if (_kept.empty()) {
        _resendPoll.reset();
        return;
    }
    // Not while a take records or is being sent: the kept ones go one at a time, in between. A
    // failure on screen does not hold them back; its Retry stays offered meanwhile.
    if ((state() != kEngineIdle && state() != kDictateError) || !hooks.allowed() || !signedIn()) return;
    if (std::any_of(_kept.begin(), _kept.end(), [](const Kept& k) { return k.sending; })) return;
    // Only a take of the account signed in now, on its own backend.
    const KeptOwner owner = hooks.owner();
    const auto mine = std::find_if(_kept.begin(), _kept.end(), [&owner](const Kept& k) { return owner.owns(k.owner) && !k.refused; });
    if (mine == _kept.end()) return;
    Kept& next = *mine;
    // A take made before the account's presets arrived waits for them.
    if (next.presetId.startsWith(QStringLiteral("local-")) &&
        (accountPresets() != AccountPresets::some || homePresetId().startsWith(QStringLiteral("local-"))))
        return;
    next.sending = true;
    dictateLog(QStringLiteral("sending a kept take again"));
    detach(send(next.wav, next.id, true));
}

void DictateEngine::adoptSend(quint64 sendId) {
    _foregroundSend = sendId;
    if (_failHideTask) _failHideTask->cancel();
    _failHideTask.reset();
    changeState(kDictateTranscribing);
    refreshBubble();
    reportState();
}

void DictateEngine::letPreviousTakeGoOn() {
    // The send under way (or the failure shown) is no longer the bubble's; a failed take stays
    // kept and is sent again by itself.
    _foregroundSend = 0;
    if (_failHideTask) _failHideTask->cancel();
    _failHideTask.reset();
    _lastRetryWav.reset();
    _retryKeptId.clear();
    removeMonitors(true);
}

void DictateEngine::logTiming(std::chrono::nanoseconds speechEnd, std::chrono::nanoseconds sentAt,
                              std::chrono::nanoseconds answeredAt, std::optional<std::chrono::nanoseconds> pastedAt,
                              std::chrono::nanoseconds confirmedAt,
                              std::optional<TextSelectionManager::InsertDelivery> delivery) const {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto ms = [](std::chrono::nanoseconds t) { return static_cast<int64_t>(duration_cast<milliseconds>(t).count()); };
    // Every moment on the continuous clock in milliseconds, so that the UI layer's upload lines
    // (on the same clock) can be set beside them. A take sent again counts from its resend: the
    // wait before it is no work of the app's.
    CaptureLog::Fields fields{{QStringLiteral("speechEnd"), ms(speechEnd)},
                              {QStringLiteral("sent"), ms(sentAt)},
                              {QStringLiteral("answer"), ms(answeredAt)},
                              {QStringLiteral("confirmed"), ms(confirmedAt)},
                              {QStringLiteral("delivery"),
                               !delivery                                                              ? QStringLiteral("held")
                               : delivery == TextSelectionManager::InsertDelivery::pasted              ? QStringLiteral("pasted")
                               : delivery == TextSelectionManager::InsertDelivery::pastedUnconfirmed ? QStringLiteral("unconfirmed")
                                                                                                      : QStringLiteral("clipboard")}};
    // A paste of this take went out after its answer came.
    if (pastedAt && *pastedAt >= answeredAt) {
        fields.insert({QStringLiteral("paste"), ms(*pastedAt)});
        fields.insert({QStringLiteral("appMs"), ms((sentAt - speechEnd) + (*pastedAt - answeredAt))});
    }
    CaptureLog::info(kDictateArea, QStringLiteral("timing"), fields);
}

void DictateEngine::fail(const QString& message) {
    if (_failHideTask) _failHideTask->cancel();
    removeMonitors();
    endTakeOnRecorder(QStringLiteral("cancel"));
    _sessionSelection->cancel();
    _lastErrorMessage = message;
    changeState(kDictateError);
    installEscape();
    refreshBubble();
    hooks.notify(message);
    reportState();

    const SleepCanceller hide;
    _failHideTask = hide;
    detach(hideAfterFailure(_alive, hide));
}

QCoro::Task<void> DictateEngine::hideAfterFailure(Alive alive, SleepCanceller cancel) {
    co_await clock().sleepFor(failureDisplay, cancel);
    if (cancel.isCancelled()) co_return;
    const auto engine = alive.lock();
    if (!engine) co_return;
    DictateEngine& self = **engine;
    if (self.state() != kDictateError) co_return;
    self._lastRetryWav.reset();
    // A kept take is not dropped with the bubble: it goes again by itself.
    self._retryKeptId.clear();
    self._foregroundSend = 0;
    self.goIdle();
}

void DictateEngine::retryFromError() {
    if (_failHideTask) _failHideTask->cancel();
    _failHideTask.reset();
    const quint64 gen = _generation;
    // The take is on its way again already: the bubble follows that send, which is not repeated.
    for (const Kept& k : _kept) {
        if (!_retryKeptId.isEmpty() && k.id == _retryKeptId && k.sending) {
            adoptSend(k.sendId);
            return;
        }
    }
    if (_lastRetryWav && _lastRetryWav->size() >= minimumSentBytes) {
        changeState(kDictateTranscribing);
        refreshBubble();
        reportState();
        post([wav = *_lastRetryWav, kept = _retryKeptId, gen](DictateEngine& engine) {
            // A cancel before the resend starts abandons it.
            if (engine._generation == gen && engine.state() == kDictateTranscribing) detach(engine.send(wav, kept));
        });
        return;
    }
    // A new take of the same kind; the pass through idle is not reported.
    changeState(kEngineIdle);
    post([drive = _drive, gen](DictateEngine& engine) { detach(engine.retake(drive, gen)); });
}

QCoro::Task<void> DictateEngine::retake(Drive drive, quint64 generation) {
    const Alive alive = _alive;
    co_await begin(drive);
    if (alive.expired()) co_return;
    settleAfterRefusedRetry(generation);
}

void DictateEngine::settleAfterRefusedRetry(quint64 generation) {
    // A take that did not start leaves the error bubble and its monitors behind, with no hide
    // pending (the retry cancelled it): put the engine back to a reported, bubble-less idle.
    if (generation != _generation || state() != kEngineIdle) return;
    removeMonitors();
    _bubble.hide();
    returnToHomePreset();
    reportState();
}

// --- held text ------------------------------------------------------------------------------

bool DictateEngine::stillIn(const os::RunningApplication& application) const {
    const std::optional<os::RunningApplication> front = _workspace.frontmostApplication();
    // Its own window: a window id alone may have been given to another client since.
    return front && front->pid == application.pid && front->bundleIdentifier == application.bundleIdentifier &&
           (application.window == 0 || front->window == application.window);
}

void DictateEngine::hold(const QString& text, const QString& message, bool onScreen) {
    _held = Held{text, message};
    dictateLog(QStringLiteral("text held in the bubble (%1 chars)").arg(text.size()));
    // Another take on screen keeps the bubble until it is done.
    if (onScreen || state() == kEngineIdle) showHeld();
}

void DictateEngine::showHeld() {
    if (!_held) return;
    CaptureBubbleContent content;
    content.phase = VoiceBubblePhase::held(_held->message);
    content.label = preset().shortLabel;
    content.isAssistant = false;
    content.heldText = _held->text;
    content.inputMode = AssistantInputMode::voice;
    const Alive alive = _alive;
    // A tap on the bubble puts it away; the text stays in the dictation history.
    content.onTap = [alive] {
        withEngine(alive, [](DictateEngine& engine) {
            if (engine.state() == kEngineIdle) engine.cancel(true);
        });
    };
    content.onCopy = [alive] { withEngine(alive, [](DictateEngine& engine) { engine.copyHeld(); }); };
    content.onPasteHere = [alive] {
        withEngine(alive, [](DictateEngine& engine) { engine.post([](DictateEngine& e) { detach(e.pasteHeld()); }); });
    };
    _bubble.show(_recorder, std::move(content));
}

void DictateEngine::copyHeld() {
    if (!_held || state() != kEngineIdle) return;
    _selection.putPlainTextOnClipboard(_held->text);
    _held->message = copiedMessage;
    showHeld();
}

QCoro::Task<void> DictateEngine::pasteHeld() {
    const Alive alive = _alive;
    if (!_held || state() != kEngineIdle) co_return;
    const QString text = _held->text;
    // Where the keyboard is now: a field of ours, or another application's window, which is in
    // front already and is not brought anywhere.
    std::optional<TextSelectionManager::InsertDelivery> delivery;
    const std::optional<os::RunningApplication> front = _workspace.frontmostApplication();
    if (!front || _selection.isThisApplication(*front)) {
        if (QObject* field = _selection.focusedOwnField()) delivery = _selection.insertIntoOwnField(field, text);
    } else {
        _selection.setSource(*front);
        // Dismissed or replaced meanwhile: nothing is pasted.
        TextSelectionManager::Predicate stillHeld = [alive, text] {
            const auto engine = alive.lock();
            return engine && (*engine)->_held && (*engine)->_held->text == text;
        };
        SleepCanceller noCancel;
        delivery = co_await _selection.insertTextAtCursorPreferringSource(text, std::move(stillHeld), noCancel);
        if (alive.expired()) co_return;
    }
    if (!_held || _held->text != text || state() != kEngineIdle) co_return;
    if (!delivery || *delivery == TextSelectionManager::InsertDelivery::copiedToClipboard) {
        _held->message = delivery ? notPastedHereMessage : clickIntoFieldMessage;
        showHeld();
        co_return;
    }
    _held.reset();
    if (*delivery == TextSelectionManager::InsertDelivery::pastedUnconfirmed) hooks.notify(TextSelectionManager::unconfirmedPasteNote);
    changeState(kDictateSuccess);
    refreshBubble();
    reportState();
    const quint64 generation = _generation;
    const SleepCanceller uncancelled;
    co_await clock().sleepFor(successDisplay, uncancelled);
    if (alive.expired() || generation != _generation || state() != kDictateSuccess) co_return;
    goIdle();
    dictateLog(QStringLiteral("idle after the held text was pasted"));
}

void DictateEngine::abandonStart() {
    if (!_starting) return;
    _starting = false;
    goIdle();
}

void DictateEngine::goIdle() {
    removeMonitors();
    // Held text that came meanwhile takes the bubble's place.
    if (_held) showHeld();
    else _bubble.hide();
    changeState(kEngineIdle);
    returnToHomePreset();
    reportState();
    scheduleResend();
}

void DictateEngine::tellNoMicrophone() {
    if (state() == kDictateListening || _starting) return;
    letPreviousTakeGoOn();
    _held.reset();
    fail(noMicrophoneMessage);
}

// --- presets: picker and latch --------------------------------------------------------------

void DictateEngine::openPicker() {
    if (state() != kEngineIdle) return;
    std::vector<CapturePreset> list = presets();
    if (list.empty()) list.push_back(preset());
    const Alive alive = _alive;
    _picker.show(
        std::move(list), preset().id,
        [alive](const CapturePreset& chosen) {
            withEngine(alive, [&chosen](DictateEngine& engine) {
                if (!engine.enabled()) engine.hooks.notify(offNote);
                else engine.startDictate(chosen.id);
            });
        },
        [] {}, true, 0);
}

void DictateEngine::startPresetLatch() {
    // Keys already taken when the take was recognised stay taken: none goes to the application
    // between the double tap and now.
    const bool keysTaken = std::exchange(_earlyKeys, false);
    if (keysTaken) {
        if (_latchTask) _latchTask->cancel();
        _latchTask.reset();
    } else {
        endPresetLatch();
    }
    _latchOpen = true;
    _latchOpenedAt = uptime();
    if (!keysTaken) installLatchInterceptor();
    const SleepCanceller watch;
    _latchTask = watch;
    detach(watchLatch(_alive, watch));
    CaptureLog::info(kDictateArea, QStringLiteral("preset-latch"),
                     {{QStringLiteral("open"), true}, {QStringLiteral("count"), static_cast<int64_t>(presets().size())}});
    refreshBubble();
}

QCoro::Task<void> DictateEngine::watchLatch(Alive alive, SleepCanceller cancel) {
    co_await clock().sleepFor(presetLatchSpeechGrace, cancel);
    for (;;) {
        {
            const auto engine = alive.lock();
            if (!engine || cancel.isCancelled()) co_return;
            DictateEngine& self = **engine;
            if (!self._latchOpen) co_return;
            const std::chrono::nanoseconds elapsed = uptime() - self._latchOpenedAt;
            // Open until the user speaks, but at least the grace and at most the maximum.
            if ((self._recorder.hasDetectedSpeech() && elapsed >= presetLatchSpeechGrace) ||
                elapsed >= presetLatchMaxDuration) {
                CaptureLog::info(kDictateArea, QStringLiteral("preset-latch"),
                                 {{QStringLiteral("open"), false}, {QStringLiteral("speech"), self._recorder.hasDetectedSpeech()}});
                self.endPresetLatch();
                co_return;
            }
        }
        co_await clock().sleepFor(presetLatchCheckInterval, cancel);
    }
}

void DictateEngine::endPresetLatch() {
    _latchOpen = false;
    if (_latchTask) _latchTask->cancel();
    _latchTask.reset();
    _latchRouting.remove();
    _picker.hide();
    if (state() == kDictateListening) refreshBubble();
}

void DictateEngine::installLatchInterceptor() {
    const Alive alive = _alive;
    _latchRouting.install(
        [alive](quint16 keyCode, bool isRepeat) {
            withEngine(alive, [=](DictateEngine& engine) { engine.handleLatchKey(keyCode, isRepeat); });
        },
        [alive] {
            const auto engine = alive.lock();
            return engine && (*engine)->_latchOpen;
        });
}

void DictateEngine::handleLatchKey(quint16 code, bool isRepeat) {
    // Taken before the take began: kept for it.
    if (_earlyKeys && !_latchOpen) {
        _earlyKeyPresses.emplace_back(code, isRepeat);
        return;
    }
    if (!_latchOpen || state() != kDictateListening) return;
    const std::vector<CapturePreset> ordered = orderedPresets();
    const int n = static_cast<int>(ordered.size());
    const auto current = std::find_if(ordered.begin(), ordered.end(), [this](const CapturePreset& p) { return p.id == preset().id; });
    const int i = current == ordered.end() ? 0 : static_cast<int>(current - ordered.begin());
    switch (code) {
    case kDictateRightArrow:
    case kDictateDownArrow:
        if (n > 0) applyPreset(ordered[static_cast<std::size_t>((i + 1 + n) % n)], std::nullopt);
        return;
    case kDictateUpArrow:
    case kDictateLeftArrow:
        if (n > 0) applyPreset(ordered[static_cast<std::size_t>((i - 1 + n) % n)], std::nullopt);
        return;
    case kDictateEscKey: cancelFor(QStringLiteral("Esc was pressed")); return;
    default: break;
    }
    // Digits act once per press; Return, Enter and Space arrive here too and mean nothing.
    if (isRepeat) return;
    if (const auto digit = latchDigitKeys().find(code); digit != latchDigitKeys().end()) selectSlot(digit->second);
}

void DictateEngine::selectSlot(int slot) {
    const std::vector<CapturePreset> ordered = orderedPresets();
    const auto bySlot = std::find_if(ordered.begin(), ordered.end(), [slot](const CapturePreset& p) { return p.slot == slot; });
    if (bySlot != ordered.end()) {
        applyPreset(*bySlot, slot);
    } else if (slot >= 1 && slot <= static_cast<int>(ordered.size())) {
        applyPreset(ordered[static_cast<std::size_t>(slot - 1)], slot);
    } else {
        hooks.notify(QStringLiteral("No preset in slot ") + QString::number(slot));
    }
}

void DictateEngine::applyPreset(const CapturePreset& chosen, std::optional<int> slot) {
    makeCurrent(chosen);
    refreshBubble();
    reportState();
    const QString prefix = slot ? QStringLiteral("Preset ") + QString::number(*slot) + QStringLiteral(" · ") : QStringLiteral("Preset · ");
    hooks.notify(prefix + chosen.shortLabel + QStringLiteral(" · speak when ready"));
}

}  // namespace tamvo
