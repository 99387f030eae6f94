// How a session ends: closed idle, cancelled (softly while a call is on its way), failed and
// shown a while, or cut by an interrupted microphone.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "text_selection_manager.h"
#include "voice_recorder.h"

#include "capture_log.h"
#include "product_bridge.h"

#include "os/workspace.h"

namespace tamvo::capture {

namespace states = assistant_states;

// --- the idle close -------------------------------------------------------------------------

void AssistantEngine::startIdleCloseTimer() {
    if (_idleCloseTask) _idleCloseTask->cancel();
    const SleepCanceller cancel;
    _idleCloseTask = cancel;
    detach(idleClose(_alive, cancel));
}

QCoro::Task<void> AssistantEngine::idleClose(Alive alive, SleepCanceller cancel) {
    co_await clock().sleepFor(firstSpeechTimeout, cancel);
    const auto engine = alive.lock();
    if (!engine || cancel.isCancelled()) co_return;
    AssistantEngine& self = **engine;
    if (self.state() != states::loading) co_return;
    // A commit on its way is never sent again nor dismissed from here: its answer closes the turn.
    if (self._commitInFlight) co_return;
    if (self._hasUncommittedSpeech) self.scheduleCommit(self._loadGeneration);
    // A request on its way is never given up for taking long: its send ends it, well or not.
    else if (self._replies.empty() && !self._kept) self.cancel();
}

// --- cancel, errors, interruption -----------------------------------------------------------

void AssistantEngine::cancel() {
    if (state() == states::error && _kept && _kept->spoken()) {
        askToDiscardKept();
        return;
    }
    if (state() != states::loading || !_networkBusy || _softDismissCommit) {
        hardCancel();
        return;
    }
    // The call in flight finishes; a second Esc ends the session at once.
    _softDismissCommit = true;
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    CaptureLog::info(states::area, QStringLiteral("soft-dismiss"), {{QStringLiteral("reason"), QStringLiteral("commit-in-flight")}});
    hooks.notify(finishingNote);
    if (_progressHeadline.isEmpty()) presentHeadline(QStringLiteral("Finishing"));
    refreshBubble();
}

void AssistantEngine::clearSession() {
    _sessionId.reset();
    _replies.clear();
    _replyIndex = 0;
    _actionBusy = false;
    _hasUncommittedSpeech = false;
    _networkBusy = false;
    _commitInFlight = false;
    _softDismissCommit = false;
    if (_commitTask) _commitTask->cancel();
    _commitTask.reset();
    clearProgress();
}

void AssistantEngine::hardCancel() {
    ++_loadGeneration;
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    stopSpeech();
    removeMonitors();
    removeEscape();

    _recorder.onPCMChunk = nullptr;
    _audioChunks->cancel();
    endTakeOnRecorder(QStringLiteral("cancel"));
    _sessionSelection->cancel();
    // After the tracker's cancel: its change notice refreshes the bubble, which in "showingReply"
    // would install the chords again.
    removeCardChords();

    clearSession();
    resendWhenReachable(false);
    _askingToDiscard = false;
    // The composer closes: a request that could not go stays kept as the user left it (and is
    // offered again when the composer opens next), unless they cleared it. A spoken one the
    // session still shows was kept or given up by askToDiscardKept(). A request still on its way
    // is the user's to call back: it goes.
    if (state() == states::typing && _kept && !_kept->spoken()) {
        const QString draft = _bubble.model().typedText.trimmed();
        if (draft.isEmpty()) dropKept();
        else if (draft != _kept->text) keep(KeptRequest{draft, {}, _kept->parts});
    } else if (state() != states::error && state() != states::typing) {
        dropKept();
    }
    _notice.clear();

    _bubble.model().setDraft({});
    storeInputMode(AssistantInputMode::voice);

    ProductBridge::closeAssistant();
    _bubble.hide();
    changeState(kEngineIdle);

    // Back to the application the user came from.
    if (const std::optional<os::RunningApplication>& previous = _selection.lastForeignApp())
        _workspace.activate(previous->pid, true);
    reportState();
}

void AssistantEngine::endFailedTurn() {
    ++_loadGeneration;
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    if (_commitTask) _commitTask->cancel();
    _commitTask.reset();
    _hasUncommittedSpeech = false;
    _networkBusy = false;
    _commitInFlight = false;
    _softDismissCommit = false;

    stopSpeech();
    removeMonitors();
    removeCardChords();
    // The Esc monitors stay, so that Esc closes the error at once.

    endTakeOnRecorder(QStringLiteral("cancel"));
    _recorder.onPCMChunk = nullptr;
    _audioChunks->cancel();
    _sessionSelection->cancel();
}

void AssistantEngine::fail(const QString& message) {
    endFailedTurn();
    const quint64 generation = _loadGeneration;
    _lastErrorMessage = message;
    clearProgress();
    changeState(states::error);
    refreshBubble();
    hooks.notify(message);
    reportState();

    detach(closeAfterFailure(_alive, generation));
}

QCoro::Task<void> AssistantEngine::closeAfterFailure(Alive alive, quint64 generation) {
    // Not stored and never cancelled: the state and generation checks stand in for a cancel.
    const SleepCanceller uncancelled;
    co_await clock().sleepFor(failureDisplay, uncancelled);
    const auto engine = alive.lock();
    if (!engine) co_return;
    AssistantEngine& self = **engine;
    // A newer error shows for its own full time.
    if (self.state() != states::error || self._loadGeneration != generation) co_return;
    // A spoken request that could not go stays on screen until it goes or the user gives it up.
    if (self._kept && self._kept->spoken()) co_return;
    if (!self._replies.empty()) {
        co_await self.restoreReplyListen();
        co_return;
    }
    ProductBridge::closeAssistant();
    self.removeEscape();
    self.removeCardChords();
    self._bubble.hide();
    self.changeState(kEngineIdle);
    self.reportState();
}

void AssistantEngine::handleInterruption() {
    post([](AssistantEngine& engine) {
        // Only a take of this engine that is still recording was cut.
        if (engine.state() == states::recording && engine._ownTake) engine.fail(interruptedMessage);
    });
}

}  // namespace tamvo::capture
