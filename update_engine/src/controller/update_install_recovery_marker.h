#pragma once

#include "core/utc_instant.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace tamvo::update {

// The pending-install marker written before the hand-off and settled at the next start. A marker
// read from its store may lack any optional field.
struct UpdateInstallRecoveryMarker {
    UtcInstant createdAt{};
    QString packageVersion;
    QString platform;
    QString channel;
    std::optional<QString> appVersion;
    std::optional<QString> updateVersion;
    std::optional<int64_t> updateBuildNumber;
    std::optional<QString> expectedPackageId;
    std::optional<QString> stagingPath;
    std::optional<QString> stageProvenanceSha256;
    std::optional<QString> diagnosticsText;
    std::optional<QString> transactionId;

    // Builds and validates a marker for a hand-off; throws ArgumentError naming the field.
    static UpdateInstallRecoveryMarker pendingV3(std::optional<QString> appVersion, UtcInstant createdAt,
                                                 QString diagnosticsText, QString expectedPackageId,
                                                 QString stageProvenanceSha256, QString stagingPath,
                                                 QString transactionId, std::optional<int64_t> updateBuildNumber,
                                                 QString updateVersion);

    // Field by field; absent equals absent.
    bool operator==(const UpdateInstallRecoveryMarker&) const = default;
};

// Where the marker lives between the hand-off and the next start (one place per channel).
class UpdateRecoveryStore {
public:
    virtual ~UpdateRecoveryStore();
    virtual QCoro::Task<std::optional<UpdateInstallRecoveryMarker>> readPendingInstall(QString channel) = 0;
    virtual QCoro::Task<void> writePendingInstall(UpdateInstallRecoveryMarker marker) = 0;
    virtual QCoro::Task<void> clearPendingInstall(QString channel) = 0;
};

// The skipped version per channel.
class UpdatePreferences {
public:
    virtual ~UpdatePreferences();
    virtual QCoro::Task<std::optional<QString>> skippedVersion(QString channel) = 0;
    virtual QCoro::Task<void> skipVersion(QString channel, QString version) = 0;
};

// The transaction that may be dispatched: a marker written and read back unchanged.
struct PersistedInstallTransaction {
    UpdateInstallRecoveryMarker marker;
};

// Throws StateError "Recovery marker readback did not match the write." unless `readBack` equals
// `written`.
PersistedInstallTransaction persistedInstallTransactionFromExactReadback(
    const std::optional<UpdateInstallRecoveryMarker>& readBack, const UpdateInstallRecoveryMarker& written);

// A random version-4 UUID in lower case, from the secure random source.
QString createInstallTransactionId();

}  // namespace tamvo::update
