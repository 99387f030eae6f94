// The calls the panel makes on its channel: the view that becomes the panel's window, the size it
// asks for, and the desk window's own commands.

#include "assistant_panel_host.h"
#include "assistant_panel_host_shared.h"

#include "capture_log.h"
#include "desk_chrome.h"
#include "main_host_window.h"
#include "panel_background.h"

#include "engine/method_channel.h"
#include "panorel_impl.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace tamvo {

using uiengine::EncodableMap;

using namespace assistant_panel_host;

// ---- channel calls ----

void AssistantPanelHost::handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result) {
    static const EncodableMap noArguments;
    const EncodableMap& args = call.arguments.isMap() ? call.arguments.toMap() : noArguments;
    if (call.method == QLatin1String("attach")) {
        attach(args, result);
    } else if (call.method == QLatin1String("present")) {
        present(args);
        result.success();
    } else if (call.method == QLatin1String("action")) {
        action(args, result);
    } else if (call.method == QLatin1String("desk")) {
        deskCommand(args, result);
    } else {
        result.notImplemented();
    }
}

void AssistantPanelHost::attach(const EncodableMap& args, const uiengine::MethodResult& result) {
    const std::optional<uiengine::ViewId> viewId = assistantArgViewId(args);
    QWidget* view = viewId && findView ? findView(*viewId) : nullptr;
    QWidget* panel = view ? view->window() : nullptr;
    if (!panel || qobject_cast<MainHostWindow*>(panel)) {
        result.error(QStringLiteral("missing-view"), QStringLiteral("Assistant view missing"));
        return;
    }
    window = panel;
    _view = view;
    styleWindow(*panel);
    view->setAutoFillBackground(false);
    const MainHostWindow* desk = DeskChrome::hostWindow();
    CaptureLog::info(kAssistantArea, QStringLiteral("ready"),
                     {{QStringLiteral("viewId"), *viewId},
                      {QStringLiteral("panel"), true},
                      {QStringLiteral("nonactivating"), panel->testAttribute(Qt::WA_ShowWithoutActivating)},
                      {QStringLiteral("canBecomeKey"), !panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)},
                      {QStringLiteral("deskVisible"), desk != nullptr && desk->isVisible()},
                      {QStringLiteral("appActive"), QGuiApplication::applicationState() == Qt::ApplicationActive}});
    republish();
    result.success();
}

// X11 has no window levels or spaces: stay-on-top stands for the status level, and tool windows
// stay up when another application comes to front. The panel takes the keyboard only when typing
// asks for it (see updateTypingFocus).
void AssistantPanelHost::styleWindow(QWidget& panel) {
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setPanelBackground(panel);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    // The window host tells the window manager what this is: the status level's dock, on every
    // workspace, out of the task bar.
    if (const std::shared_ptr<panorel::HostWindow> host = panorel::PanorelImpl::sharedWindowOf(&panel)) {
        host->setStyleMask(panorel::style::nonactivatingPanel);
        host->setLevel(panorel::level::status);
        host->setCollectionBehavior(panorel::collection::canJoinAllSpaces | panorel::collection::fullScreenAuxiliary |
                                    panorel::collection::stationary);
    }
}

void AssistantPanelHost::present(const EncodableMap& args) {
    QWidget* panel = window;
    if (!visible || assistantArgInt(args, QStringLiteral("revision")) != _revision || !panel) return;
    const std::optional<double> width = assistantArgDouble(args, QStringLiteral("width"));
    const std::optional<double> height = assistantArgDouble(args, QStringLiteral("height"));
    if (!width || !height) return;
    place(*panel, *width, *height);
    panel->show();
    panel->raise();
    reserveDockEdge(*panel);
    updateTypingFocus(*panel);
}

// The desk window's own commands, for its window bar while the desk runs beside the panels. X11
// zooms by maximising; a window drag needs the mouse button that started it still down.
void AssistantPanelHost::deskCommand(const EncodableMap& args, const uiengine::MethodResult& result) {
    MainHostWindow* desk = DeskChrome::hostWindow();
    if (!desk) {
        result.error(QStringLiteral("missing-desk"), QStringLiteral("Desk window missing"));
        return;
    }
    const std::optional<QString> command = assistantArgString(args, QStringLiteral("command"));
    if (!command) {
        result.notImplemented();
        return;
    }
    const QString& name = *command;
    if (name == QLatin1String("isMinimized")) {
        result.success(desk->isMinimized());
    } else if (name == QLatin1String("isMaximized")) {
        result.success(desk->isMaximized());
    } else if (name == QLatin1String("minimize")) {
        desk->showMinimized();
        result.success();
    } else if (name == QLatin1String("restore")) {
        if (desk->isMinimized()) desk->setWindowState(desk->windowState() & ~Qt::WindowMinimized);
        result.success();
    } else if (name == QLatin1String("maximize")) {
        if (!desk->isMaximized()) desk->setWindowState(desk->windowState() | Qt::WindowMaximized);
        result.success();
    } else if (name == QLatin1String("unmaximize")) {
        if (desk->isMaximized()) desk->setWindowState(desk->windowState() & ~Qt::WindowMaximized);
        result.success();
    } else if (name == QLatin1String("close")) {
        DeskChrome::hideDesk();
        result.success();
    } else if (name == QLatin1String("drag")) {
        if (QGuiApplication::mouseButtons() != Qt::NoButton && desk->windowHandle()) desk->windowHandle()->startSystemMove();
        result.success();
    } else if (name == QLatin1String("opacity")) {
        if (const std::optional<double> opacity = assistantArgDouble(args, QStringLiteral("opacity")))
            desk->setWindowOpacity(std::clamp(*opacity, 0.1, 1.0));
        result.success();
    } else {
        result.notImplemented();
    }
}

}  // namespace tamvo
