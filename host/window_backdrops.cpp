#include "window_backdrops.h"

#include "os/linux/x11_window_front.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace tamvo {

void WindowBackdrops::install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<WindowBackdrops*>(QString(), Qt::FindDirectChildrenOnly)) return;
    app->installEventFilter(new WindowBackdrops(app));
}

bool WindowBackdrops::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Sent before the window is mapped: the colour is there when the server first shows it.
    if (!widget->isWindow() || widget->testAttribute(Qt::WA_TranslucentBackground) ||
        !widget->testAttribute(Qt::WA_WState_Created))
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::ToolTip || type == Qt::Desktop) return false;
    os::setX11WindowBackground(widget->winId(), widget->palette().color(QPalette::Window).rgb());
    return false;
}

}  // namespace tamvo
