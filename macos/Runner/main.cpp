#include "app_delegate.h"
#include "capture_host.h"
#include "engine/app_loader.h"
#include "keltrig_plugin.h"
#include "native_host.h"
#include "single_instance.h"

#include "os/app_installer.h"
#include "os/linux/clipboard_pasteboard.h"
#include "os/linux/dbus_notifications.h"
#include "os/linux/desktop_workspace.h"
#include "os/linux/json_user_defaults.h"
#include "os/linux/linux_permissions.h"
#include "os/linux/relaunch_installer.h"
#include "os/linux/secret_service_keychain.h"
#include "os/linux/tray_status_item.h"
#include "os/linux/url_opener.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // After an update's relaunch, the previous process must be gone before this one starts.
    if (!tamvo::os::RelaunchInstaller::awaitRestartParentExitIfRequested())
        return tamvo::os::AppInstaller::relaunchFailureExitStatus;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TamvoAssistant"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tamvo Assistant"));
    QApplication::setQuitOnLastWindowClosed(tamvo::AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    // A second launch is a reopen (or a "tamvo:" URL) for the running app.
    const tamvo::SingleInstance::Request request = tamvo::SingleInstance::requestFromArguments(QApplication::arguments());
    tamvo::SingleInstance instance(tamvo::SingleInstance::defaultSocketPath());
    if (!instance.listen()) {
        if (tamvo::SingleInstance::sendToRunning(instance.socketPath(), request)) return 0;
        std::fprintf(stderr, "TamvoAssistant: running without the single-instance socket\n");
    }

    const auto defaults = tamvo::os::JsonUserDefaults::openUserDefaults();
    tamvo::os::SecretServiceKeychain keychain;
    tamvo::os::DesktopUrlOpener urlOpener;
    tamvo::os::LinuxPermissions permissions;
    tamvo::os::DBusNotifications notifications;
    tamvo::os::RelaunchInstaller installer;
    tamvo::os::DesktopWorkspace workspace;
    tamvo::os::TrayStatusItem statusItem;
    tamvo::os::ClipboardPasteboard pasteboard;
    tamvo::NativeHost host(tamvo::NativeHost::Platform{
        keychain, *defaults, urlOpener, permissions, notifications, installer, workspace, statusItem, pasteboard,
        [](uiengine::PluginRegistrar& registrar) { keltrig::KeltrigPlugin::registerWithRegistrar(&registrar); },
        uiengine::AppLoader::defaultModulePath()});
    const QString error = host.launch();
    if (!error.isEmpty()) std::fprintf(stderr, "TamvoAssistant: the desk could not start: %s\n", qPrintable(error));

    tamvo::AppDelegate& delegate = host.delegate();
    QObject::connect(&instance, &tamvo::SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(tamvo::AppDelegate::hasVisibleWindows()); });
    QObject::connect(&instance, &tamvo::SingleInstance::urlReceived, &delegate,
                     [&delegate](const QUrl& url) { delegate.openUrls({url}); });
    if (request.kind == tamvo::SingleInstance::Request::Kind::openUrl) delegate.openUrls({request.url});

    // SIGTERM and SIGINT quit the way the tray's Quit row does, so the session ends cleanly.
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &host, [&host] {
            char byte = 0;
            while (::read(g_signalPipe[0], &byte, 1) > 0) {}
            host.capture().quitMenu();
        });
        std::signal(SIGTERM, onTerminationSignal);
        std::signal(SIGINT, onTerminationSignal);
    }

    app.exec();
    return 0;
}
