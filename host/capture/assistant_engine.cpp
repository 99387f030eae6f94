// The assistant engine itself: its messages, its making and end, posted and detached work, and
// the small state it keeps between the steps of a session.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "reply_speech_player.h"
#include "voice_recorder.h"

#include "app_hotkeys_settings.h"
#include "key_chord.h"

#include "os/user_defaults.h"

#include <QMetaObject>

namespace tamvo::capture {

namespace states = assistant_states;

const QString AssistantEngine::interruptedMessage = QStringLiteral("Microphone was interrupted.");
const QString AssistantEngine::tooShortMessage = QStringLiteral("Too short — speak a bit longer.");
const QString AssistantEngine::recoveredMessage = QStringLiteral("Microphone recovered — try Assistant again.");
const QString AssistantEngine::stoppedMessage = QStringLiteral("Microphone stopped — try Assistant again.");
const QString AssistantEngine::finishingNote = QStringLiteral("Finishing… Esc again to cancel");
const QString AssistantEngine::stillWorkingHeadline = QStringLiteral("Still working");
const QString AssistantEngine::didNotCatchMessage = QStringLiteral("I didn't catch that. Try again, a little closer to the microphone.");
const QString AssistantEngine::noMicrophoneNotice =
    QStringLiteral("No microphone is connected. Type your request, or connect a microphone to speak it.");

AssistantEngine::AssistantEngine(Services services)
    : tamvo::AssistantControl(services.recorder, services.eventTap, services.permissions),
      _recorder(services.recorder),
      _eventTap(services.eventTap),
      _workspace(services.workspace),
      _defaults(services.defaults),
      _selection(services.selection),
      _hotkeys(services.hotkeys),
      _speech(services.speech),
      _panelKeyTapEnabled(std::move(services.panelKeyTapEnabled)),
      _audioChunks(std::make_unique<AssistantAudioChunkPump>()),
      _sessionSelection(std::make_unique<SessionSelectionTracker>(services.selection, services.eventTap)),
      _bubble(services.bubbleHosts),
      _input(services.eventTap, services.defaults),
      _store(services.keptFolder ? services.keptFolder() : QString()),
      _legacyFolder(services.legacyKeptFolder ? std::move(services.legacyKeptFolder) : std::function<QString()>(&defaultKeptFolder)),
      _mainQueue(std::make_unique<QObject>()),
      _alive(std::make_shared<AssistantEngine*>(this)) {
    const Alive alive = _alive;
    _input.shouldInterceptKeys = [alive] {
        const auto engine = alive.lock();
        return engine && (*engine)->shouldInterceptKeys();
    };
    _input.onSwitchToTyping = [alive](const QString& text) {
        withEngine(alive, [&text](AssistantEngine& engine) { engine.enterTyping(text); });
    };
    _input.panelKeyTapEnabled = _panelKeyTapEnabled;
    _sessionSelection->onPartsChanged = [alive](int) {
        withEngine(alive, [](AssistantEngine& engine) { engine.refreshBubble(); });
    };
    // Every engine that shares the recorder hears its interruptions; each acts on its own take only.
    QObject::connect(&_recorder, &VoiceRecorder::interrupted, _mainQueue.get(), [alive] {
        withEngine(alive, [](AssistantEngine& engine) { engine.handleInterruption(); });
    });
    _recorder.onSpeechDetected = nullptr;
}

AssistantEngine::~AssistantEngine() {
    if (_idleCloseTask) _idleCloseTask->cancel();
    if (_commitTask) _commitTask->cancel();
    if (_longWaitHintTask) _longWaitHintTask->cancel();
    if (_headlineHoldTask) _headlineHoldTask->cancel();
    if (_ownTake) _recorder.onPCMChunk = nullptr;
}

// --- tasks ----------------------------------------------------------------------------------

void AssistantEngine::post(std::function<void(AssistantEngine&)> work) {
    const Alive alive = _alive;
    QMetaObject::invokeMethod(
        _mainQueue.get(), [alive, work = std::move(work)] { withEngine(alive, work); }, Qt::QueuedConnection);
}

void AssistantEngine::detach(QCoro::Task<void> task) {
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (const ClockGone&) {
        } catch (const std::exception& failure) {
            states::log(QStringLiteral("task failed (%1)").arg(QString::fromUtf8(failure.what())));
        }
    }(std::move(task));
}

void AssistantEngine::withEngine(const Alive& alive, const std::function<void(AssistantEngine&)>& action) {
    if (const auto engine = alive.lock()) action(**engine);
}

// --- state ----------------------------------------------------------------------------------

uiengine::EncodableMap AssistantEngine::snapshot() const {
    return uiengine::EncodableMap{{QStringLiteral("mode"), QStringLiteral("assistant")},
                                  {QStringLiteral("state"), state()},
                                  {QStringLiteral("presetLabel"), states::label},
                                  {QStringLiteral("selectionCount"), static_cast<int64_t>(_sessionSelection->parts().size())},
                                  {QStringLiteral("replyCount"), static_cast<int64_t>(_replies.size())}};
}

void AssistantEngine::storeInputMode(AssistantInputMode mode) {
    _input.mode = mode;
    _defaults.set(AssistantPreferenceStore::lastInputModeKey, assistantInputModeRawValue(mode));
}

void AssistantEngine::stopSpeech() {
    if (_speech) _speech->stop();
}

bool AssistantEngine::readyForCapture() {
    if (hooks.allowed()) return true;
    if (hooks.showDesk) hooks.showDesk();
    return false;
}

bool AssistantEngine::recorderBusyElsewhere() const { return _recorder.isRecording() && !_ownTake; }

void AssistantEngine::endTakeOnRecorder(const QString& reason) {
    // Once the take ended the recorder may already serve the other engine.
    if (!_ownTake) return;
    _ownTake = false;
    _recorder.hardResetEngine(reason);
}

QString AssistantEngine::speakNote() const {
    const keltrig::KeyChord& chord = _hotkeys.agentStart();
    const QString send = chord.isEmpty() ? voiceGestureSymbol(gesture) : chord.display();
    return QStringLiteral("Tamvo · speak · ") + send + QStringLiteral(" to send · Tab to type");
}
// --- typed input ----------------------------------------------------------------------------

bool AssistantEngine::shouldInterceptKeys() const {
    return state() == states::recording && _drive == Drive::freeTalk;
}

}  // namespace tamvo::capture
