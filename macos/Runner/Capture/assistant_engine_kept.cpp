// Requests that could not reach the backend: kept in memory and on disk until they go or the
// user gives them up, offered again where they show, and tried again by themselves once the
// backend answers.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "capture_log.h"
#include "product_bridge.h"

#include "os/standard_dirs.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tamvo::capture {

namespace states = assistant_states;

namespace {

const QString kRequestFile = QStringLiteral("request.json");
const QString kTakeFile = QStringLiteral("request.wav");

// Written whole or not at all, readable by the user alone.
bool writePrivately(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    return file.commit();
}

}  // namespace

int64_t AssistantEngine::KeptRequest::seconds() const {
    // 16 kHz mono 16-bit samples behind a 44-byte header.
    return wav.size() > 44 ? (wav.size() - 44) / 32000 : 0;
}

QString AssistantEngine::defaultKeptFolder() { return os::StandardDirs::appSupportDir() + QStringLiteral("/assistant-request"); }

bool AssistantEngine::unreachable(const std::exception& failure) {
    const auto* bridge = dynamic_cast<const ProductBridgeError*>(&failure);
    return bridge && bridge->unreachable();
}

void AssistantEngine::keep(KeptRequest request) {
    _kept = std::move(request);
    const QString folder = _keptFolder ? _keptFolder() : QString();
    if (folder.isEmpty() || !os::StandardDirs::ensureDir(folder)) {
        CaptureLog::warn(states::area, QStringLiteral("keep-failed"), {{QStringLiteral("reason"), QStringLiteral("folder")}});
        return;
    }
    const QDir dir(folder);
    QJsonArray parts;
    for (const SessionSelectionPart& part : _kept->parts)
        parts.append(QJsonObject{{QStringLiteral("index"), static_cast<qint64>(part.index)},
                                 {QStringLiteral("text"), part.text},
                                 {QStringLiteral("elapsedMs"), static_cast<qint64>(part.elapsedMs)}});
    const QJsonObject description{{QStringLiteral("text"), _kept->text},
                                  {QStringLiteral("spoken"), _kept->spoken()},
                                  {QStringLiteral("parts"), parts}};
    // The take first: a description never names a take that is not there.
    bool written = !_kept->spoken() || writePrivately(dir.filePath(kTakeFile), _kept->wav);
    written = written && writePrivately(dir.filePath(kRequestFile), QJsonDocument(description).toJson(QJsonDocument::Compact));
    if (!_kept->spoken()) QFile::remove(dir.filePath(kTakeFile));
    if (!written) CaptureLog::warn(states::area, QStringLiteral("keep-failed"), {{QStringLiteral("reason"), QStringLiteral("write")}});
}

void AssistantEngine::dropKept() {
    _kept.reset();
    resendWhenReachable(false);
    const QString folder = _keptFolder ? _keptFolder() : QString();
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    QFile::remove(dir.filePath(kRequestFile));
    QFile::remove(dir.filePath(kTakeFile));
}

void AssistantEngine::loadKept() {
    const QString folder = _keptFolder ? _keptFolder() : QString();
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    QFile file(dir.filePath(kRequestFile));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonObject description = QJsonDocument::fromJson(file.readAll()).object();
    KeptRequest request;
    request.text = description.value(QStringLiteral("text")).toString();
    for (const QJsonValue value : description.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = value.toObject();
        request.parts.append(SessionSelectionPart{static_cast<int64_t>(part.value(QStringLiteral("index")).toDouble()),
                                                  part.value(QStringLiteral("text")).toString(),
                                                  static_cast<int64_t>(part.value(QStringLiteral("elapsedMs")).toDouble())});
    }
    if (description.value(QStringLiteral("spoken")).toBool()) {
        QFile take(dir.filePath(kTakeFile));
        if (take.open(QIODevice::ReadOnly)) request.wav = take.readAll();
        if (request.wav.size() < minimumTakeBytes) return;
    } else if (request.text.trimmed().isEmpty()) {
        return;
    }
    _kept = std::move(request);
    CaptureLog::info(states::area, QStringLiteral("kept-loaded"), {{QStringLiteral("spoken"), _kept->spoken()}});
}

void AssistantEngine::keptFailure(const QString& reason, bool away) {
    endFailedTurn();
    clearProgress();
    hooks.notify(reason);
    if (!_kept) {
        fail(reason);
        return;
    }
    _keptUnreachable = away;
    const QString kept = away ? QStringLiteral(" Your request is kept and sent again once the server answers.")
                              : QStringLiteral(" Your request is kept: Retry sends it again.");
    CaptureLog::warn(states::area, QStringLiteral("request-kept"),
                     {{QStringLiteral("spoken"), _kept->spoken()}, {QStringLiteral("unreachable"), away}});
    if (_kept->spoken()) {
        _lastErrorMessage = reason + kept;
        changeState(states::error);
        refreshBubble();
        reportState();
    } else {
        // Back in the composer with the text as it was sent, and why it did not go.
        _notice = reason + kept;
        enterTyping(_kept->text);
    }
    resendWhenReachable(away);
}

void AssistantEngine::retryKept() {
    if (!_kept) return;
    if (state() == states::typing) {
        QString text = _bubble.model().typedText.trimmed();
        if (text.isEmpty()) text = _kept->text;
        if (text.isEmpty()) return;
        CaptureLog::info(states::area, QStringLiteral("retry"), {{QStringLiteral("spoken"), false}});
        detach(submitText(text));
        return;
    }
    if (state() != states::error || !_kept->spoken()) return;
    CaptureLog::info(states::area, QStringLiteral("retry"), {{QStringLiteral("spoken"), true}});
    const quint64 generation = ++_loadGeneration;
    _lastErrorMessage.clear();
    clearProgress();
    changeState(states::loading);
    startIdleCloseTimer();
    startLongWaitHint(generation);
    refreshBubble();
    reportState();
    detach(sendTake(generation, _kept->wav, _kept->parts, false));
}

void AssistantEngine::resendWhenReachable(bool resend) {
    if (!resend) {
        _resendTimer.reset();
        return;
    }
    if (_resendTimer) return;
    const Alive alive = _alive;
    _resendTimer = clock().periodic(resendInterval, [alive] {
        withEngine(alive, [](AssistantEngine& engine) {
            if (engine._resendProbing || engine._networkBusy || !engine._kept) return;
            detach(engine.resendIfAnswered(engine._loadGeneration));
        });
    });
}

QCoro::Task<void> AssistantEngine::resendIfAnswered(quint64 generation) {
    const Alive alive = _alive;
    _resendProbing = true;
    bool answered = true;
    try {
        (void)co_await ProductBridge::openAssistantSession();
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception&) {
        answered = false;
    }
    if (alive.expired()) co_return;
    _resendProbing = false;
    if (!answered || generation != _loadGeneration || !_kept) co_return;
    // Still waiting where the user sees it: sent as by Retry, exactly once (a Retry meanwhile
    // moved the generation on).
    const bool waiting = (state() == states::typing && !_notice.isEmpty()) || (state() == states::error && _kept->spoken());
    if (!waiting) co_return;
    CaptureLog::info(states::area, QStringLiteral("resend"), {{QStringLiteral("spoken"), _kept->spoken()}});
    retryKept();
}

QCoro::Task<void> AssistantEngine::openSession(quint64 generation) {
    const Alive alive = _alive;
    std::optional<QString> failure;
    try {
        (void)co_await ProductBridge::openAssistantSession();
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (alive.expired() || !failure || generation != _loadGeneration) co_return;
    if (state() != states::recording && state() != states::typing) co_return;
    // Said at once, where the user looks; what they say or type is not lost for it.
    CaptureLog::warn(states::area, QStringLiteral("session-unavailable"), {{QStringLiteral("error"), *failure}});
    _notice = *failure + QStringLiteral(" You can still speak or type: the request is kept and sent once the server answers.");
    refreshBubble();
}

void AssistantEngine::askToDiscardKept() {
    if (_askingToDiscard || !_kept) return;
    const int64_t seconds = _kept->seconds();
    if (seconds <= discardWithoutAskingSeconds) {
        dropKept();
        hardCancel();
        return;
    }
    if (!confirmDiscardRequest) {
        // Nobody to ask: it stays kept, and the next session offers it again.
        hardCancel();
        return;
    }
    _askingToDiscard = true;
    const Alive alive = _alive;
    const quint64 generation = _loadGeneration;
    confirmDiscardRequest(seconds, [alive, generation](bool discard) {
        withEngine(alive, [generation, discard](AssistantEngine& engine) {
            engine._askingToDiscard = false;
            CaptureLog::info(states::area, QStringLiteral("discard-answer"), {{QStringLiteral("discard"), discard}});
            if (!discard || generation != engine._loadGeneration || engine.state() != states::error) return;
            engine.dropKept();
            engine.hardCancel();
        });
    });
}

void AssistantEngine::showKeptTake() {
    _lastErrorMessage = QStringLiteral("Your last spoken request has not reached the server yet. Retry sends it.");
    changeState(states::error);
    refreshBubble();
    reportState();
    _keptUnreachable = true;
    resendWhenReachable(true);
}

}  // namespace tamvo::capture
