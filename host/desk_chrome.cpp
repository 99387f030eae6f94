#include "desk_chrome.h"

#include "capture_log.h"
#include "main_host_window.h"

#include "os/linux/x11_window_front.h"

#include <QApplication>
#include <QMetaObject>
#include <QWindow>

namespace tamvo {

namespace {

struct ChromeState {
    bool wantsDesk = false;
    ActivationPolicy policy = ActivationPolicy::accessory;
    std::function<bool()> assistantVisible;
    std::function<void(ActivationPolicy)> policyHandler;
};

ChromeState& state() {
    static ChromeState s;
    return s;
}

void setPolicy(ActivationPolicy policy) {
    ChromeState& s = state();
    if (s.policy == policy) return;
    s.policy = policy;
    if (s.policyHandler) s.policyHandler(policy);
}

bool deskVisible() {
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
        return w->isVisible() && qobject_cast<MainHostWindow*>(w) != nullptr;
    });
}

}  // namespace

void DeskChrome::showDesk() {
    ChromeState& s = state();
    const bool assistantVisible = s.assistantVisible ? s.assistantVisible() : false;
    CaptureLog::info(QStringLiteral("desk"), QStringLiteral("show"), {{QStringLiteral("assistantVisible"), assistantVisible}});
    s.wantsDesk = true;
    setPolicy(ActivationPolicy::regular);
    MainHostWindow* window = hostWindow();
    if (!window) return;
    // A minimised or covered desk comes back to the front with the keyboard, as a second launch
    // or "Open Desk" means; restoring comes first, as a minimised window takes no activation.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    if (QWindow* handle = window->windowHandle()) handle->requestActivate();
    os::requestX11Activation(window->winId());
}

void DeskChrome::hideDesk() {
    state().wantsDesk = false;
    if (MainHostWindow* window = hostWindow()) window->hide();
    // After this turn of the loop: a desk shown again in the meantime keeps the regular policy.
    QMetaObject::invokeMethod(
        qApp, [] { if (!deskVisible()) setPolicy(ActivationPolicy::accessory); }, Qt::QueuedConnection);
}

MainHostWindow* DeskChrome::hostWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainHostWindow*>(widget)) return window;
    }
    return nullptr;
}

bool DeskChrome::wantsDesk() { return state().wantsDesk; }

ActivationPolicy DeskChrome::activationPolicy() { return state().policy; }

void DeskChrome::setAssistantVisibleProbe(std::function<bool()> probe) { state().assistantVisible = std::move(probe); }

void DeskChrome::setActivationPolicyHandler(std::function<void(ActivationPolicy)> handler) {
    state().policyHandler = std::move(handler);
}

const QColor& NQNS::sheet() {
    static const QColor colour(255, 254, 248);
    return colour;
}

const QColor& NQNS::ink() {
    static const QColor colour(26, 24, 21);
    return colour;
}

const QColor& NQNS::muted() {
    static const QColor colour(106, 101, 93);
    return colour;
}

const QColor& NQNS::accent() {
    static const QColor colour(139, 107, 61);
    return colour;
}

const QColor& NQNS::rule() {
    static const QColor colour = [] {
        QColor c = ink();
        c.setAlphaF(0.08f);
        return c;
    }();
    return colour;
}

}  // namespace tamvo
