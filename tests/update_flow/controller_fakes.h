#pragma once

#include "controller/update_install_recovery_marker.h"
#include "core/mirevo.h"

#include <QList>

#include <deque>
#include <exception>
#include <functional>
#include <optional>

namespace tamvo::update::test {

// The native side of the update package, scripted: a running version, install requests recorded
// or refused, transaction answers in order (the last one repeats).
class FakeMirevoPlatform final : public MirevoPlatform {
public:
    std::optional<CurrentVersionAnswer> versionInfo = CurrentVersionAnswer{{QStringLiteral("version"), QStringLiteral("1.4.0")},
                                                                           {QStringLiteral("buildNumber"), QStringLiteral("57")}};
    std::exception_ptr installError;
    std::exception_ptr queryError;
    std::deque<NativeInstallTransactionStatus> queryAnswers;
    std::deque<NativeInstallTransactionStatus> recoverAnswers;
    QList<VerifiedNativeInstallRequest> installRequests;
    int queryCalls = 0;
    int recoverCalls = 0;
    int backgroundItemsCalls = 0;

    QCoro::Task<std::optional<QString>> getCurrentVersion() override;
    QCoro::Task<std::optional<CurrentVersionAnswer>> getCurrentVersionInfo() override;
    QCoro::Task<std::optional<QString>> getExecutablePath() override;
    QCoro::Task<void> installVerifiedUpdate(VerifiedNativeInstallRequest request) override;
    QCoro::Task<NativeInstallTransactionStatus> queryInstallTransaction(QString transactionId) override;
    QCoro::Task<NativeInstallTransactionStatus> recoverPendingInstallTransaction(QString transactionId) override;
    QCoro::Task<void> openMacOSBackgroundItemsSettings() override;
    std::shared_ptr<NativeInstallRecovery> nativeInstallRecovery() override;
};

// The marker in memory; each call can be made to fail, and the read-back can be bent.
class MemoryRecoveryStore final : public UpdateRecoveryStore {
public:
    std::optional<UpdateInstallRecoveryMarker> marker;
    bool failRead = false;
    bool failWrite = false;
    bool failClear = false;
    std::function<std::optional<UpdateInstallRecoveryMarker>(std::optional<UpdateInstallRecoveryMarker>)> bendRead;

    QCoro::Task<std::optional<UpdateInstallRecoveryMarker>> readPendingInstall(QString channel) override;
    QCoro::Task<void> writePendingInstall(UpdateInstallRecoveryMarker marker) override;
    QCoro::Task<void> clearPendingInstall(QString channel) override;
};

class MemoryPreferences final : public UpdatePreferences {
public:
    std::optional<QString> skipped;
    bool failRead = false;
    bool failWrite = false;

    QCoro::Task<std::optional<QString>> skippedVersion(QString channel) override;
    QCoro::Task<void> skipVersion(QString channel, QString version) override;
};

}  // namespace tamvo::update::test
