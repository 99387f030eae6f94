// Typed input of the assistant: the composer, the way back to a spoken take, and typed turns.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "voice_recorder.h"

#include "capture_log.h"
#include "product_bridge.h"

#include <QTimeZone>

namespace tamvo::capture {

namespace states = assistant_states;

void AssistantEngine::enterTyping(const QString& prefilled) {
    // Already in the composer (the dock's type button again): what is typed there stays.
    const bool typing = state() == states::typing;
    QString draft = prefilled;
    if (draft.isEmpty() && typing) draft = _bubble.model().typedText;
    // A typed request that has not gone yet comes back into an empty composer.
    if (draft.isEmpty() && _kept && !_kept->spoken()) {
        draft = _kept->text;
        if (_notice.isEmpty()) _notice = QStringLiteral("This request has not reached the server yet.");
    }
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    stopSpeech();
    discardVoiceInput();
    removeMonitors();
    storeInputMode(AssistantInputMode::typing);
    if (!typing || draft != _bubble.model().typedText) _bubble.model().setDraft(draft);
    changeState(states::typing);
    _sessionSelection->start();
    refreshBubble();
    reportState();
}

void AssistantEngine::discardVoiceInput() {
    _recorder.onPCMChunk = nullptr;
    _audioChunks->cancel();
    detach([]() -> QCoro::Task<void> {
        try {
            (void)co_await ProductBridge::cancelAssistantAudio();
        } catch (const ClockGone&) {
            throw;
        } catch (const std::exception&) {
            // The UI layer's live take is gone either way.
        }
    }());
    // Only this engine's own take: the recorder may be serving dictation.
    if (_ownTake && _recorder.isRecording()) {
        try {
            (void)_recorder.stop();
        } catch (const VoiceRecorderError&) {
        }
    }
    endTakeOnRecorder(QStringLiteral("cancel"));
}

void AssistantEngine::switchToVoice() {
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    _bubble.model().setDraft({});
    storeInputMode(AssistantInputMode::voice);
    _drive = Drive::freeTalk;
    detach([](AssistantEngine& self) -> QCoro::Task<void> {
        const Alive alive = self._alive;
        const bool started = co_await self.startVoiceRecording();
        if (alive.expired() || !started) co_return;
        self.installFreeTalkStop();
        self.installVoiceKeyInterceptor();
        // The gesture names the send key here even when a start chord is set.
        self.hooks.notify(QStringLiteral("Tamvo · speak · ") + voiceGestureSymbol(self.gesture) +
                          QStringLiteral(" to send · Tab to type"));
        self.refreshBubble();
        self.reportState();
    }(*this));
}

QCoro::Task<void> AssistantEngine::submitText(QString text) {
    const Alive alive = _alive;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) co_return;
    removeMonitors();
    detector().clearPendingGestures();
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    if (_commitTask) _commitTask->cancel();
    _commitTask.reset();

    const quint64 generation = ++_loadGeneration;
    clearProgress();
    _notice.clear();
    // Kept from here on, until its reply comes: a send that fails loses nothing.
    keep(KeptRequest{trimmed, {}, {}});
    _bubble.model().setDraft({});
    storeInputMode(AssistantInputMode::typing);
    changeState(states::loading);
    startIdleCloseTimer();
    startLongWaitHint(generation);
    refreshBubble();
    reportState();

    QList<SessionSelectionPart> parts = co_await _sessionSelection->stopAsync();
    if (alive.expired()) co_return;
    if (generation == _loadGeneration && _kept && _kept->text == trimmed && !parts.isEmpty()) keep(KeptRequest{trimmed, {}, parts});
    detach(sendText(generation, trimmed, std::move(parts)));
}

QCoro::Task<void> AssistantEngine::sendText(quint64 generation, QString text, QList<SessionSelectionPart> parts) {
    const Alive alive = _alive;
    // One product call of the session at a time; a turn overtaken while it waits never sends.
    if (!co_await waitForNetwork(generation)) co_return;

    const quint64 use = takeNetwork();
    const qsizetype chars = SessionSelectionTracker::characterCount(text);
    std::optional<QString> appLabel = _targetAppName;
    std::optional<QString> timezone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    std::optional<QString> failure;
    bool away = false;
    try {
        (void)co_await ProductBridge::sendAssistantText(std::move(text), std::move(appLabel), std::move(timezone),
                                                         std::move(parts));
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception& error) {
        failure = failureText(error);
        away = unreachable(error);
    }
    if (alive.expired()) co_return;
    releaseNetwork(use);
    if (generation != _loadGeneration) co_return;
    if (failure) {
        keptFailure(*failure, away);
        co_return;
    }
    _hasUncommittedSpeech = true;
    CaptureLog::info(states::area, QStringLiteral("text-utterance"), {{QStringLiteral("chars"), static_cast<int64_t>(chars)}});
    if (state() == states::loading) scheduleCommit(generation);
}

}  // namespace tamvo::capture
