// The progress line of a loading turn: headlines from the backend's progress frames, the least
// time one stays before the next replaces it, and the hint after a long silence.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

namespace tamvo::capture {

namespace states = assistant_states;

namespace {

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

}  // namespace

QString AssistantEngine::compactHeadline(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !isLineBreak(trimmed.at(end))) ++end;
    return trimmed.left(end).trimmed();
}

void AssistantEngine::applyProgress(const uiengine::EncodableMap& frame) {
    if (state() != states::loading) return;
    const uiengine::EncodableValue* typeValue = frame.find(QStringLiteral("type"));
    const QString type = typeValue && typeValue->isString() ? typeValue->toString() : QString();
    if (type == QStringLiteral("run")) {
        if (_sessionId) return;
        const uiengine::EncodableValue* runId = frame.find(QStringLiteral("runId"));
        if (runId && runId->isString()) _sessionId = runId->toString();
    } else if (type == QStringLiteral("assistant")) {
        const uiengine::EncodableValue* textValue = frame.find(QStringLiteral("text"));
        const QString headline = compactHeadline(textValue && textValue->isString() ? textValue->toString() : QString());
        if (!headline.isEmpty()) presentHeadline(headline);
    }
}

void AssistantEngine::presentHeadline(const QString& text) {
    if (!_progressHeadline.isEmpty() && _progressHeadline != text) {
        // A headline without a time has stood long enough.
        if (_headlineShownAt) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock().monotonic() - *_headlineShownAt);
            if (elapsed < headlineHold) {
                _pendingHeadline = text;
                scheduleHeadlineHold(headlineHold - elapsed);
                return;
            }
        }
    }
    showHeadline(text);
}

void AssistantEngine::showHeadline(const QString& text) {
    if (_headlineHoldTask) _headlineHoldTask->cancel();
    _headlineHoldTask.reset();
    _pendingHeadline.reset();
    if (text == _progressHeadline) return;
    _progressHeadline = text;
    _headlineShownAt = clock().monotonic();
    refreshBubble();
}

void AssistantEngine::scheduleHeadlineHold(std::chrono::milliseconds delay) {
    if (_headlineHoldTask) _headlineHoldTask->cancel();
    const SleepCanceller cancel;
    _headlineHoldTask = cancel;
    detach(headlineHoldFires(_alive, cancel, _loadGeneration, std::max(delay, std::chrono::milliseconds(50))));
}

QCoro::Task<void> AssistantEngine::headlineHoldFires(Alive alive, SleepCanceller cancel, quint64 generation,
                                                     std::chrono::milliseconds delay) {
    co_await clock().sleepFor(delay, cancel);
    const auto engine = alive.lock();
    if (!engine || cancel.isCancelled()) co_return;
    AssistantEngine& self = **engine;
    if (self._loadGeneration != generation || self.state() != states::loading || !self._pendingHeadline) co_return;
    const QString pending = *self._pendingHeadline;
    self.showHeadline(pending);
}

void AssistantEngine::startLongWaitHint(quint64 generation) {
    if (_longWaitHintTask) _longWaitHintTask->cancel();
    const SleepCanceller cancel;
    _longWaitHintTask = cancel;
    detach(longWaitHintFires(_alive, cancel, generation));
}

QCoro::Task<void> AssistantEngine::longWaitHintFires(Alive alive, SleepCanceller cancel, quint64 generation) {
    co_await clock().sleepFor(longWaitHintDelay, cancel);
    const auto engine = alive.lock();
    if (!engine || cancel.isCancelled()) co_return;
    AssistantEngine& self = **engine;
    if (self._loadGeneration != generation || self.state() != states::loading || !self._progressHeadline.isEmpty()) co_return;
    self.presentHeadline(stillWorkingHeadline);
}

void AssistantEngine::clearProgress() {
    if (_headlineHoldTask) _headlineHoldTask->cancel();
    _headlineHoldTask.reset();
    if (_longWaitHintTask) _longWaitHintTask->cancel();
    _longWaitHintTask.reset();
    _pendingHeadline.reset();
    _headlineShownAt.reset();
    _progressHeadline.clear();
}

}  // namespace tamvo::capture
