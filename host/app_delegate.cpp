#include "app_delegate.h"

#include "auth_plugin.h"
#include "capture_host.h"
#include "capture_log.h"
#include "capture_permissions.h"
#include "desk_chrome.h"
#include "desk_runtime.h"
#include "main_host_window.h"
#include "os/linux/x11_window_front.h"
#include "capture/panel_hosts.h"

#include "clock/clock.h"
#include "engine/engine.h"

#include <QApplication>
#include <QEvent>

#include <utility>

namespace tamvo {

AppDelegate::AppDelegate(DeskRuntime& runtime, CaptureHost& capture, CapturePermissions& permissions, AuthPlugin& auth,
                         AssistantPanelHost& assistantPanel, QObject* parent)
    : QObject(parent), _runtime(runtime), _capture(capture), _permissions(permissions), _auth(auth),
      _assistantPanel(assistantPanel) {}

// Linux has no activation policy to set here: without a Dock or application menu, the desk being
// hidden is all that "accessory" means, and DeskChrome takes care of that.
void AppDelegate::applicationWillFinishLaunching() {
    _runtime.start();
    // What the capture side does after its start waits for the desk's first content frame
    // when the desk shows at launch; without this object it goes at once.
    _capture.setStartUpDeferral([self = QPointer<AppDelegate>(this)](std::function<void()> work) {
        if (self)
            self->afterDeskContent(std::move(work));
        else
            work();
    });
    holdCaptureUntilDeskFrame();
    _capture.start();
}

void AppDelegate::applicationDidFinishLaunching() {
    _capture.start();
    // With no status area there is no icon to come back through: the desk is the app's presence.
    if (DeskChrome::wantsDesk() || !_capture.trayAvailable()) {
        holdUntilDeskContent();
        DeskChrome::showDesk();
        _permissions.didOpenDesk();
    } else {
        DeskChrome::hideDesk();
        // No frame to wait for: the UI's sign-in state is read at once.
        _auth.releaseStart();
    }
    _suppressReopenUntil = clock().now().addMSecs(reopenSuppressionMs);
}

void AppDelegate::holdCaptureUntilDeskFrame() {
    MainHostWindow* desk = DeskChrome::hostWindow();
    if (!desk || _capture.started()) return;
    _capture.holdStart();
    _auth.holdStart(captureStartHoldLimit);
    _deskFramePending = true;
    _heldForDesk = desk;
    desk->installEventFilter(this);
    _captureHoldLimit = clock().singleShot(captureStartHoldLimit, [this] { releaseCapture(); });
}

void AppDelegate::releaseCapture() {
    // The desk's widget stays watched while its first content frame is still to come.
    if (_heldForDesk && _heldForDesk != _contentDesk) _heldForDesk->removeEventFilter(this);
    if (_heldForDeskWindow) _heldForDeskWindow->removeEventFilter(this);
    _heldForDesk = nullptr;
    _heldForDeskWindow = nullptr;
    // The limit's timer is left to run out: this may be its own callback.
    // The UI's first read of the stored sign-in goes now: the first screen waits for its answer.
    // The capture side's start (its own read, the tray, the event taps) follows once that screen
    // is out when the desk shows at launch, and at once otherwise.
    _auth.releaseStart();
    afterDeskContent([self = QPointer<AppDelegate>(this)] {
        if (self) self->_capture.releaseStart();
    });
    _deskFramePending = false;
    // What runs may ask for more; that runs at once.
    const std::vector<std::function<void()>> waiting = std::exchange(_afterDeskFrame, {});
    for (const std::function<void()>& work : waiting) work();
}

void AppDelegate::afterDeskFrame(std::function<void()> work) {
    if (_deskFramePending)
        _afterDeskFrame.push_back(std::move(work));
    else
        work();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // The desk's native window exists once it is shown; its first expose is drawn while the
    // event is handled, so the start comes on the turn after.
    if (watched == _heldForDesk && event->type() == QEvent::Show && !_heldForDeskWindow) {
        if (QWindow* window = _heldForDesk->windowHandle()) {
            _heldForDeskWindow = window;
            window->installEventFilter(this);
        }
    } else if (watched == _heldForDeskWindow && event->type() == QEvent::Expose && _heldForDeskWindow->isExposed()) {
        _heldForDeskWindow->removeEventFilter(this);
        // The keyring reads the stored sign-in on its own thread while this frame is drawn, for
        // the UI's start that the turn after releases.
        _auth.readStoredTokenAhead();
        QMetaObject::invokeMethod(this, [this] { releaseCapture(); }, Qt::QueuedConnection);
    } else if (watched == _contentDesk && event->type() == QEvent::UpdateRequest && _deskContentBuilt) {
        // The frame this request draws carries the UI's content. What waits for it comes on the
        // turn after, once the X server has put that frame on screen (the toolkit sends its
        // drawing when the event loop next waits, which a busy start would put off).
        _deskContentBuilt = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                os::waitForX11Drawing();
                releaseDeskContentWork();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::afterDeskContent(std::function<void()> work) {
    if (_deskContentPending)
        _afterDeskContent.push_back(std::move(work));
    else
        work();
}

void AppDelegate::holdUntilDeskContent() {
    MainHostWindow* desk = DeskChrome::hostWindow();
    uiengine::Engine* engine = _runtime.engine();
    // Without a UI layer there is no content to wait for; a hidden desk shows none either.
    if (!desk || !engine || !_runtime.entryError().isEmpty()) return;
    _deskContentPending = true;
    _contentDesk = desk;
    desk->installEventFilter(this);
    // The engine's frame that first finds the UI's root in the desk builds its first route and
    // asks the window for a drawing: that drawing is the desk's first with content.
    _deskContentWatch = connect(engine, &uiengine::Engine::frameFinished, this, [this, engine] {
        const uiengine::ViewId view = engine->mainView();
        if (!view || !engine->viewContent(view)) return;
        disconnect(_deskContentWatch);
        _deskContentBuilt = true;
    });
    _deskContentLimit = clock().singleShot(deskContentHoldLimit, [this] { releaseDeskContentWork(); });
}

void AppDelegate::releaseDeskContentWork() {
    if (!_deskContentPending) return;
    disconnect(_deskContentWatch);
    // The desk's widget stays watched while its first frame is still to come.
    if (_contentDesk && _contentDesk != _heldForDesk) _contentDesk->removeEventFilter(this);
    _contentDesk = nullptr;
    _deskContentBuilt = false;
    _deskContentPending = false;
    const std::vector<std::function<void()>> waiting = std::exchange(_afterDeskContent, {});
    for (const std::function<void()>& work : waiting) work();
}

bool AppDelegate::hasVisibleWindows() {
    const auto windows = QApplication::topLevelWidgets();
    // Only windows the user can have opened count. The panels (the assistant's dock among them)
    // are tool windows beside the desk, menus and tips come and go by themselves, and with an
    // XEmbed tray the toolkit's icon is a top-level widget of its own, kept from the window
    // manager: with only those up, a reopen still brings the desk.
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
        if (!w->isVisible()) return false;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Dialog) return false;
        return !w->windowFlags().testFlag(Qt::BypassWindowManagerHint);
    });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisible) {
    CaptureLog::write(CaptureLog::line(QStringLiteral("I"), QStringLiteral("app"), QStringLiteral("reopen"),
                                       {{QStringLiteral("hasVisibleWindows"), hasVisible},
                                        {QStringLiteral("assistantVisible"), _assistantPanel.isShown()}}));
    if (clock().now() < _suppressReopenUntil) return true;
    // A desk already up, minimised or under other windows, comes to the front with the keyboard.
    if (const MainHostWindow* desk = DeskChrome::hostWindow(); desk && desk->isVisible()) {
        DeskChrome::showDesk();
        return true;
    }
    if (hasVisible) return true;
    // A session on screen keeps the desk as it is; the idle dock, always up, does not.
    if (_assistantPanel.showsSession()) return true;
    DeskChrome::showDesk();
    return true;
}

void AppDelegate::openUrls(const QStringList& urls) {
    for (const QString& url : urls) _auth.handleIncomingURL(url);
}

}  // namespace tamvo
