#include "host_application.h"

#include "window_type_hint.h"

#include <QApplication>
#include <QPointer>
#include <QWindow>
#include <QWidget>

#include <algorithm>

namespace panorel {

HostApplication::~HostApplication() = default;

struct QtHostApplication::Private {
    // Most recently fronted first.
    std::vector<QPointer<QWidget>> stack;
};

QtHostApplication::QtHostApplication(QObject* parent) : d(std::make_unique<Private>()) {
    setParent(parent);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    // Window types the toolkit would forget (its menus' among them) reach the window manager.
    app->installEventFilter(new WindowTypeKeeper(this));
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) emit didBecomeActive();
    });
    connect(app, &QApplication::focusWindowChanged, this, [this](QWindow*) {
        if (QWidget* active = QApplication::activeWindow()) windowOrderedFront(active);
    });
}

QtHostApplication::~QtHostApplication() = default;

void QtHostApplication::activateIgnoringOtherApps() {
    // X11 has no application activation: the window that is made key asks the window manager for
    // the focus itself. Only an application with no active window raises its front one.
    if (QApplication::activeWindow()) return;
    for (QWidget* window : orderedWindows()) {
        if (window->isVisible() && !window->testAttribute(Qt::WA_ShowWithoutActivating)) {
            window->activateWindow();
            return;
        }
    }
}

bool QtHostApplication::isActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

std::vector<QWidget*> QtHostApplication::orderedWindows() const {
    std::vector<QWidget*> ordered;
    if (QWidget* active = QApplication::activeWindow()) ordered.push_back(active);
    for (const QPointer<QWidget>& window : d->stack) {
        if (window && std::find(ordered.begin(), ordered.end(), window.data()) == ordered.end())
            ordered.push_back(window.data());
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isWindow() && std::find(ordered.begin(), ordered.end(), window) == ordered.end())
            ordered.push_back(window);
    }
    return ordered;
}

void QtHostApplication::windowOrderedFront(QWidget* window) {
    if (!window) return;
    auto& stack = d->stack;
    stack.erase(std::remove_if(stack.begin(), stack.end(),
                               [window](const QPointer<QWidget>& entry) { return !entry || entry == window; }),
                stack.end());
    stack.insert(stack.begin(), QPointer<QWidget>(window));
}

bool QtHostApplication::hasCurrentEvent() const { return QGuiApplication::mouseButtons() != Qt::NoButton; }

void QtHostApplication::terminate() {
    if (shouldTerminate && !shouldTerminate()) return;
    QCoreApplication::quit();
}

}  // namespace panorel
