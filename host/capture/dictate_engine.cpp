// The dictation engine: its messages, its tasks, the start of a take and the bubble it shows.

#include "dictate_engine.h"
#include "dictate_engine_internal.h"

#include "capture_system_log.h"
#include "text_selection_manager.h"
#include "voice_recorder.h"

#include "app_hotkeys_settings.h"

#include "os/workspace.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace tamvo {

using namespace dictate_internal;

namespace {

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

}  // namespace tamvo
