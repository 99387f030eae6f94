#include "engine/shown_accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusFrame>
#include <QMenu>
#include <QWidget>
#include <QWindow>

#include <cstring>

namespace uiengine {

namespace {

// The children the toolkit's own container interface lists (no windows, focus frames, menus or
// its implementation helpers), less those hidden.
QList<QWidget*> shownChildWidgets(const QWidget* widget) {
    QList<QWidget*> shown;
    if (!widget) return shown;
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || child->isHidden()) continue;
        if (qobject_cast<QFocusFrame*>(child) || qobject_cast<QMenu*>(child)) continue;
        const QString name = child->objectName();
        if (name == QLatin1String("qt_rubberband") || name == QLatin1String("qt_qmainwindow_extended_splitter") ||
            name == QLatin1String("qt_spinbox_lineedit"))
            continue;
        shown.append(child);
    }
    return shown;
}

// A plain container: the toolkit's generic interface, with only the shown children.
class ShownChildrenWidget final : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return int(shownChildWidgets(widget()).size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = shownChildWidgets(widget());
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return int(shownChildWidgets(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
    }
};

// The application's windows that are shown.
QObjectList shownWindows() {
    QObjectList shown;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() == Qt::Popup || window->type() == Qt::Desktop || !window->isVisible()) continue;
        if (QAccessibleInterface* root = window->accessibleRoot(); root && root->object()) shown.append(root->object());
    }
    return shown;
}

class ShownWindowsApplication final : public QAccessibleApplication {
public:
    int childCount() const override { return int(shownWindows().size()); }

    QAccessibleInterface* child(int index) const override {
        const QObjectList windows = shownWindows();
        return index >= 0 && index < windows.size() ? QAccessible::queryAccessibleInterface(windows.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(shownWindows().indexOf(child->object())) : -1;
    }
};

// The toolkit class a widget's class comes from: the first class of its chain that is the
// toolkit's own.
const char* toolkitClassName(const QObject* object) {
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass()) {
        const char* name = meta->className();
        if (name[0] == 'Q' && !std::strchr(name, ':')) return name;
    }
    return "";
}

QAccessibleInterface* shownOnlyFactory(const QString& className, QObject* object) {
    // Decided once, on the most derived class; other classes fall to the toolkit's interfaces.
    if (!object || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (object == qApp) return new ShownWindowsApplication;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // Only the generic containers; every control keeps its own interface.
    const char* base = toolkitClassName(object);
    if (std::strcmp(base, "QWidget") == 0) return new ShownChildrenWidget(widget);
    if (std::strcmp(base, "QFrame") == 0) return new ShownChildrenWidget(widget, QAccessible::Border);
    // A stack's pages other than the current one are hidden.
    if (std::strcmp(base, "QStackedWidget") == 0) return new ShownChildrenWidget(widget, QAccessible::LayeredPane);
    return nullptr;
}

}  // namespace

void exposeOnlyShownWidgets() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(shownOnlyFactory);
}

}  // namespace uiengine
