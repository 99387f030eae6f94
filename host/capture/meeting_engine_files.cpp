// The recording's folder: the description written beside a recording while it runs, and writes
// that fail there told where the user looks.

#include "meeting_engine.h"
#include "meeting_engine_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace tamvo {

using namespace meeting_internal;

void MeetingEngine::deleteTake(const MeetingTake& take) {
    if (!take.micPath.isEmpty()) {
        QFile::remove(take.micPath);
        QFile::remove(progressPath(take.micPath));
    }
    if (take.systemPath) QFile::remove(*take.systemPath);
}

MeetingEngine::Handoff MeetingEngine::currentHandoff(const QString& meetingType, const QString& summaryLanguage) const {
    return Handoff{meetingType,
                   summaryLanguage,
                   _defaults.summaryInstructions(),
                   _defaults.spokenLanguageHint(),
                   _recorder.durationSeconds(),
                   _recorder.bookmarks()};
}

QJsonObject MeetingEngine::describe(const QString& micName, const std::optional<QString>& systemName, const Handoff& handoff) {
    QJsonArray bookmarks;
    for (const double bookmark : handoff.bookmarks) bookmarks.append(bookmark);
    return QJsonObject{
        {kKeptMic, micName},
        {kKeptSystem, systemName ? QJsonValue(*systemName) : QJsonValue()},
        {QStringLiteral("meetingType"), handoff.meetingType},
        {QStringLiteral("summaryLanguage"), handoff.summaryLanguage},
        {QStringLiteral("summaryInstructions"), handoff.summaryInstructions},
        {QStringLiteral("spokenLanguageHint"), handoff.spokenLanguageHint},
        {QStringLiteral("durationSeconds"), static_cast<qint64>(handoff.durationSeconds)},
        {QStringLiteral("bookmarks"), bookmarks},
    };
}

MeetingEngine::Handoff MeetingEngine::handoffOf(const QJsonObject& description) {
    Handoff handoff;
    handoff.meetingType = description.value(QStringLiteral("meetingType")).toString(QStringLiteral("general"));
    handoff.summaryLanguage = description.value(QStringLiteral("summaryLanguage")).toString(QStringLiteral("same_as_meeting"));
    handoff.summaryInstructions = description.value(QStringLiteral("summaryInstructions")).toString();
    handoff.spokenLanguageHint = description.value(QStringLiteral("spokenLanguageHint")).toString();
    handoff.durationSeconds = std::max<int64_t>(0, static_cast<int64_t>(description.value(QStringLiteral("durationSeconds")).toDouble()));
    for (const QJsonValue value : description.value(QStringLiteral("bookmarks")).toArray())
        if (value.isDouble()) handoff.bookmarks.append(value.toDouble());
    return handoff;
}

bool MeetingEngine::plainName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.'));
}

QString MeetingEngine::progressPath(const QString& micPath) {
    const QFileInfo mic(micPath);
    return mic.dir().filePath(mic.completeBaseName() + QStringLiteral(".json"));
}

void MeetingEngine::writeProgress() {
    const std::optional<QString>& mic = _recorder.micPath();
    if (!mic || !_recorder.isRecording()) return;
    const Handoff handoff = currentHandoff(_bubble.meetingType(), _bubble.summaryLanguage());
    const std::optional<QString>& system = _recorder.systemPath();
    const std::optional<QString> systemName = system ? std::optional<QString>(QFileInfo(*system).fileName()) : std::nullopt;
    QJsonObject description = describe(QFileInfo(*mic).fileName(), systemName, handoff);
    description.insert(QStringLiteral("key"), _meetingKey);
    description.insert(QStringLiteral("owner"), ownerJson(_meetingOwner));
    _progressSeconds = handoff.durationSeconds;
    _progressBookmarks = handoff.bookmarks.size();
    if (writeDescription(progressPath(*mic), description)) return;
    logError(QStringLiteral("progress-failed"), {{QStringLiteral("mic"), QFileInfo(*mic).fileName()}});
    // Without it a crash would leave a recording nobody can tell the meeting of.
    if (!std::exchange(_progressFailed, true) && !_writeFailureShown)
        sayWriteFailure(QStringLiteral("The recording's folder cannot be written: should the app end now, this meeting would be lost."));
}

void MeetingEngine::showWriteFailure(const QString& why) {
    if (!_recorder.isRecording() || std::exchange(_writeFailureShown, true)) return;
    const int64_t kept = _recorder.writtenSeconds();
    logError(QStringLiteral("write-failed"), {{QStringLiteral("error"), why}, {QStringLiteral("kept"), kept}});
    sayWriteFailure(QStringLiteral("The recording could not be written: %1 %2 of it are kept.")
                        .arg(why.endsWith(u'.') ? why : why + u'.', secondsText(kept)));
}

void MeetingEngine::sayWriteFailure(const QString& text) {
    if (!_recorder.isRecording()) return;
    // On the bar, where the user looks; in a notification as well, should the bar be hidden.
    _bubble.setStatus(QStringLiteral("recording"), text);
    _bubble.publish();
    note(text);
}

}  // namespace tamvo
