#include "screens/desk_shell/desk_window.h"

#include "engine/method_channel.h"
#include "native/native_channels.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <stdexcept>

namespace tamvo {

namespace {

QWidget* windowOf(QWidget* from) {
    QWidget* window = from ? from->window() : nullptr;
    if (!window) throw std::runtime_error("the desk window is gone");
    return window;
}

}  // namespace

bool DeskWindow::usesPanelWindows() { return panelWindows && panelWindows(); }

QCoro::Task<uiengine::EncodableValue> DeskWindow::_desk(QString command) {
    uiengine::EncodableMap arguments;
    arguments.set(QStringLiteral("command"), command);
    return uiengine::MethodChannel(NativeChannels::messenger(), kChannel).invokeMethod(kMethod, std::move(arguments));
}

QCoro::Task<void> DeskWindow::maximize(QWidget* from) {
    if (usesPanelWindows()) {
        co_await _desk(QStringLiteral("maximize"));
        co_return;
    }
    windowOf(from)->showMaximized();
}

QCoro::Task<void> DeskWindow::unmaximize(QWidget* from) {
    if (usesPanelWindows()) {
        co_await _desk(QStringLiteral("unmaximize"));
        co_return;
    }
    windowOf(from)->showNormal();
}

QCoro::Task<bool> DeskWindow::isMaximized(QWidget* from) {
    if (usesPanelWindows()) {
        const uiengine::EncodableValue answer = co_await _desk(QStringLiteral("isMaximized"));
        co_return answer.toBool(false);
    }
    co_return windowOf(from)->isMaximized();
}

QCoro::Task<void> DeskWindow::startDragging(QWidget* from) {
    if (usesPanelWindows()) {
        co_await _desk(QStringLiteral("drag"));
        co_return;
    }
    // A platform without interactive moves leaves the window where it is.
    if (QWindow* handle = windowOf(from)->windowHandle()) handle->startSystemMove();
}

QCoro::Task<void> DeskWindow::toggleZoom(QWidget* from) {
    QPointer<QWidget> widget(from);
    const bool maximized = co_await isMaximized(widget);
    if (maximized) co_await unmaximize(widget);
    else co_await maximize(widget);
}

}  // namespace tamvo
