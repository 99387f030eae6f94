#include "os/fake/fake_app_installer.h"

namespace tamvo::os {

QCoro::Task<std::optional<InstallerError>> FakeAppInstaller::waitIfRelaunched() {
    _calls.append(Call::waitIfRelaunched);
    co_return failure(Call::waitIfRelaunched);
}

std::optional<AppVersionInfo> FakeAppInstaller::currentVersionInfo() const { return _versionInfo; }

std::optional<QString> FakeAppInstaller::executablePath() const { return _executablePath; }

QCoro::Task<std::optional<InstallerError>> FakeAppInstaller::installUpdate(const InstallRequest& request) {
    _calls.append(Call::installUpdate);
    _requests.append(request);
    if (auto error = failure(Call::installUpdate)) co_return error;
    if (request.transactionId.isEmpty() || request.stagingPath.isEmpty())
        co_return InstallerError{QStringLiteral("invalidRequest"), QStringLiteral("The install request is incomplete.")};
    _journal[request.transactionId] = InstallTransactionStatus{request.transactionId, InstallTransactionState::commitAccepted,
                                                               InstallResultCode::accepted, {}};
    co_return std::nullopt;
}

QCoro::Task<InstallTransactionResult> FakeAppInstaller::queryInstallTransaction(const QString& transactionId) {
    co_return answer(Call::query, transactionId, _queryScripts);
}

QCoro::Task<InstallTransactionResult> FakeAppInstaller::recoverPendingInstallTransaction(const QString& transactionId) {
    co_return answer(Call::recover, transactionId, _recoverScripts);
}

std::optional<InstallerError> FakeAppInstaller::relaunchAfterExit() {
    _calls.append(Call::relaunch);
    return failure(Call::relaunch);
}

bool FakeAppInstaller::openBackgroundItemsSettings() {
    _calls.append(Call::openBackgroundItems);
    return !failure(Call::openBackgroundItems);
}

void FakeAppInstaller::setVersionInfo(std::optional<AppVersionInfo> info) { _versionInfo = std::move(info); }

void FakeAppInstaller::setExecutablePath(std::optional<QString> path) { _executablePath = std::move(path); }

void FakeAppInstaller::fail(Call call, std::optional<InstallerError> error) {
    if (error)
        _failures[call] = *error;
    else
        _failures.erase(call);
}

void FakeAppInstaller::scriptQueries(const QString& transactionId, QList<InstallTransactionStatus> statuses) {
    _queryScripts[transactionId] = std::deque<InstallTransactionStatus>(statuses.begin(), statuses.end());
}

void FakeAppInstaller::scriptRecoveries(const QString& transactionId, QList<InstallTransactionStatus> statuses) {
    _recoverScripts[transactionId] = std::deque<InstallTransactionStatus>(statuses.begin(), statuses.end());
}

void FakeAppInstaller::setTransaction(const InstallTransactionStatus& status) { _journal[status.transactionId] = status; }

std::optional<InstallTransactionStatus> FakeAppInstaller::transaction(const QString& transactionId) const {
    const auto found = _journal.find(transactionId);
    if (found == _journal.end()) return std::nullopt;
    return found->second;
}

InstallTransactionResult FakeAppInstaller::answer(Call call, const QString& transactionId,
                                                  std::map<QString, std::deque<InstallTransactionStatus>>& scripts) {
    _calls.append(call);
    if (auto error = failure(call)) return InstallTransactionResult{std::nullopt, error};
    if (auto script = scripts.find(transactionId); script != scripts.end() && !script->second.empty()) {
        const InstallTransactionStatus next = script->second.front();
        if (script->second.size() > 1) script->second.pop_front();
        _journal[transactionId] = next;
        return InstallTransactionResult{next, std::nullopt};
    }
    if (const auto known = transaction(transactionId)) return InstallTransactionResult{known, std::nullopt};
    return InstallTransactionResult{InstallTransactionStatus{transactionId, InstallTransactionState::unknown, InstallResultCode::none, {}},
                                    std::nullopt};
}

std::optional<InstallerError> FakeAppInstaller::failure(Call call) const {
    const auto found = _failures.find(call);
    if (found == _failures.end()) return std::nullopt;
    return found->second;
}

}  // namespace tamvo::os
