#include "os/linux/desktop_workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaMethod>

#include <cerrno>
#include <csignal>
#include <limits>

namespace tamvo::os {

DesktopWorkspace::DesktopWorkspace() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) emit applicationActivated(currentApplication());
        });
    }
}

void DesktopWorkspace::connectNotify(const QMetaMethod& signal) {
    Workspace::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&Workspace::willSleep) || signal == QMetaMethod::fromSignal(&Workspace::didWake))
        watchSleep();
}

void DesktopWorkspace::watchSleep() {
    if (_sleepWatchTried) return;
    _sleepWatchTried = true;
    _watchesSleep = QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(onPrepareForSleep(bool)));
}

void DesktopWorkspace::onPrepareForSleep(bool start) {
    if (start) emit willSleep();
    else emit didWake();
}

RunningApplication DesktopWorkspace::currentApplication() const {
    return {QCoreApplication::applicationPid(), QGuiApplication::desktopFileName(), QGuiApplication::applicationDisplayName()};
}

std::optional<RunningApplication> DesktopWorkspace::frontmostApplication() const {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) return currentApplication();
    return std::nullopt;
}

std::optional<RunningApplication> DesktopWorkspace::runningApplication(qint64 pid) const {
    if (pid == QCoreApplication::applicationPid()) return currentApplication();
    return std::nullopt;
}

bool DesktopWorkspace::isTerminated(qint64 pid) const {
    // A pid_t cannot hold it: no such process (and a truncated value could name another one).
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool DesktopWorkspace::activate(qint64 pid, bool) { return pid == QCoreApplication::applicationPid(); }

}  // namespace tamvo::os
