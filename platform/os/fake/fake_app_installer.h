#pragma once

#include "os/app_installer.h"

#include <QList>

#include <deque>
#include <map>

namespace tamvo::os {

// A scripted installer with a transaction journal. An accepted install records its transaction
// as commitAccepted/accepted; queries and recoveries answer the journal, or statuses scripted per
// transaction and call kind (each call takes the next one; the last one repeats).
class FakeAppInstaller final : public AppInstaller {
    Q_OBJECT
public:
    enum class Call { waitIfRelaunched, installUpdate, query, recover, relaunch, openBackgroundItems };

    QCoro::Task<std::optional<InstallerError>> waitIfRelaunched() override;
    std::optional<AppVersionInfo> currentVersionInfo() const override;
    std::optional<QString> executablePath() const override;
    QCoro::Task<std::optional<InstallerError>> installUpdate(const InstallRequest& request) override;
    QCoro::Task<InstallTransactionResult> queryInstallTransaction(const QString& transactionId) override;
    QCoro::Task<InstallTransactionResult> recoverPendingInstallTransaction(const QString& transactionId) override;
    std::optional<InstallerError> relaunchAfterExit() override;
    bool openBackgroundItemsSettings() override;

    void setVersionInfo(std::optional<AppVersionInfo> info);
    void setExecutablePath(std::optional<QString> path);
    // `call` fails with `error` (nullopt: works again).
    void fail(Call call, std::optional<InstallerError> error);
    // What the coming queries (or recoveries) of `transactionId` answer, in order.
    void scriptQueries(const QString& transactionId, QList<InstallTransactionStatus> statuses);
    void scriptRecoveries(const QString& transactionId, QList<InstallTransactionStatus> statuses);
    // The installer moved a transaction on (e.g. the swap completed after the relaunch).
    void setTransaction(const InstallTransactionStatus& status);

    const QList<InstallRequest>& installRequests() const { return _requests; }
    const QList<Call>& calls() const { return _calls; }
    std::optional<InstallTransactionStatus> transaction(const QString& transactionId) const;

private:
    InstallTransactionResult answer(Call call, const QString& transactionId,
                                    std::map<QString, std::deque<InstallTransactionStatus>>& scripts);
    std::optional<InstallerError> failure(Call call) const;

    std::optional<AppVersionInfo> _versionInfo = AppVersionInfo{QStringLiteral("1.0.0"), QStringLiteral("1")};
    std::optional<QString> _executablePath;
    std::map<Call, InstallerError> _failures;
    std::map<QString, std::deque<InstallTransactionStatus>> _queryScripts;
    std::map<QString, std::deque<InstallTransactionStatus>> _recoverScripts;
    std::map<QString, InstallTransactionStatus> _journal;
    QList<InstallRequest> _requests;
    QList<Call> _calls;
};

}  // namespace tamvo::os
