#include "os/linux/relaunch_installer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace tamvo::os {

namespace {

InstallerError unsupported() {
    return {QStringLiteral("unsupported"), QStringLiteral("Installing updates is not available in this build.")};
}

bool processGone(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

bool RelaunchInstaller::awaitRestartParentExitIfRequested() {
    const QByteArray value = qgetenv(parentPidVariable);
    if (value.isEmpty()) return true;
    qunsetenv(parentPidVariable);
    bool ok = false;
    const qint64 pid = value.toLongLong(&ok);
    if (!ok || pid <= 1) return false;
    const QDeadlineTimer deadline(parentExitWaitMs);
    while (!processGone(pid)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

QCoro::Task<std::optional<InstallerError>> RelaunchInstaller::waitIfRelaunched() {
    if (awaitRestartParentExitIfRequested()) co_return std::nullopt;
    co_return InstallerError{QStringLiteral("relaunchFailure"), QStringLiteral("The previous process did not exit.")};
}

std::optional<AppVersionInfo> RelaunchInstaller::currentVersionInfo() const {
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) return std::nullopt;
    return AppVersionInfo{version, std::nullopt};
}

std::optional<QString> RelaunchInstaller::executablePath() const { return QCoreApplication::applicationFilePath(); }

QCoro::Task<std::optional<InstallerError>> RelaunchInstaller::installUpdate(const InstallRequest&) { co_return unsupported(); }

QCoro::Task<InstallTransactionResult> RelaunchInstaller::queryInstallTransaction(const QString&) {
    co_return InstallTransactionResult{std::nullopt, unsupported()};
}

QCoro::Task<InstallTransactionResult> RelaunchInstaller::recoverPendingInstallTransaction(const QString&) {
    co_return InstallTransactionResult{std::nullopt, unsupported()};
}

std::optional<InstallerError> RelaunchInstaller::relaunchAfterExit() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(parentPidVariable), QString::number(QCoreApplication::applicationPid()));
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setProcessEnvironment(environment);
    if (!process.startDetached())
        return InstallerError{QStringLiteral("relaunchFailure"), QStringLiteral("The application could not be started again.")};
    return std::nullopt;
}

bool RelaunchInstaller::openBackgroundItemsSettings() { return false; }

}  // namespace tamvo::os
