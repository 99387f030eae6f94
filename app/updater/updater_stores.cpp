#include "updater/updater_stores.h"

#include "clock/clock.h"
#include "core/json_fields.h"
#include "core/update_errors.h"
#include "core/utc_instant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <unistd.h>

namespace tamvo {

using update::Json;
using update::UpdateInstallRecoveryMarker;

namespace {

QString nowIso() { return update::formatIsoUtc(update::toUtcInstant(clock().now())); }

Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(update::json::toStd(*text)) : Json(nullptr);
}

Json markerToJson(const UpdateInstallRecoveryMarker& m) {
    Json json = Json::object();
    json["createdAt"] = update::json::toStd(update::formatIsoUtc(m.createdAt));
    json["packageVersion"] = update::json::toStd(m.packageVersion);
    json["platform"] = update::json::toStd(m.platform);
    json["channel"] = update::json::toStd(m.channel);
    json["appVersion"] = textOrNull(m.appVersion);
    json["updateVersion"] = textOrNull(m.updateVersion);
    json["updateBuildNumber"] = m.updateBuildNumber ? Json(*m.updateBuildNumber) : Json(nullptr);
    json["expectedPackageId"] = textOrNull(m.expectedPackageId);
    json["stagingPath"] = textOrNull(m.stagingPath);
    json["stageProvenanceSha256"] = textOrNull(m.stageProvenanceSha256);
    json["diagnosticsText"] = textOrNull(m.diagnosticsText);
    json["transactionId"] = textOrNull(m.transactionId);
    return json;
}

QString requiredText(const Json& object, const char* key) {
    const Json* value = update::json::member(object, key);
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
        throw update::FormatException(QStringLiteral("Recovery marker is missing ") + QString::fromLatin1(key) +
                                      QStringLiteral("."));
    return update::json::toQString(value->get<std::string>());
}

std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json* value = update::json::member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string())
        throw update::FormatException(QStringLiteral("Recovery marker ") + QString::fromLatin1(key) +
                                      QStringLiteral(" must be a string or null."));
    return update::json::toQString(value->get<std::string>());
}

UpdateInstallRecoveryMarker markerFromJson(const Json& json) {
    UpdateInstallRecoveryMarker m;
    m.createdAt = update::parseIsoDateTime(requiredText(json, "createdAt"));
    m.packageVersion = requiredText(json, "packageVersion");
    m.platform = requiredText(json, "platform");
    m.channel = requiredText(json, "channel");
    m.appVersion = optionalText(json, "appVersion");
    m.updateVersion = optionalText(json, "updateVersion");
    m.updateBuildNumber = update::json::optInt(json, "updateBuildNumber");
    m.expectedPackageId = optionalText(json, "expectedPackageId");
    m.stagingPath = optionalText(json, "stagingPath");
    m.stageProvenanceSha256 = optionalText(json, "stageProvenanceSha256");
    m.diagnosticsText = optionalText(json, "diagnosticsText");
    m.transactionId = optionalText(json, "transactionId");
    return m;
}

QByteArray compactLine(const Json& json) { return QByteArray::fromStdString(json.dump()) + '\n'; }

void renameOrThrow(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw update::FileSystemException(QStringLiteral("Could not rename ") + from + QStringLiteral(" to ") + to, from);
}

}  // namespace

void writeFileSynced(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw update::FileSystemException(QStringLiteral("Could not write the file: ") + file.errorString(), path);
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        throw update::FileSystemException(QStringLiteral("Could not write the file: ") + file.errorString(), path);
}

// --- recovery marker ---

JsonFileUpdateRecoveryStore::JsonFileUpdateRecoveryStore(QString markerFile) : _markerFile(std::move(markerFile)) {}

std::optional<UpdateInstallRecoveryMarker> JsonFileUpdateRecoveryStore::read(const QString& channel) const {
    QFile file(_markerFile);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw update::FileSystemException(QStringLiteral("Could not read the recovery marker: ") + file.errorString(),
                                          _markerFile);
    const Json json = update::json::parse(file.readAll());
    if (!json.is_object()) throw update::FormatException(QStringLiteral("Recovery marker must be a JSON object."));
    UpdateInstallRecoveryMarker marker = markerFromJson(json);
    if (marker.channel != channel) return std::nullopt;
    return marker;
}

void JsonFileUpdateRecoveryStore::write(const UpdateInstallRecoveryMarker& marker) const {
    const QFileInfo info(_markerFile);
    if (!QDir().mkpath(info.absolutePath()))
        throw update::FileSystemException(QStringLiteral("Could not create the marker folder."), info.absolutePath());
    // Microseconds since the epoch; the clock layer gives milliseconds, and a sequence keeps two
    // writes within one millisecond apart.
    static int sequence = 0;
    const qint64 micros = clock().now().toMSecsSinceEpoch() * 1000 + (sequence++ % 1000);
    const QString suffix = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + QString::number(micros);
    const QString temporary = _markerFile + QStringLiteral(".pending-") + suffix;
    const QString backup = _markerFile + QStringLiteral(".backup-") + suffix;
    writeFileSynced(temporary, compactLine(markerToJson(marker)));
    bool moved = false;
    try {
        if (QFileInfo::exists(_markerFile)) {
            renameOrThrow(_markerFile, backup);
            moved = true;
        }
        renameOrThrow(temporary, _markerFile);
        if (moved && QFileInfo::exists(backup)) QFile::remove(backup);
    } catch (...) {
        if (!QFileInfo::exists(_markerFile) && moved && QFileInfo::exists(backup)) {
            ::rename(QFile::encodeName(backup).constData(), QFile::encodeName(_markerFile).constData());
        }
        if (QFileInfo::exists(temporary)) QFile::remove(temporary);
        throw;
    }
    if (QFileInfo::exists(temporary)) QFile::remove(temporary);
}

QCoro::Task<std::optional<UpdateInstallRecoveryMarker>> JsonFileUpdateRecoveryStore::readPendingInstall(QString channel) {
    co_return read(channel);
}

QCoro::Task<void> JsonFileUpdateRecoveryStore::writePendingInstall(UpdateInstallRecoveryMarker marker) {
    write(marker);
    co_return;
}

QCoro::Task<void> JsonFileUpdateRecoveryStore::clearPendingInstall(QString channel) {
    if (read(channel) && QFileInfo::exists(_markerFile) && !QFile::remove(_markerFile))
        throw update::FileSystemException(QStringLiteral("Could not delete the recovery marker."), _markerFile);
    co_return;
}

// --- skipped version ---

JsonFileUpdatePreferences::JsonFileUpdatePreferences(QString updateDirectory)
    : _updateDirectory(std::move(updateDirectory)) {}

QString JsonFileUpdatePreferences::fileFor(const QString& channel) const {
    QString safe;
    safe.reserve(channel.size());
    for (const QChar c : channel) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                          c == QLatin1Char('_') || c == QLatin1Char('-');
        safe += keep ? c : QLatin1Char('_');
    }
    return _updateDirectory + QStringLiteral("/skipped-") + safe + QStringLiteral(".json");
}

QCoro::Task<std::optional<QString>> JsonFileUpdatePreferences::skippedVersion(QString channel) {
    std::optional<QString> result;
    try {
        QFile file(fileFor(channel));
        if (file.open(QIODevice::ReadOnly)) {
            const Json json = update::json::parse(file.readAll());
            if (json.is_object()) {
                const Json* version = update::json::member(json, "version");
                if (version && version->is_string() && !version->get_ref<const std::string&>().empty())
                    result = update::json::toQString(version->get<std::string>());
            }
        }
    } catch (...) {
        result.reset();
    }
    co_return result;
}

QCoro::Task<void> JsonFileUpdatePreferences::skipVersion(QString channel, QString version) {
    if (!QDir().mkpath(_updateDirectory))
        throw update::FileSystemException(QStringLiteral("Could not create the update folder."), _updateDirectory);
    Json json = Json::object();
    json["version"] = update::json::toStd(version);
    json["channel"] = update::json::toStd(channel);
    json["skippedAt"] = update::json::toStd(nowIso());
    writeFileSynced(fileFor(channel), compactLine(json));
    co_return;
}

// --- installation identity ---

QCoro::Task<InstallationIdentity> InstallationIdentity::loadOrCreate(QString directory) {
    const QString path = directory + QLatin1Char('/') + kFileName;
    try {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const Json json = update::json::parse(file.readAll());
            const Json* id = json.is_object() ? update::json::member(json, "id") : nullptr;
            if (id && id->is_string() && !id->get_ref<const std::string&>().empty())
                co_return InstallationIdentity(update::json::toQString(id->get<std::string>()));
        }
    } catch (...) {
        // An unreadable identity is replaced below.
    }
    const QString id = update::createInstallTransactionId();
    if (!QDir().mkpath(directory))
        throw update::FileSystemException(QStringLiteral("Could not create the update folder."), directory);
    Json json = Json::object();
    json["id"] = update::json::toStd(id);
    json["createdAt"] = update::json::toStd(nowIso());
    writeFileSynced(path, compactLine(json));
    co_return InstallationIdentity(id);
}

}  // namespace tamvo
