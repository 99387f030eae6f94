#include "client/release_index_history.h"

#include "core/desktop_version.h"
#include "core/json_fields.h"
#include "core/release_index.h"
#include "core/release_selection.h"
#include "core/update_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tamvo::update {

namespace {

QString releaseText(const std::optional<QString>& version, const std::optional<int64_t>& buildNumber) {
    const QString name = version.value_or(QStringLiteral("?"));
    return buildNumber ? name + QStringLiteral(" (build ") + QString::number(*buildNumber) + QLatin1Char(')') : name;
}

std::optional<DesktopVersionInfo> versionOf(const AcceptedReleaseIndex& record) {
    if (!record.newestVersion && !record.newestBuildNumber) return std::nullopt;
    try {
        const std::optional<QString> build =
            record.newestBuildNumber ? std::optional<QString>(QString::number(*record.newestBuildNumber)) : std::nullopt;
        return DesktopVersionInfo::fromParts(record.newestVersion, build);
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

}  // namespace

ReleaseIndexHistory::~ReleaseIndexHistory() = default;

FileReleaseIndexHistory::FileReleaseIndexHistory(QString path) : _path(std::move(path)) {}

std::optional<AcceptedReleaseIndex> FileReleaseIndexHistory::newestAccepted(const QUrl& appArchiveUrl) {
    QFile file(_path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemException(QStringLiteral("Cannot read accepted index record"), _path);
    const Json json = json::parse(file.readAll());
    if (!json.is_object()) json::throwTypeError(QStringLiteral("accepted index record"), QStringLiteral("object"), json);
    AcceptedReleaseIndex record;
    record.appArchiveUrl = QUrl(json::optString(json, "appArchiveUrl").value_or(QString()));
    if (record.appArchiveUrl != appArchiveUrl) return std::nullopt;
    record.newestVersion = json::optString(json, "newestVersion");
    record.newestBuildNumber = json::optInt(json, "newestBuildNumber");
    if (const std::optional<QString> generatedAt = json::optString(json, "generatedAt"))
        record.generatedAt = parseIsoDateTime(*generatedAt);
    return record;
}

void FileReleaseIndexHistory::recordAccepted(const AcceptedReleaseIndex& accepted) {
    Json json = Json::object();
    json["appArchiveUrl"] = json::toStd(accepted.appArchiveUrl.toString(QUrl::FullyEncoded));
    if (accepted.newestVersion) json["newestVersion"] = json::toStd(*accepted.newestVersion);
    if (accepted.newestBuildNumber) json["newestBuildNumber"] = *accepted.newestBuildNumber;
    if (accepted.generatedAt) json["generatedAt"] = json::toStd(formatIsoUtc(*accepted.generatedAt));
    QDir().mkpath(QFileInfo(_path).absolutePath());
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemException(QStringLiteral("Cannot write accepted index record"), _path);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(json.dump()) + '\n');
    if (!file.commit()) throw FileSystemException(QStringLiteral("Cannot write accepted index record"), _path);
}

std::optional<AcceptedReleaseIndex> MemoryReleaseIndexHistory::newestAccepted(const QUrl& appArchiveUrl) {
    if (!record || record->appArchiveUrl != appArchiveUrl) return std::nullopt;
    return record;
}

void MemoryReleaseIndexHistory::recordAccepted(const AcceptedReleaseIndex& accepted) { record = accepted; }

void requireIndexNotFromTheFuture(const ReleaseIndex& index, UtcInstant now) {
    const std::optional<UtcInstant>& generated = index.generatedAt();
    if (generated && *generated > now + kReleaseIndexClockSkew) {
        throw FormatException(QStringLiteral("app-archive.json was generated at %1, later than this computer's clock (%2); "
                                             "an index dated in the future is refused.")
                                  .arg(formatIsoUtc(*generated), formatIsoUtc(now)));
    }
}

AcceptedReleaseIndex acceptReleaseIndex(const ReleaseIndex& index, const QUrl& appArchiveUrl, const QString& platform,
                                        const QString& channel, const std::optional<AcceptedReleaseIndex>& recorded,
                                        UtcInstant clockNow) {
    requireIndexNotFromTheFuture(index, clockNow);
    // A record of an index dated in the future (kept before such indexes were refused) would refuse
    // every genuine index until that date: it is forgotten.
    const bool recordFromTheFuture = recorded && recorded->generatedAt && *recorded->generatedAt > clockNow + kReleaseIndexClockSkew;
    const std::optional<AcceptedReleaseIndex> previous = recordFromTheFuture ? std::nullopt : recorded;
    AcceptedReleaseIndex next{appArchiveUrl, std::nullopt, std::nullopt, index.generatedAt()};
    std::optional<DesktopVersionInfo> newest;
    for (const ReleaseIndexItem& item : index.items()) {
        if (item.platform != platform || item.channel != channel) continue;
        std::optional<DesktopVersionInfo> version;
        try {
            version = indexVersionInfo(item);
        } catch (const FormatException&) {
            continue;  // the selection reports a version it cannot read
        }
        if (!newest || compareDesktopVersions(*version, *newest) >= 0) {
            newest = version;
            next.newestVersion = item.version;
            next.newestBuildNumber = item.buildNumber && *item.buildNumber > 0 ? item.buildNumber : std::nullopt;
        }
    }
    if (!previous || previous->appArchiveUrl != appArchiveUrl) return next;

    const std::optional<UtcInstant>& before = previous->generatedAt;
    const std::optional<UtcInstant>& now = index.generatedAt();
    if (before && now && *now < *before) {
        throw FormatException(QStringLiteral("app-archive.json was generated at %1, before the index already accepted "
                                             "(generated at %2); an older copy of the feed is refused.")
                                  .arg(formatIsoUtc(*now), formatIsoUtc(*before)));
    }
    // A later index may withdraw a release; any other may not offer less than was seen.
    const bool generatedLater = before && now && *now > *before;
    const std::optional<DesktopVersionInfo> seen = versionOf(*previous);
    if (seen && !generatedLater && (!newest || compareDesktopVersions(*newest, *seen) < 0)) {
        throw FormatException(QStringLiteral("app-archive.json offers %1, older than %2 offered by the index already "
                                             "accepted; an older copy of the feed is refused.")
                                  .arg(newest ? releaseText(next.newestVersion, next.newestBuildNumber)
                                              : QStringLiteral("no release"),
                                       releaseText(previous->newestVersion, previous->newestBuildNumber)));
    }
    if (!now) next.generatedAt = before;
    return next;
}

}  // namespace tamvo::update
