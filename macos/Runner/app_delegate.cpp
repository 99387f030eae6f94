#include "app_delegate.h"

#include "auth_plugin.h"
#include "capture_host.h"
#include "capture_log.h"
#include "capture_permissions.h"
#include "desk_chrome.h"
#include "desk_runtime.h"
#include "Capture/panel_hosts.h"

#include "clock/clock.h"

#include <QApplication>

namespace tamvo {

AppDelegate::AppDelegate(DeskRuntime& runtime, CaptureHost& capture, CapturePermissions& permissions, AuthPlugin& auth,
                         AssistantPanelHost& assistantPanel, QObject* parent)
    : QObject(parent), _runtime(runtime), _capture(capture), _permissions(permissions), _auth(auth),
      _assistantPanel(assistantPanel) {}

// Linux has no activation policy to set here: without a Dock or application menu, the desk being
// hidden is all that "accessory" means, and DeskChrome takes care of that.
void AppDelegate::applicationWillFinishLaunching() {
    _runtime.start();
    _capture.start();
}

void AppDelegate::applicationDidFinishLaunching() {
    _capture.start();
    if (DeskChrome::wantsDesk()) {
        DeskChrome::showDesk();
        _permissions.didOpenDesk();
    } else {
        DeskChrome::hideDesk();
    }
    _suppressReopenUntil = clock().now().addMSecs(reopenSuppressionMs);
}

bool AppDelegate::hasVisibleWindows() {
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) { return w->isVisible(); });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisible) {
    CaptureLog::write(CaptureLog::line(QStringLiteral("I"), QStringLiteral("app"), QStringLiteral("reopen"),
                                       {{QStringLiteral("hasVisibleWindows"), hasVisible},
                                        {QStringLiteral("assistantVisible"), _assistantPanel.isShown()}}));
    if (clock().now() < _suppressReopenUntil || hasVisible) return true;
    if (_assistantPanel.isShown()) return true;
    DeskChrome::showDesk();
    return true;
}

void AppDelegate::openUrls(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) _auth.handleIncomingURL(url);
}

}  // namespace tamvo
