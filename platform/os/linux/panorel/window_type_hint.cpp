#include "window_type_hint.h"

#include "os/linux/x11_window_front.h"

#include <QEvent>
#include <QWidget>

#include <array>
#include <utility>

namespace panorel {

namespace {

bool isPanel(const WindowDescription& window) {
    return window.kind != HostWindow::Kind::Main &&
           (window.level > level::normal || (window.styleMask & style::nonactivatingPanel));
}

constexpr std::array<std::pair<WindowTypeHint, Qt::WidgetAttribute>, 4> kHintAttributes{{
    {WindowTypeHint::Dialog, Qt::WA_X11NetWmWindowTypeDialog},
    {WindowTypeHint::Utility, Qt::WA_X11NetWmWindowTypeUtility},
    {WindowTypeHint::Dock, Qt::WA_X11NetWmWindowTypeDock},
    {WindowTypeHint::Notification, Qt::WA_X11NetWmWindowTypeNotification},
}};

// Every window-type attribute of the toolkit and the type it stands for, in the order of the
// toolkit's own list.
constexpr std::array<std::pair<Qt::WidgetAttribute, const char*>, 13> kTypeAttributes{{
    {Qt::WA_X11NetWmWindowTypeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
    {Qt::WA_X11NetWmWindowTypeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
    {Qt::WA_X11NetWmWindowTypeNotification, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
    {Qt::WA_X11NetWmWindowTypeUtility, "_NET_WM_WINDOW_TYPE_UTILITY"},
    {Qt::WA_X11NetWmWindowTypeToolBar, "_NET_WM_WINDOW_TYPE_TOOLBAR"},
    {Qt::WA_X11NetWmWindowTypeMenu, "_NET_WM_WINDOW_TYPE_MENU"},
    {Qt::WA_X11NetWmWindowTypeSplash, "_NET_WM_WINDOW_TYPE_SPLASH"},
    {Qt::WA_X11NetWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
    {Qt::WA_X11NetWmWindowTypeDropDownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"},
    {Qt::WA_X11NetWmWindowTypePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
    {Qt::WA_X11NetWmWindowTypeToolTip, "_NET_WM_WINDOW_TYPE_TOOLTIP"},
    {Qt::WA_X11NetWmWindowTypeCombo, "_NET_WM_WINDOW_TYPE_COMBO"},
    {Qt::WA_X11NetWmWindowTypeDND, "_NET_WM_WINDOW_TYPE_DND"},
}};

}  // namespace

WindowTypeHint windowTypeHint(const WindowDescription& window) {
    if (window.kind == HostWindow::Kind::Main) return WindowTypeHint::Normal;
    if (isPanel(window)) {
        if (window.level >= level::status)
            return window.takesKeyboard ? WindowTypeHint::Dock : WindowTypeHint::Notification;
        return WindowTypeHint::Utility;
    }
    return window.hasParent ? WindowTypeHint::Dialog : WindowTypeHint::Normal;
}

bool skipsTaskbar(const WindowDescription& window) {
    if (window.collection & collection::ignoresCycle) return true;
    return isPanel(window) && (!(window.styleMask & style::titled) || (window.styleMask & style::nonactivatingPanel));
}

void applyWindowTypeHint(QWidget& widget, WindowTypeHint hint) {
    // One type only: any other attribute of ours goes first.
    for (const auto& [type, attribute] : kHintAttributes) {
        if (type != hint && widget.testAttribute(attribute)) widget.setAttribute(attribute, false);
    }
    for (const auto& [type, attribute] : kHintAttributes) {
        if (type == hint && !widget.testAttribute(attribute)) widget.setAttribute(attribute, true);
    }
    if (!widget.isWindow() || !widget.testAttribute(Qt::WA_WState_Created)) return;
    // The toolkit names no type for a plain window; the manager is told it is normal all the same.
    if (hint == WindowTypeHint::Normal)
        tamvo::os::setX11WindowTypes(widget.winId(), {QByteArrayLiteral("_NET_WM_WINDOW_TYPE_NORMAL")});
    else
        tellWindowTypes(widget);
}

void tellWindowTypes(QWidget& widget) {
    if (!widget.isWindow() || !widget.testAttribute(Qt::WA_WState_Created)) return;
    QList<QByteArray> types;
    for (const auto& [attribute, name] : kTypeAttributes) {
        if (widget.testAttribute(attribute)) types << QByteArray(name);
    }
    if (!types.isEmpty()) tamvo::os::setX11WindowTypes(widget.winId(), types);
}

bool WindowTypeKeeper::eventFilter(QObject* watched, QEvent* event) {
    // Before the window is mapped: the manager reads the type when it maps it.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        if (auto* widget = static_cast<QWidget*>(watched); widget->isWindow()) tellWindowTypes(*widget);
    }
    return false;
}

}  // namespace panorel
