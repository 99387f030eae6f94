// The spoken take of an assistant turn: the microphone and the live stream, the end of the take
// and the hand-over of its WAV.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "voice_recorder.h"

#include "capture_log.h"
#include "product_bridge.h"

#include <QTimeZone>

namespace tamvo::capture {

namespace {

const QString kTakeRecording = QStringLiteral("recording");
const QString kTakeLoading = QStringLiteral("loading");

}  // namespace

quint64 AssistantEngine::takeNetwork() {
    _networkBusy = true;
    return ++_networkUse;
}

void AssistantEngine::releaseNetwork(quint64 use) {
    if (_networkUse == use) _networkBusy = false;
}

QCoro::Task<bool> AssistantEngine::waitForNetwork(quint64 generation) {
    const Alive alive = _alive;
    while (_networkBusy) {
        co_await clock().sleepFor(networkPoll);
        if (alive.expired() || generation != _loadGeneration) co_return false;
    }
    co_return true;
}

QString AssistantEngine::failureText(const std::exception& failure) {
    if (const auto* bridge = dynamic_cast<const ProductBridgeError*>(&failure)) return bridge->localizedDescription();
    return QString::fromUtf8(failure.what());
}

QCoro::Task<bool> AssistantEngine::startVoiceRecording() {
    const Alive alive = _alive;
    const quint64 generation = _loadGeneration;
    const QString stateBefore = state();
    storeInputMode(AssistantInputMode::voice);
    _bubble.model().setDraft({});

    std::optional<QString> unready;
    try {
        co_await _recorder.ensureMicrophoneReady();
    } catch (const VoiceRecorderError& error) {
        unready = error.description();
    }
    if (alive.expired()) co_return false;
    if (unready) {
        hooks.notify(*unready);
        co_return false;
    }
    // The session moved on during the check (Esc, an error, another start).
    if (generation != _loadGeneration || state() != stateBefore) co_return false;
    if (recorderBusyElsewhere()) {
        assistant_states::log(QStringLiteral("not starting — the recorder is busy with another take"));
        co_return false;
    }

    _recorder.recoverAfterDeviceChange();
    const quint64 take = _audioChunks->start();
    // The tap takes the callback that is set when the recorder starts.
    _recorder.onPCMChunk = _audioChunks->sink();
    std::optional<QString> startFailure;
    try {
        _recorder.start(true);
    } catch (const VoiceRecorderError&) {
        try {
            _recorder.recoverAfterDeviceChange();
            _recorder.start(true);
        } catch (const VoiceRecorderError& again) {
            startFailure = again.description();
        }
    }
    if (startFailure) {
        _recorder.onPCMChunk = nullptr;
        _audioChunks->cancel(take);
        hooks.notify(*startFailure);
        co_return false;
    }
    _ownTake = true;
    changeState(kTakeRecording);
    detach(liveAudio(_loadGeneration, take));
    co_return true;
}

QCoro::Task<void> AssistantEngine::liveAudio(quint64 generation, quint64 take) {
    const Alive alive = _alive;
    bool live = false;
    try {
        live = co_await ProductBridge::startAssistantAudio();
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception&) {
        live = false;
    }
    if (alive.expired()) co_return;
    // Only this take's stream is touched: a newer take has a stream of its own.
    if (!live) {
        _audioChunks->cancel(take);
        co_return;
    }
    if (generation != _loadGeneration) {
        // The take ended or the session closed first: the UI layer's live take is dropped too.
        _audioChunks->cancel(take);
        try {
            (void)co_await ProductBridge::cancelAssistantAudio();
        } catch (const ClockGone&) {
            throw;
        } catch (const std::exception&) {
        }
        co_return;
    }
    _audioChunks->markReady(take);
}

QCoro::Task<void> AssistantEngine::finish() {
    // The state turns to loading only once the stream has been flushed: a second stop meanwhile
    // (the keys of a double tap delivered together, the gesture's release watch beside it) finds
    // the take already given up by the recorder and leaves it to the first.
    if (state() != kTakeRecording || !_ownTake) co_return;
    const Alive alive = _alive;
    removeMonitors();
    detector().clearPendingGestures();
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    if (_commitTask) _commitTask->cancel();
    _commitTask.reset();

    const quint64 generation = ++_loadGeneration;
    clearProgress();

    std::optional<QByteArray> wav;
    std::optional<QString> stopFailure;
    try {
        wav = _recorder.stop();
    } catch (const VoiceRecorderError& error) {
        // A live take without usable audio is a take that was too short.
        if (error.code() != VoiceRecorderError::Code::emptyAudio) stopFailure = error.description();
    }
    if (stopFailure) {
        _recorder.onPCMChunk = nullptr;
        _audioChunks->cancel();
        fail(*stopFailure);
        co_return;
    }
    // The recorder has stopped: from here on it is free for the other engine.
    _ownTake = false;
    if (!wav) {
        _recorder.onPCMChunk = nullptr;
        co_await tooShort();
        co_return;
    }

    const bool streamCut = co_await _audioChunks->flush();
    if (alive.expired()) co_return;
    // Esc or an error while the stream ended has already closed the turn.
    if (generation != _loadGeneration) co_return;
    _recorder.onPCMChunk = nullptr;

    if (wav->size() < minimumTakeBytes) {
        co_await tooShort();
        co_return;
    }

    _recorder.recoverAfterDeviceChange();
    changeState(kTakeLoading);
    startIdleCloseTimer();
    startLongWaitHint(generation);
    refreshBubble();
    reportState();

    QList<SessionSelectionPart> parts = co_await _sessionSelection->stopAsync();
    if (alive.expired() || generation != _loadGeneration) co_return;
    // Kept from here on, until its reply comes: a send that fails loses nothing that was said.
    keep(KeptRequest{QString(), *wav, parts});
    detach(sendTake(generation, *std::move(wav), std::move(parts), streamCut));
}

QCoro::Task<void> AssistantEngine::tooShort() {
    _audioChunks->cancel();
    _sessionSelection->cancel();
    if (_replies.empty()) fail(tooShortMessage);
    else co_await restoreReplyListen();
}

QCoro::Task<void> AssistantEngine::sendTake(quint64 generation, QByteArray wav, QList<SessionSelectionPart> parts,
                                            bool streamCut) {
    const Alive alive = _alive;
    // One product call of the session at a time: a commit in flight finishes first.
    if (!co_await waitForNetwork(generation)) co_return;
    // A turn that went stale before its call never holds the session's calls up.
    if (generation != _loadGeneration) co_return;

    const quint64 use = takeNetwork();
    if (streamCut) {
        // The UI layer's live take holds only the start of the take, or none of it: cancelled, it
        // takes the whole WAV instead of ending on what was streamed.
        try {
            (void)co_await ProductBridge::cancelAssistantAudio();
        } catch (const ClockGone&) {
            throw;
        } catch (const std::exception&) {
        }
        if (alive.expired()) co_return;
    }
    // Every argument of an awaited call is a named local: GCC 12 destroys some temporaries of a
    // co_await expression twice.
    std::optional<QString> appLabel = _targetAppName;
    std::optional<QString> timezone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    uiengine::EncodableMap result;
    std::optional<QString> failure;
    bool away = false;
    try {
        result = co_await ProductBridge::finishAssistantAudio(std::move(wav), std::move(appLabel), std::move(timezone),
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
    const uiengine::EncodableValue* value = result.find(QStringLiteral("text"));
    const QString text = value && value->isString() ? value->toString().trimmed() : QString();
    if (!text.isEmpty()) _hasUncommittedSpeech = true;
    CaptureLog::info(QStringLiteral("assistant"), QStringLiteral("utterance"),
                     {{QStringLiteral("chars"), static_cast<int64_t>(SessionSelectionTracker::characterCount(text))}});
    if (text.isEmpty() && !_hasUncommittedSpeech && state() == kTakeLoading) {
        // Nothing was heard: said at once, instead of a wait that ends in silence.
        dropKept();
        if (_replies.empty()) {
            fail(didNotCatchMessage);
        } else {
            hooks.notify(didNotCatchMessage);
            co_await restoreReplyListen();
        }
        co_return;
    }
    // A transcript that arrives while the next take records is committed with that take's turn.
    if (state() == kTakeLoading) scheduleCommit(generation);
}

}  // namespace tamvo::capture
