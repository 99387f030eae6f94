#include "controller/update_install_recovery_marker.h"

#include "core/update_constants.h"
#include "core/update_errors.h"

#include <QRegularExpression>

#include <QUuid>

namespace tamvo::update {

namespace {

QString requireLowercaseUuid(const QString& value, const char* name) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString trimmed = value.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        throw ArgumentError(QString::fromLatin1(name), QStringLiteral("must be a lowercase UUID"));
    return trimmed;
}

QString requireNonEmpty(const QString& value, const char* name) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) throw ArgumentError(QString::fromLatin1(name), QStringLiteral("must not be blank"));
    return trimmed;
}

QString requireLowercaseSha256(const QString& value, const char* name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    const QString trimmed = value.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        throw ArgumentError(QString::fromLatin1(name), QStringLiteral("must be lowercase 64-hex SHA-256"));
    return trimmed;
}

}  // namespace

UpdateRecoveryStore::~UpdateRecoveryStore() = default;
UpdatePreferences::~UpdatePreferences() = default;

UpdateInstallRecoveryMarker UpdateInstallRecoveryMarker::pendingV3(
    std::optional<QString> appVersion, UtcInstant createdAt, QString diagnosticsText, QString expectedPackageId,
    QString stageProvenanceSha256, QString stagingPath, QString transactionId, std::optional<int64_t> updateBuildNumber,
    QString updateVersion) {
    UpdateInstallRecoveryMarker marker;
    marker.transactionId = requireLowercaseUuid(transactionId, "transactionId");
    marker.expectedPackageId = requireNonEmpty(expectedPackageId, "expectedPackageId");
    marker.updateVersion = requireNonEmpty(updateVersion, "updateVersion");
    marker.channel = requireNonEmpty(QString::fromLatin1(kUpdateChannel), "channel");
    marker.stagingPath = requireNonEmpty(stagingPath, "stagingPath");
    marker.stageProvenanceSha256 = requireLowercaseSha256(stageProvenanceSha256, "stageProvenanceSha256");
    marker.createdAt = createdAt;
    marker.packageVersion = requireNonEmpty(QString::fromLatin1(kMirevoPackageVersion), "packageVersion");
    marker.platform = requireNonEmpty(QString::fromLatin1(kUpdatePlatform), "platform");
    marker.appVersion = std::move(appVersion);
    marker.updateBuildNumber = updateBuildNumber;
    marker.diagnosticsText = std::move(diagnosticsText);
    return marker;
}

PersistedInstallTransaction persistedInstallTransactionFromExactReadback(
    const std::optional<UpdateInstallRecoveryMarker>& readBack, const UpdateInstallRecoveryMarker& written) {
    if (!readBack || !(*readBack == written))
        throw StateError(QStringLiteral("Recovery marker readback did not match the write."));
    return PersistedInstallTransaction{written};
}

// A random (version 4) UUID from the system's secure source, in lowercase.
QString createInstallTransactionId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace tamvo::update
