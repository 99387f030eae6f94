// Requests that could not reach the backend: kept in memory and on disk until they go or the
// user gives them up, offered again where they show, and tried again by themselves once the
// backend answers.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "capture_log.h"
#include "product_bridge.h"

#include "kept/kept_work.h"
#include "os/standard_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace tamvo::capture {

namespace states = assistant_states;

namespace {

const QString kRequestFile = QStringLiteral("request.json");
const QString kTakeFile = QStringLiteral("request.wav");
// The assistant keeps one request at a time.
const QString kSlot = QStringLiteral("assistant");

nlohmann::ordered_json partsJson(const QList<SessionSelectionPart>& parts) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const SessionSelectionPart& part : parts)
        out.push_back({{"index", part.index}, {"text", part.text.toStdString()}, {"elapsedMs", part.elapsedMs}});
    return out;
}

QList<SessionSelectionPart> partsOf(const nlohmann::ordered_json& json) {
    QList<SessionSelectionPart> parts;
    if (!json.is_array()) return parts;
    for (const nlohmann::ordered_json& part : json)
        if (part.is_object())
            parts.append(SessionSelectionPart{part.value("index", int64_t(0)), QString::fromStdString(part.value("text", std::string())),
                                              part.value("elapsedMs", int64_t(0))});
    return parts;
}

}  // namespace

int64_t AssistantEngine::KeptRequest::seconds() const {
    // 16 kHz mono 16-bit samples behind a 44-byte header.
    return wav.size() > 44 ? (wav.size() - 44) / 32000 : 0;
}

QString AssistantEngine::defaultKeptFolder() { return os::StandardDirs::appSupportDir() + QStringLiteral("/assistant-request"); }

bool AssistantEngine::unreachable(const std::exception& failure) {
    const auto* bridge = dynamic_cast<const ProductBridgeError*>(&failure);
    return bridge && classifySend(bridge->sendFailure()) == SendOutcome::unknown;
}

void AssistantEngine::keep(KeptRequest request) {
    // The same request kept again (its selections added) keeps its key and owner; another is a new
    // request, for the account signed in now.
    const bool same = _kept && _kept->text == request.text && _kept->wav == request.wav;
    if (same && request.key.isEmpty()) {
        request.key = _kept->key;
        request.owner = _kept->owner;
    }
    if (_kept && !_kept->key.isEmpty() && _kept->key != request.key) _store.remove(_kept->key);
    if (request.key.isEmpty()) request.key = KeptWork::newKey();
    if (!request.owner.present()) request.owner = hooks.owner();
    _kept = std::move(request);
    if (!_kept->owner.present()) {
        CaptureLog::warn(states::area, QStringLiteral("keep-failed"), {{QStringLiteral("reason"), QStringLiteral("signed out")}});
        return;
    }
    KeptItem item;
    item.key = _kept->key;
    item.kind = KeptKind::request;
    item.owner = _kept->owner;
    item.slot = kSlot;
    item.data = {{"text", _kept->text.toStdString()}, {"spoken", _kept->spoken()}, {"parts", partsJson(_kept->parts)}};
    if (_kept->spoken()) item.files = {kTakeFile};
    // The take first: a description never names a take that is not there.
    const bool written = (!_kept->spoken() || _store.attach(item.key, kTakeFile, _kept->wav)) && _store.put(item);
    if (!written) CaptureLog::warn(states::area, QStringLiteral("keep-failed"), {{QStringLiteral("reason"), QStringLiteral("write")}});
}

void AssistantEngine::dropKept() {
    if (_kept && !_kept->key.isEmpty()) _store.remove(_kept->key);
    _kept.reset();
    resendWhenReachable(false);
}

void AssistantEngine::loadKept() {
    const KeptOwner owner = hooks.owner();
    if (!owner.present()) return;
    // The request an earlier version kept in its own folder is the signed-in account's.
    const QString legacy = _legacyFolder ? _legacyFolder() : QString();
    if (!legacy.isEmpty() && QFileInfo(QDir(legacy).filePath(kRequestFile)).isFile()) {
        const QDir dir(legacy);
        QFile file(dir.filePath(kRequestFile));
        if (file.open(QIODevice::ReadOnly)) {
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
            }
            request.owner = owner;
            if (request.wav.size() >= minimumTakeBytes || (!request.spoken() && !request.text.trimmed().isEmpty())) {
                const std::optional<KeptRequest> current = std::exchange(_kept, std::nullopt);
                keep(request);
                _kept = current;
            }
            file.close();
            QFile::remove(dir.filePath(kRequestFile));
            QFile::remove(dir.filePath(kTakeFile));
            QDir().rmdir(legacy);
        }
    }
    if (_kept) return;
    for (const KeptItem& item : _store.items(KeptKind::request, owner)) {
        KeptRequest request;
        request.key = item.key;
        request.owner = item.owner;
        request.text = QString::fromStdString(item.data.value("text", std::string()));
        request.parts = partsOf(item.data.value("parts", nlohmann::ordered_json::array()));
        if (item.data.value("spoken", false)) request.wav = _store.readFile(item.key, kTakeFile).value_or(QByteArray());
        if (request.spoken() ? request.wav.size() < minimumTakeBytes : request.text.trimmed().isEmpty()) continue;
        _kept = std::move(request);
        CaptureLog::info(states::area, QStringLiteral("kept-loaded"), {{QStringLiteral("spoken"), _kept->spoken()}});
        return;
    }
}

void AssistantEngine::restoreKeptRequest() {
    // Another account's request stays on disk for it; this account's is taken up.
    if (_kept && !hooks.owner().owns(_kept->owner) && state() == kEngineIdle) {
        _kept.reset();
        resendWhenReachable(false);
    }
    loadKept();
    // Sent by itself once the backend answers, whether or not a session shows it.
    if (_kept) resendWhenReachable(true);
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
            if (engine._resendProbing || engine._networkBusy || engine._backgroundSend || !engine._kept) return;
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
    // Another account's request waits for it.
    if (!hooks.owner().owns(_kept->owner)) co_return;
    // No session shows it (kept from an earlier run, or its session closed): it goes by itself.
    if (state() == kEngineIdle) {
        detach(sendKeptInBackground());
        co_return;
    }
    // Still waiting where the user sees it: sent as by Retry, exactly once (a Retry meanwhile
    // moved the generation on).
    const bool waiting = (state() == states::typing && !_notice.isEmpty()) || (state() == states::error && _kept->spoken());
    if (!waiting) co_return;
    CaptureLog::info(states::area, QStringLiteral("resend"), {{QStringLiteral("spoken"), _kept->spoken()}});
    retryKept();
}

QCoro::Task<void> AssistantEngine::sendKeptInBackground() {
    if (!_kept || state() != kEngineIdle || _networkBusy || _backgroundSend || !hooks.owner().owns(_kept->owner)) co_return;
    const Alive alive = _alive;
    const KeptRequest request = *_kept;
    _backgroundSend = true;
    const quint64 use = takeNetwork();
    CaptureLog::info(states::area, QStringLiteral("resend"), {{QStringLiteral("spoken"), request.spoken()}, {QStringLiteral("shown"), false}});
    // Every argument of an awaited call is a named local: GCC 12 destroys some temporaries of a
    // co_await expression twice.
    std::optional<QString> appLabel;
    std::optional<QString> timezone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    QList<SessionSelectionPart> parts = request.parts;
    QString key = request.key;
    std::optional<QString> failure;
    bool away = false;
    try {
        if (request.spoken()) {
            QByteArray wav = request.wav;
            (void)co_await ProductBridge::finishAssistantAudio(std::move(wav), std::move(appLabel), std::move(timezone), std::move(parts));
        } else {
            QString text = request.text;
            (void)co_await ProductBridge::sendAssistantText(std::move(text), std::move(appLabel), std::move(timezone), std::move(parts));
        }
        (void)co_await ProductBridge::commitAssistant(false, std::move(key));
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception& error) {
        failure = failureText(error);
        away = unreachable(error);
    }
    if (alive.expired()) co_return;
    releaseNetwork(use);
    _backgroundSend = false;
    // Given up or replaced meanwhile: nothing more of it.
    if (!_kept || _kept->key != request.key) co_return;
    if (failure) {
        // Out of reach: the resend goes on. Refused: it waits for the user in the composer.
        if (away) co_return;
        resendWhenReachable(false);
        hooks.notify(QStringLiteral("A kept request could not be sent: ") + *failure + QStringLiteral(" Open the assistant to try it again."));
        co_return;
    }
    dropKept();
    hooks.notify(QStringLiteral("Your kept request was sent."));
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
