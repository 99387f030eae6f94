#include "controller_fakes.h"

#include "core/update_errors.h"

#include <engine/method_channel.h>

namespace tamvo::update::test {

namespace {

NativeInstallTransactionStatus next(std::deque<NativeInstallTransactionStatus>& answers, const QString& transactionId) {
    if (answers.empty()) return {transactionId, NativeInstallTransactionState::unknown, NativeInstallTransactionResultCode::none};
    NativeInstallTransactionStatus status = answers.front();
    if (answers.size() > 1) answers.pop_front();
    if (status.transactionId.isEmpty()) status.transactionId = transactionId;
    return status;
}

}  // namespace

QCoro::Task<std::optional<QString>> FakeMirevoPlatform::getCurrentVersion() { co_return std::nullopt; }

QCoro::Task<std::optional<CurrentVersionAnswer>> FakeMirevoPlatform::getCurrentVersionInfo() {
    // A copy: the answer must not take the member with it.
    std::optional<CurrentVersionAnswer> answer = versionInfo;
    co_return answer;
}

QCoro::Task<std::optional<QString>> FakeMirevoPlatform::getExecutablePath() { co_return std::nullopt; }

QCoro::Task<void> FakeMirevoPlatform::installVerifiedUpdate(VerifiedNativeInstallRequest request) {
    if (installError) std::rethrow_exception(installError);
    installRequests << request;
    co_return;
}

QCoro::Task<NativeInstallTransactionStatus> FakeMirevoPlatform::queryInstallTransaction(QString transactionId) {
    ++queryCalls;
    if (queryError) std::rethrow_exception(queryError);
    co_return next(queryAnswers, transactionId);
}

QCoro::Task<NativeInstallTransactionStatus> FakeMirevoPlatform::recoverPendingInstallTransaction(QString transactionId) {
    ++recoverCalls;
    co_return next(recoverAnswers, transactionId);
}

QCoro::Task<void> FakeMirevoPlatform::openMacOSBackgroundItemsSettings() {
    ++backgroundItemsCalls;
    co_return;
}

std::shared_ptr<NativeInstallRecovery> FakeMirevoPlatform::nativeInstallRecovery() {
    return std::make_shared<QueryAndRecoverNativeInstallRecovery>(
        [this](QString id) { return queryInstallTransaction(std::move(id)); },
        [this](QString id) { return recoverPendingInstallTransaction(std::move(id)); });
}

QCoro::Task<std::optional<UpdateInstallRecoveryMarker>> MemoryRecoveryStore::readPendingInstall(QString) {
    if (failRead) throw FileSystemException(QStringLiteral("Cannot read marker"), QStringLiteral("/marker"));
    co_return bendRead ? bendRead(marker) : marker;
}

QCoro::Task<void> MemoryRecoveryStore::writePendingInstall(UpdateInstallRecoveryMarker value) {
    if (failWrite) throw FileSystemException(QStringLiteral("Cannot write marker"), QStringLiteral("/marker"));
    marker = std::move(value);
    co_return;
}

QCoro::Task<void> MemoryRecoveryStore::clearPendingInstall(QString) {
    if (failClear) throw FileSystemException(QStringLiteral("Cannot delete marker"), QStringLiteral("/marker"));
    marker.reset();
    co_return;
}

QCoro::Task<std::optional<QString>> MemoryPreferences::skippedVersion(QString) {
    if (failRead) throw FileSystemException(QStringLiteral("Cannot read"), QStringLiteral("/skipped"));
    std::optional<QString> answer = skipped;
    co_return answer;
}

QCoro::Task<void> MemoryPreferences::skipVersion(QString, QString version) {
    if (failWrite) throw FileSystemException(QStringLiteral("Cannot write"), QStringLiteral("/skipped"));
    skipped = std::move(version);
    co_return;
}

}  // namespace tamvo::update::test
