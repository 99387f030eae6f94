// A take that ends without text: cancels, interruptions of the microphone, failures shown in the
// bubble with Retry, and the way back to idle.

#include "dictate_engine.h"
#include "dictate_engine_internal.h"

#include "voice_recorder.h"

namespace tamvo {

using namespace dictate_internal;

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

}  // namespace tamvo
