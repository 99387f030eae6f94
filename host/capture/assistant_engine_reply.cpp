// The second phase of an assistant turn: the commit after the settle delay, its result (the
// paste, the reply with its cards, the spoken reply) and the close after a sign-off.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "reply_speech_player.h"
#include "text_selection_manager.h"
#include "voice_recorder.h"

#include "capture_log.h"
#include "product_bridge.h"

#include "os/user_defaults.h"

#include <algorithm>

namespace tamvo::capture {

namespace states = assistant_states;

namespace {

QString replyString(const uiengine::EncodableMap& map, const QString& key) {
    const uiengine::EncodableValue* value = map.find(key);
    return value && value->isString() ? value->toString() : QString();
}

std::optional<QString> replyOptionalString(const uiengine::EncodableMap& map, const QString& key) {
    const uiengine::EncodableValue* value = map.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

std::optional<int64_t> replyInteger(const uiengine::EncodableMap& map, const QString& key) {
    const uiengine::EncodableValue* value = map.find(key);
    if (!value || !value->isInt()) return std::nullopt;
    return value->toInt();
}

}  // namespace

bool AssistantEngine::isTruthy(const uiengine::EncodableValue* value) {
    if (!value) return false;
    if (value->isBool()) return value->toBool();
    if (value->isInt()) return value->toInt() != 0;
    if (value->isDouble()) return value->toDouble() != 0.0;
    if (value->isString()) {
        const QString text = value->toString().toLower();
        return text == QStringLiteral("true") || text == QStringLiteral("1") || text == QStringLiteral("yes");
    }
    return false;
}

// --- the commit -----------------------------------------------------------------------------

void AssistantEngine::scheduleCommit(quint64 generation) {
    if (_commitTask) _commitTask->cancel();
    const SleepCanceller cancel;
    _commitTask = cancel;
    detach(commit(generation, cancel));
}

QCoro::Task<void> AssistantEngine::commit(quint64 generation, SleepCanceller cancel) {
    const Alive alive = _alive;
    co_await clock().sleepFor(commitSettle, cancel);
    if (alive.expired() || cancel.isCancelled()) co_return;
    if (generation != _loadGeneration || state() != states::loading || !_hasUncommittedSpeech) co_return;
    // One product call of the session at a time: a take or a typed turn on its way goes first.
    while (_networkBusy) {
        co_await clock().sleepFor(networkPoll, cancel);
        if (alive.expired() || cancel.isCancelled() || generation != _loadGeneration) co_return;
    }

    const quint64 use = takeNetwork();
    _commitInFlight = true;
    const bool speechEnabled = AssistantPreferenceStore::soundOn(_defaults);
    uiengine::EncodableMap result;
    std::optional<QString> failure;
    bool away = false;
    try {
        // The kept request's key: a commit whose answer was lost, sent again, acts once.
        QString key = _kept ? _kept->key : QString();
        result = co_await ProductBridge::commitAssistant(speechEnabled, std::move(key));
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception& error) {
        failure = failureText(error);
        away = unreachable(error);
    }
    if (alive.expired()) co_return;
    // A cancel or a newer call reset both meanwhile; that call's hold is not ours to release.
    if (use == _networkUse) _commitInFlight = false;
    releaseNetwork(use);

    if (failure) {
        if (cancel.isCancelled()) co_return;
        const bool leaving = _softDismissCommit;
        _softDismissCommit = false;
        if (generation != _loadGeneration) co_return;
        // The user already asked to leave: no message for a reply they no longer wait for.
        if (leaving) hardCancel();
        else keptFailure(*failure, away);
        co_return;
    }
    if (cancel.isCancelled()) co_return;
    if (generation != _loadGeneration) {
        CaptureLog::info(states::area, QStringLiteral("commit-discarded"), {{QStringLiteral("reason"), QStringLiteral("generation")}});
        co_return;
    }
    if (state() != states::loading) {
        CaptureLog::info(states::area, QStringLiteral("commit-discarded"),
                         {{QStringLiteral("reason"), QStringLiteral("state")}, {QStringLiteral("state"), state()}});
        co_return;
    }
    _hasUncommittedSpeech = false;
    _softDismissCommit = false;
    co_await applyCommitResult(std::move(result));
}

QCoro::Task<void> AssistantEngine::applyCommitResult(uiengine::EncodableMap result) {
    const Alive alive = _alive;
    if (state() != states::loading) {
        CaptureLog::info(states::area, QStringLiteral("commit-ignored"), {{QStringLiteral("state"), state()}});
        co_return;
    }
    const quint64 generation = _loadGeneration;
    // The request went: nothing is kept for it any more.
    dropKept();
    _notice.clear();
    if (!_sessionId) _sessionId = replyOptionalString(result, QStringLiteral("runId"));

    const QString pasteText = replyString(result, QStringLiteral("pasteText")).trimmed();
    if (!pasteText.isEmpty()) {
        // The delivery is not needed: a paste that fails leaves the text on the clipboard.
        QString text = pasteText;
        (void)co_await _selection.insertTextAtCursorPreferringSource(std::move(text));
        if (alive.expired()) co_return;
        // Esc, an error or a new turn while the paste ran: the reply belongs to nobody now.
        if (generation != _loadGeneration || state() != states::loading) {
            CaptureLog::info(states::area, QStringLiteral("commit-ignored"), {{QStringLiteral("state"), state()}});
            co_return;
        }
    }

    const bool dismiss = isTruthy(result.find(QStringLiteral("dismiss")));
    QString replyText = replyString(result, QStringLiteral("confirmation")).trimmed();
    if (replyText.isEmpty()) replyText = pasteText;
    if (replyText.isEmpty()) replyText = QStringLiteral("Done.");

    AssistantBubbleUi cards = AssistantBubbleUi::parse(result.find(QStringLiteral("ui")));
    CaptureLog::info(states::area, QStringLiteral("ui"), {{QStringLiteral("items"), static_cast<int64_t>(cards.items.size())}});
    clearProgress();

    AssistantReply reply;
    reply.confirmation = replyText;
    reply.ui = std::move(cards);
    if (const uiengine::EncodableValue* undo = result.find(QStringLiteral("undo")); undo && undo->isMap()) {
        const uiengine::EncodableMap& handle = undo->toMap();
        reply.undoRunId = replyOptionalString(handle, QStringLiteral("runId"));
        reply.undoTurnIndex = replyInteger(handle, QStringLiteral("turnIndex"));
        reply.undoActionCount = replyInteger(handle, QStringLiteral("actionCount")).value_or(0);
    }
    _replies.push_back(std::move(reply));
    _replyIndex = static_cast<int>(_replies.size()) - 1;

    hooks.notify(states::label);
    const bool spoke = playCommitSpeech(result);
    co_await restoreReplyListen();
    if (alive.expired()) co_return;
    if (dismiss) scheduleSignOffClose(replyText, spoke);
}

QCoro::Task<void> AssistantEngine::restoreReplyListen() {
    _recorder.recoverAfterDeviceChange();
    changeState(states::showingReply);
    const std::optional<QString> stored = _defaults.stringValue(AssistantPreferenceStore::lastInputModeKey);
    _input.mode = stored == QStringLiteral("typing") ? AssistantInputMode::typing : AssistantInputMode::voice;
    _bubble.model().setDraft({});
    refreshBubble();
    reportState();
    co_return;
}

bool AssistantEngine::playCommitSpeech(const uiengine::EncodableMap& result) {
    if (!_speech || !AssistantPreferenceStore::soundOn(_defaults)) return false;
    const QString audio = replyString(result, QStringLiteral("speechAudioBase64")).trimmed();
    if (audio.isEmpty()) return false;
    return _speech->playBase64(audio, replyOptionalString(result, QStringLiteral("speechMime")));
}

// --- the sign-off close ---------------------------------------------------------------------

void AssistantEngine::scheduleSignOffClose(const QString& text, bool spoke) {
    if (_idleCloseTask) _idleCloseTask->cancel();
    const quint64 generation = _loadGeneration;
    const qsizetype chars = SessionSelectionTracker::characterCount(text);
    CaptureLog::info(states::area, QStringLiteral("signoff-visible"),
                     {{QStringLiteral("spoken"), spoke}, {QStringLiteral("chars"), static_cast<int64_t>(chars)}});
    const SleepCanceller cancel;
    _idleCloseTask = cancel;
    detach(signOffClose(_alive, cancel, generation, chars, spoke));
}

QCoro::Task<void> AssistantEngine::signOffClose(Alive alive, SleepCanceller cancel, quint64 generation, qsizetype chars,
                                                bool spoke) {
    using std::chrono::milliseconds;
    if (!spoke) {
        // About 18 characters read per second, at least 1.5 s and at most 6 s.
        const double seconds = std::min(std::max(static_cast<double>(chars) / 18.0, 1.5), 6.0);
        co_await clock().sleepFor(milliseconds(qRound64(seconds * 1000.0)), cancel);
    } else {
        const std::chrono::nanoseconds start = clock().monotonic();
        while (true) {
            const auto engine = alive.lock();
            if (!engine || !(*engine)->_speech || !(*engine)->_speech->isPlaying()) break;
            co_await clock().sleepFor(milliseconds(100), cancel);
            if (cancel.isCancelled()) co_return;
        }
        const auto elapsed = std::chrono::duration_cast<milliseconds>(clock().monotonic() - start);
        const milliseconds remaining = std::max(milliseconds(1500) - elapsed, milliseconds(0));
        if (remaining > milliseconds(0)) co_await clock().sleepFor(remaining, cancel);
    }
    co_await clock().sleepFor(milliseconds(750), cancel);

    const auto engine = alive.lock();
    if (!engine || cancel.isCancelled()) co_return;
    AssistantEngine& self = **engine;
    if (self._loadGeneration != generation || self.state() != states::showingReply) co_return;
    CaptureLog::info(states::area, QStringLiteral("signoff-close"));
    self.hardCancel();
}

// --- reply navigation -----------------------------------------------------------------------

void AssistantEngine::showPreviousReply() {
    if (_replies.empty()) return;
    const int index = std::min(static_cast<int>(_replies.size()) - 1, std::max(_replyIndex - 1, 0));
    if (index == _replyIndex) return;
    _replyIndex = index;
    refreshBubble();
}

void AssistantEngine::showNextReply() {
    if (_replies.empty()) return;
    const int index = std::min(static_cast<int>(_replies.size()) - 1, std::max(_replyIndex + 1, 0));
    if (index == _replyIndex) return;
    _replyIndex = index;
    refreshBubble();
}

}  // namespace tamvo::capture
