// A finished meeting handed to the server: kept first, uploaded, then its summary followed until
// it is ready, or the failure shown on the bar.

#include "meeting_engine.h"
#include "meeting_engine_internal.h"

#include "product_bridge.h"

#include <QFileInfo>
#include <QJsonObject>

namespace tamvo {

using namespace meeting_internal;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

QCoro::Task<void> MeetingEngine::finish(quint64 generation, QString meetingType, QString summaryLanguage) {
    const Alive alive = _alive;
    MeetingTake take;
    const int64_t recorded = _recorder.durationSeconds();
    try {
        take = _recorder.stopRecording();
    } catch (const std::exception& error) {
        logError(QStringLiteral("finish-failed"), {{QStringLiteral("error"), descriptionOf(error)}});
        showFailure(descriptionOf(error), std::nullopt, false);
        co_return;
    }
    note(QStringLiteral("Meeting · summarizing"));
    // What a failed write left of the recording, for the result to say.
    const std::optional<int64_t> written =
        _recorder.writeError() ? std::optional<int64_t>(_recorder.writtenSeconds()) : std::nullopt;

    // An unreadable recording never goes out as an empty upload; there is nothing to keep either.
    const QFileInfo micInfo(take.micPath);
    if (take.micPath.isEmpty() || !micInfo.isFile() || !micInfo.isReadable() || micInfo.size() == 0) {
        deleteTake(take);
        logError(QStringLiteral("finish-failed"), {{QStringLiteral("error"), QStringLiteral("unreadable")}});
        showFailure(QStringLiteral("The meeting recording could not be read."), std::nullopt, false);
        co_return;
    }

    const Handoff handoff = currentHandoff(meetingType, summaryLanguage);
    const QString key = _meetingKey;
    const KeptOwner owner = _meetingOwner;
    // The description beside the files says what they are, should the app end before they are kept.
    {
        const std::optional<QString> systemName =
            take.systemPath ? std::optional<QString>(QFileInfo(*take.systemPath).fileName()) : std::nullopt;
        QJsonObject description = describe(micInfo.fileName(), systemName, handoff);
        description.insert(QStringLiteral("key"), key);
        description.insert(QStringLiteral("owner"), ownerJson(owner));
        writeDescription(progressPath(take.micPath), description);
    }
    // Kept before it goes: whatever happens to the upload, the meeting is on disk with its key.
    const std::optional<QString> kept = keep(take, handoff, key, owner);
    _handingOver.emplace(take, handoff);
    _handingOverKey = key;
    std::optional<EncodableMap> result;
    QString failure;
    bool resendable = false;
    if (kept) {
        _uploadingKey = key;
        const Sent sent = co_await send(key, owner);
        if (alive.expired()) co_return;
        _uploadingKey.reset();
        result = sent.result;
        failure = sent.failure;
        resendable = sent.delivery == KeptDelivery::unknown;
        if (sent.delivery == KeptDelivery::notOwner) failure = QStringLiteral("You signed out before the meeting was sent.");
    } else {
        // Nowhere to keep it: it goes from where it was recorded, with its key all the same.
        try {
            auto request = ProductBridge::runMeetingSession(take.micPath, take.systemPath, handoff.meetingType,
                                                            handoff.summaryLanguage, handoff.summaryInstructions,
                                                            handoff.spokenLanguageHint, handoff.durationSeconds,
                                                            handoff.bookmarks, key);
            result = co_await std::move(request);
        } catch (const std::exception& error) {
            failure = descriptionOf(error);
        }
        if (alive.expired()) co_return;
        if (result) deleteTake(take);
    }
    // A quit kept the take meanwhile: it goes at the next start.
    if (!_handingOver || _handingOverKey != key) co_return;
    _handingOver.reset();
    _handingOverKey.clear();
    if (_discardWhenSent == key) _discardWhenSent.reset();
    // Still this meeting's panel and phase; a cancel during the hand-off, or a newer meeting, took
    // them, and the outcome is only told.
    const bool shown = generation == _generation;
    if (!result) {
        logError(QStringLiteral("finish-failed"), {{QStringLiteral("error"), failure}, {QStringLiteral("kept"), kept.value_or(QString())}});
        if (kept) resendWhenReachable(resendable);
        if (shown) showFailure(failure, kept, resendable);
        else note(QStringLiteral("Meeting summary failed"));
        co_return;
    }
    const QString id = result->getString(QStringLiteral("id"));
    CaptureLog::info(logArea, QStringLiteral("completed"), {{QStringLiteral("id"), id}});
    const QString keptText =
        written && *written < recorded ? QStringLiteral(" · %1 of %2 were recorded").arg(secondsText(*written), secondsText(recorded)) : QString();
    co_await followSummary(generation, *result, shown, keptText);
}

QCoro::Task<void> MeetingEngine::followSummary(quint64 generation, EncodableMap stored, bool shown, QString keptText) {
    const Alive alive = _alive;
    const QString id = stored.getString(QStringLiteral("id"));
    // The meeting is stored: the tray offers a new one at once, and one may start while this one's
    // summary is made.
    if (shown) setActive(false);
    std::optional<QString> followFailure;
    if (stored.getString(QStringLiteral("status")).trimmed().toLower() == QLatin1String("processing")) {
        if (shown) {
            _bubble.setStatus(QStringLiteral("processing"), QStringLiteral("Summarizing…") + keptText);
            _bubble.publish();
        }
        try {
            (void)co_await ProductBridge::followMeeting(id);
        } catch (const ClockGone&) {
            throw;
        } catch (const std::exception& error) {
            followFailure = descriptionOf(error);
        }
        if (alive.expired()) co_return;
    }
    shown = shown && generation == _generation;
    if (followFailure) {
        CaptureLog::write(CaptureLog::line(QStringLiteral("W"), logArea, QStringLiteral("follow-failed"),
                                           {{QStringLiteral("id"), id}, {QStringLiteral("error"), *followFailure}}));
        const QString text = QStringLiteral("The meeting reached the server, but its summary could not be followed: ") + *followFailure;
        if (shown) {
            _phase = kPhaseError;
            _bubble.setStatus(QStringLiteral("error"), text);
            _bubble.publish();
        }
        note(text);
        co_return;
    }
    CaptureLog::info(logArea, QStringLiteral("summary-ready"), {{QStringLiteral("id"), id}});
    note(QStringLiteral("Meeting summary ready") + keptText);
    if (!shown) co_return;
    _phase = QStringLiteral("done");
    _bubble.setStatus(QStringLiteral("success"), QStringLiteral("Summary ready") + keptText);
    _bubble.publish();
    co_await clock().sleepFor(keptText.isEmpty() ? doneDisplay : doneDisplay * 4);
    // A meeting started meanwhile owns the panel now.
    if (alive.expired() || generation != _generation || _phase != QLatin1String("done")) co_return;
    _bubble.hide();
    _phase = kPhaseIdle;
}

void MeetingEngine::showFailure(const QString& description, const std::optional<QString>& kept, bool resends) {
    _phase = kPhaseError;
    _shownKept = kept;
    QString text = description;
    if (kept) {
        text += resends ? QStringLiteral(" The meeting is kept and is sent again once the server answers.")
                        : QStringLiteral(" The meeting is kept: Retry sends it again.");
    }
    _bubble.setStatus(QStringLiteral("error"), text, kept.has_value());
    _bubble.publish();
    // Nothing records: a new meeting may start while this one waits to be sent.
    setActive(false);
    note(QStringLiteral("Meeting summary failed"));
}

}  // namespace tamvo
