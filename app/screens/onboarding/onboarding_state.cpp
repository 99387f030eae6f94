#include "screens/onboarding/onboarding_state.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "clock/clock.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <stdexcept>

namespace tamvo {

namespace {

// Runs on its own: the recorder outlives the state until a running take is cancelled.
QCoro::Task<void> disposeRecorder(std::shared_ptr<AppAudioRecorder> recorder) { co_await recorder->dispose(); }

// The first `limit` user-perceived characters of `text`.
QString cutToCharacters(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

}  // namespace

OnboardingState::OnboardingState(std::shared_ptr<const TamvoClient> client, const nlohmann::ordered_json& initial,
                                 CompleteHandler onComplete, std::function<bool()> reducedMotion, QObject* parent)
    : QObject(parent),
      _client(std::move(client)),
      _onComplete(std::move(onComplete)),
      _reducedMotion(std::move(reducedMotion)),
      _step(OnboardingRecord::integer(initial, "step").value_or(0)),
      _version(OnboardingRecord::integer(initial, "version").value_or(0)),
      _milestone(OnboardingRecord::integer(initial, "milestone").value_or(1)),
      _assistantMessage(OnboardingRecord::string(initial, "assistantMessage").value_or(kDefaultQuestion)),
      _suggestions(OnboardingRecord::suggestions(initial)),
      _history(OnboardingRecord::history(initial)),
      _typing(_suggestions.isEmpty()),
      _recorder(std::make_shared<AppAudioRecorder>()) {}

OnboardingState::~OnboardingState() { dispose(); }

QStringList OnboardingState::currentSuggestions() const {
    return _suggestions.isEmpty() ? OnboardingRecord::builtInSuggestions(_milestone) : _suggestions;
}

bool OnboardingState::canContinue() const {
    if (busy()) return false;
    return !_selected.isEmpty() || !_replyText.trimmed().isEmpty() || _recordedAudio.has_value();
}

QString OnboardingState::continueLabel() const {
    return _milestone == 4 ? QStringLiteral("Let\u2019s begin") : QStringLiteral("Continue");
}

bool OnboardingState::reducedMotion() const { return _reducedMotion && _reducedMotion(); }

void OnboardingState::toggleSuggestion(const QString& option) {
    if (busy() || !shown()) return;
    if (_selected.contains(option)) {
        _selected.removeAll(option);
    } else {
        // "Working Style" takes several answers; every other question takes one.
        if (_milestone != 3) _selected.clear();
        _selected.append(option);
    }
    redraw();
}

void OnboardingState::toggleTyping() {
    if (_submitting || !shown()) return;
    _typing = !_typing;
    redraw();
    scrollToReply();
}

void OnboardingState::setReplyText(const QString& text) {
    if (!shown()) return;
    const QString kept = cutToCharacters(text, kMaxReplyCharacters);
    if (kept == _replyText) return;
    _replyText = kept;
    redraw();
}

void OnboardingState::recordAgain() {
    if (!shown()) return;
    _recordedAudio.reset();
    _error.reset();
    redraw();
}

QString OnboardingState::shownAnswer() const {
    if (_recordedAudio) return QStringLiteral("Voice message \u00b7 %1s").arg(_recordedSeconds);
    const QString typed = _replyText.trimmed();
    if (!typed.isEmpty()) return typed;
    if (!_selected.isEmpty()) return _selected.join(QStringLiteral(" \u00b7 "));
    return QStringLiteral("Continue");
}

QString OnboardingState::sentText() const {
    QStringList parts;
    if (!_selected.isEmpty()) parts.append(_selected.join(QStringLiteral(", ")));
    const QString typed = _replyText.trimmed();
    if (!typed.isEmpty()) parts.append(typed);
    const QString text = parts.join(QLatin1Char('\n'));
    return text.isEmpty() ? QStringLiteral("Continue") : text;
}

void OnboardingState::applyAnswer(const nlohmann::ordered_json& answer, const QString& question, const QString& shownText) {
    if (!answer.is_object()) throw std::runtime_error("onboarding answer is not an object");
    // Read everything first, so that a malformed answer changes nothing.
    const int64_t step = OnboardingRecord::integer(answer, "step").value_or(_step);
    const int64_t version = OnboardingRecord::integer(answer, "version").value_or(_version);
    const int64_t milestone = OnboardingRecord::integer(answer, "milestone").value_or(_milestone);
    const QString message = OnboardingRecord::string(answer, "assistantMessage").value_or(_assistantMessage);
    const QStringList suggestions = OnboardingRecord::suggestions(answer);

    _history.push_back({question, shownText});
    _step = step;
    _version = version;
    _milestone = milestone;
    _assistantMessage = message;
    _suggestions = suggestions;
    _selected.clear();
    _replyText.clear();
    _typing = _suggestions.isEmpty();
    _recordedAudio.reset();
    redraw();
}

QCoro::Task<void> OnboardingState::submit(bool skip) {
    if (busy() || !shown()) co_return;
    QPointer<OnboardingState> self(this);
    _submitting = true;
    _error.reset();
    redraw();

    const std::optional<AudioRecordResult> audio = _recordedAudio;
    const QString question = _assistantMessage;
    const QString shownText = shownAnswer();
    std::optional<QString> failure;
    try {
        nlohmann::ordered_json answer;
        if (skip) {
            nlohmann::ordered_json body = nlohmann::ordered_json::object();
            body["version"] = _version;
            body["step"] = _step;
            body["status"] = "skipped";
            body["answers"] = nlohmann::ordered_json::object();
            answer = co_await _client->saveOnboarding(body);
        } else {
            std::optional<QByteArray> wav;
            if (audio && audio->bytes) wav = *audio->bytes;
            answer = co_await _client->replyOnboarding(_version, _step, sentText(), wav);
        }
        if (!self || !self->shown()) co_return;

        if (!skip && OnboardingRecord::reportsCompletion(answer)) {
            startCompletionSequence(answer);
            if (self && self->shown()) {
                _submitting = false;
                redraw();
            }
            co_return;
        }

        applyAnswer(answer, question, shownText);
        // The gate may replace this screen from inside the handler.
        const CompleteHandler onComplete = _onComplete;
        if (onComplete) onComplete(answer);
        if (!self || !self->shown()) co_return;
        scrollToReply();
        _submitting = false;
        redraw();
        co_return;
    } catch (const TamvoClientException& e) {
        if (e.statusCode() == 409) failure = kConflictError;
        else if (e.statusCode() == 400) failure = kBadDetailError;
        else failure = kSendError;
    } catch (...) {
        failure = kSendError;
    }
    if (!self || !self->shown()) co_return;
    _error = failure;
    redraw();
    if (!self || !self->shown()) co_return;
    _submitting = false;
    redraw();
}

QCoro::Task<void> OnboardingState::speak() {
    if (_submitting || !shown()) co_return;
    QPointer<OnboardingState> self(this);
    const std::shared_ptr<AppAudioRecorder> recorder = _recorder;

    if (!_recording) {
        _submitting = true;
        _error.reset();
        redraw();
        bool failed = false;
        bool abandoned = false;
        try {
            const bool started = co_await recorder->start();
            if (!started) {
                failed = true;
            } else if (!self || !self->shown()) {
                abandoned = true;
            } else {
                _recording = true;
                _recordSeconds = 0;
                redraw();
                startTicker();
            }
        } catch (...) {
            failed = true;
        }
        if (abandoned) {
            co_await recorder->dispose();
            co_return;
        }
        if (!self || !self->shown()) co_return;
        if (failed) {
            _error = kMicrophoneError;
            redraw();
        }
        _submitting = false;
        redraw();
        scrollToReply();
        co_return;
    }

    stopTicker();
    _submitting = true;
    redraw();
    std::optional<AudioRecordResult> result;
    try {
        result = co_await recorder->stop();
    } catch (...) {
    }
    if (!self || !self->shown()) co_return;
    if (!result || !result->hasContent()) {
        _recording = false;
        _submitting = false;
        _error = kEmptyTakeError;
        redraw();
        co_return;
    }
    _recordedAudio = std::move(result);
    _recordedSeconds = _recordSeconds;
    _recording = false;
    _submitting = false;
    redraw();
    co_await submit(false);
}

QCoro::Task<void> OnboardingState::cancelRecording() {
    if (!_recording || _submitting || !shown()) co_return;
    QPointer<OnboardingState> self(this);
    const std::shared_ptr<AppAudioRecorder> recorder = _recorder;
    stopTicker();
    _submitting = true;
    redraw();
    try {
        co_await recorder->cancel();
    } catch (...) {
        // The take is dropped on this side either way; the user has nothing to act on.
    }
    if (!self || !self->shown()) co_return;
    _recording = false;
    _submitting = false;
    redraw();
}

void OnboardingState::startTicker() {
    _recordTicker = clock().periodic(Millis(1000), [this] { onTick(); });
}

void OnboardingState::stopTicker() { _recordTicker.reset(); }

void OnboardingState::onTick() {
    if (!shown()) return;
    ++_recordSeconds;
    redraw();
    if (_recordSeconds > kMaxTakeSeconds - 1) speak();
}

void OnboardingState::startCompletionSequence(nlohmann::ordered_json record) {
    if (!shown()) return;
    if (reducedMotion()) {
        const CompleteHandler onComplete = _onComplete;
        if (onComplete) onComplete(std::move(record));
        return;
    }
    _completing = true;
    _completedSteps = 0;
    redraw();
    for (int i = 0; i < 4; ++i) {
        _completionTimers.push_back(clock().singleShot(Millis(kCompletionStepMs[i]), [this, i] {
            if (!shown()) return;
            _completedSteps = i + 1;
            redraw();
        }));
    }
    _completionTimers.push_back(clock().singleShot(Millis(kCompletionHandOverMs), [this, record = std::move(record)] {
        if (!shown()) return;
        const CompleteHandler onComplete = _onComplete;
        if (onComplete) onComplete(record);
    }));
}

void OnboardingState::dispose() {
    if (_disposed) return;
    _disposed = true;
    stopTicker();
    _completionTimers.clear();
    disposeRecorder(_recorder);
}

void OnboardingState::redraw() {
    if (shown()) emit changed();
}

void OnboardingState::scrollToReply() {
    if (shown()) emit scrollRequested();
}

}  // namespace tamvo
