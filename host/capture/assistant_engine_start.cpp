// How a session starts: the gesture detector, the menu and the dock, a new session or a take
// resumed in one, and the application the user came from.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "text_selection_manager.h"
#include "voice_recorder.h"

#include "app_hotkeys_settings.h"
#include "capture_log.h"
#include "product_bridge.h"

#include "os/workspace.h"

namespace tamvo::capture {

namespace states = assistant_states;

namespace {

std::optional<QString> assistantNonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

// --- the gesture detector -------------------------------------------------------------------

void AssistantEngine::armDetector() {
    if (const auto modifier = AppHotkeysSettings::gestureModifier(_hotkeys.agentStart())) {
        gesture = *modifier;
    } else if (!doubleTapEnabled) {
        detector().stop();
        return;
    }
    startDetector();
}

namespace {

// A detector callback that runs `work` on a later turn, while the engine lives.
template <typename Post>
OptionHoldDetector::Callback assistantLater(const std::weak_ptr<AssistantEngine*>& alive, Post post,
                                            std::function<void(AssistantEngine&)> work) {
    return [alive, post, work = std::move(work)] {
        if (const auto engine = alive.lock()) post(**engine, work);
    };
}

}  // namespace

void AssistantEngine::startDetector() {
    detector().setPrimaryModifier(gesture);
    const auto post = [](AssistantEngine& engine, const std::function<void(AssistantEngine&)>& work) { engine.post(work); };
    detector().start(assistantLater(_alive, post, [](AssistantEngine& e) { detach(e.beginOrResume(Drive::hold)); }),
                     assistantLater(_alive, post,
                                    [](AssistantEngine& e) {
                                        if (e._drive == Drive::hold && e.state() == states::recording) detach(e.finish());
                                    }),
                     assistantLater(_alive, post, [](AssistantEngine& e) { detach(e.handleDoubleTap()); }),
                     [] {});
}

void AssistantEngine::recover() {
    if (state() == states::recording) {
        if (!_recorder.isRecording()) {
            fail(_recorder.wasInterrupted() ? recoveredMessage : stoppedMessage);
            return;
        }
    } else {
        _recorder.recoverAfterDeviceChange();
    }
    if (const auto modifier = AppHotkeysSettings::gestureModifier(_hotkeys.agentStart())) {
        gesture = *modifier;
    } else if (!doubleTapEnabled) {
        detector().stop();
        return;
    }
    // The gesture may have changed above; the detector must watch the one the notes name.
    detector().setPrimaryModifier(gesture);
    const auto post = [](AssistantEngine& engine, const std::function<void(AssistantEngine&)>& work) { engine.post(work); };
    detector().forceRestart(
        assistantLater(_alive, post, [](AssistantEngine& e) { detach(e.beginOrResume(Drive::hold)); }),
        assistantLater(_alive, post,
                       [](AssistantEngine& e) {
                           if (e._drive == Drive::hold && e.state() == states::recording) detach(e.finish());
                       }),
        assistantLater(_alive, post, [](AssistantEngine& e) { detach(e.handleDoubleTap()); }), [] {});
}

// --- entry points ---------------------------------------------------------------------------

void AssistantEngine::startFromMenu() {
    if (state() != kEngineIdle) cancel();
    post([](AssistantEngine& engine) { detach(engine.begin(Drive::freeTalk)); });
}

QCoro::Task<void> AssistantEngine::handleDoubleTap() {
    const QString current = state();
    if (current == states::recording) {
        if (_drive == Drive::freeTalk) co_await finish();
    } else if (current == states::typing ||
               (current == states::showingReply && _input.mode == AssistantInputMode::typing)) {
        const QString text = _bubble.model().typedText.trimmed();
        if (!text.isEmpty()) co_await submitText(text);
        else switchToVoice();
    } else if (current == kEngineIdle) {
        co_await begin(Drive::freeTalk);
    } else if (current == states::showingReply || current == states::loading || current == states::error) {
        co_await resumeTake(Drive::freeTalk);
    }
}

void AssistantEngine::typeFromDock() {
    if (state() == kEngineIdle) {
        storeInputMode(AssistantInputMode::typing);
        post([](AssistantEngine& engine) { detach(engine.begin(Drive::freeTalk)); });
    } else if (state() != states::loading) {
        enterTyping(QString());
    }
}

void AssistantEngine::voiceFromDock() {
    if (state() == states::recording) {
        post([](AssistantEngine& engine) { detach(engine.finish()); });
        return;
    }
    if (state() == states::loading) return;
    storeInputMode(AssistantInputMode::voice);
    if (state() == states::typing) switchToVoice();
    else post([](AssistantEngine& engine) { detach(engine.beginOrResume(Drive::freeTalk)); });
}

// --- starting -------------------------------------------------------------------------------

QCoro::Task<void> AssistantEngine::begin(Drive drive) {
    const Alive alive = _alive;
    // A typed request needs neither the microphone nor the capture permissions; a spoken one with
    // no microphone at all is offered the composer, which says why.
    const bool typing = drive == Drive::freeTalk && preferTypingForFreeTalk();
    const bool voice = !typing && hooks.allowed();
    const bool noMicrophone = !typing && !voice && hooks.typingOk() && !hooks.hasMicrophone();
    if (typing ? !hooks.typingOk() : (!voice && !noMicrophone)) {
        if (hooks.showDesk) hooks.showDesk();
        co_return;
    }
    if (hooks.formRecording && hooks.formRecording()) co_return;
    if (state() != kEngineIdle) co_return;
    // The recorder is shared: while the other engine's take is live it is not ours to restart.
    if (voice && recorderBusyElsewhere()) {
        states::log(QStringLiteral("not starting — the recorder is busy with another take"));
        co_return;
    }

    rememberTargetApp();
    _lastErrorMessage.clear();
    clearSession();
    _notice.clear();

    _drive = drive;
    installEscape();

    // The UI layer opens its live connection for the session before the take asks to stream on
    // it: a take that asked first would lose its stream to the session's connection.
    detach(openSession(_loadGeneration));
    if (_kept && _kept->spoken()) {
        showKeptTake();
        co_return;
    }
    if (typing || noMicrophone) {
        if (noMicrophone) _notice = noMicrophoneNotice;
        enterTyping(QString());
        co_return;
    }

    const bool started = co_await startVoiceRecording();
    if (alive.expired()) co_return;
    if (!started) {
        if (state() == kEngineIdle) ProductBridge::closeAssistant();
        co_return;
    }
    takeStarted(drive);
}

QCoro::Task<void> AssistantEngine::beginOrResume(Drive drive) {
    const QString current = state();
    // A new session checks for itself what it may start.
    if (current == kEngineIdle) {
        co_await begin(drive);
        co_return;
    }
    if (!readyForCapture()) co_return;
    if (current == states::showingReply || current == states::loading || current == states::error)
        co_await resumeTake(drive);
}

QCoro::Task<void> AssistantEngine::resumeTake(Drive drive) {
    const Alive alive = _alive;
    if (recorderBusyElsewhere()) {
        states::log(QStringLiteral("not resuming — the recorder is busy with another take"));
        co_return;
    }
    _drive = drive;
    stopSpeech();
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    if (_longWaitHintTask) _longWaitHintTask->cancel();
    _longWaitHintTask.reset();
    removeMonitors();

    if (state() == states::loading) {
        if (_commitTask) _commitTask->cancel();
        _commitTask.reset();
        QString reason = QStringLiteral("hold-resume");
        if (_commitInFlight) {
            // The commit already sent is answered into a generation nobody waits for.
            ++_loadGeneration;
            _hasUncommittedSpeech = false;
            _softDismissCommit = false;
            reason = QStringLiteral("hold-resume-after-commit-started");
        }
        CaptureLog::info(states::area, QStringLiteral("defer-commit"), {{QStringLiteral("reason"), reason}});
    }

    if (drive == Drive::freeTalk && preferTypingForFreeTalk()) {
        enterTyping(QString());
        co_return;
    }
    if (_recorder.isRecording()) {
        try {
            (void)_recorder.stop();
        } catch (const VoiceRecorderError&) {
        }
        _ownTake = false;
    }

    const bool started = co_await startVoiceRecording();
    if (alive.expired() || !started) co_return;
    takeStarted(drive);
}

void AssistantEngine::takeStarted(Drive drive) {
    _sessionSelection->start();
    if (drive == Drive::freeTalk) {
        installFreeTalkStop();
        installVoiceKeyInterceptor();
        hooks.notify(speakNote());
    }
    refreshBubble();
    reportState();
}

void AssistantEngine::rememberTargetApp() {
    const std::optional<os::RunningApplication> front = _workspace.frontmostApplication();
    if (!front || front->bundleIdentifier == _workspace.currentApplication().bundleIdentifier) return;
    _selection.sourceAppPID = front->pid;
    _selection.sourceBundleID = assistantNonEmpty(front->bundleIdentifier);
    _targetAppName = assistantNonEmpty(front->localizedName);
}

}  // namespace tamvo::capture
