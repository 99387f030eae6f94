#include "os/linux/x11_keyboard/x11_workspace.h"

#include "os/linux/x11_keyboard/x11_connection.h"
#include "os/linux/x11_keyboard/x11_windows.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMetaMethod>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tamvo::os::x11 {

namespace {

// The process's own short name, for a process that has no window to name it.
QString commandName(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

}  // namespace

X11Workspace::X11Workspace() {
    connect(&_desktop, &Workspace::applicationActivated, this, &Workspace::applicationActivated);
}

X11Workspace::~X11Workspace() {
    if (_connection && _handlerId) _connection->removeEventHandler(_handlerId);
}

X11Connection* X11Workspace::connection() const {
    if (!_opened) {
        _opened = true;
        _connection = X11Connection::shared(nullptr);
    }
    return _connection.get();
}

void X11Workspace::connectNotify(const QMetaMethod& signal) {
    Workspace::connectNotify(signal);
    // Each source is followed from the moment something listens for what it tells.
    if (signal == QMetaMethod::fromSignal(&Workspace::applicationActivated)) {
        watchActiveWindow();
    } else if (signal == QMetaMethod::fromSignal(&Workspace::willSleep) && !_forwardsSleep) {
        _forwardsSleep = true;
        connect(&_desktop, &Workspace::willSleep, this, &Workspace::willSleep);
    } else if (signal == QMetaMethod::fromSignal(&Workspace::didWake) && !_forwardsWake) {
        _forwardsWake = true;
        connect(&_desktop, &Workspace::didWake, this, &Workspace::didWake);
    }
}

void X11Workspace::watchActiveWindow() {
    if (_watching) return;
    _watching = true;
    if (!connection()) return;
    Display* display = _connection->display();
    _activeWindowAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    _handlerId = _connection->addEventHandler([this](XEvent& event) {
        if (event.type != PropertyNotify || event.xproperty.atom != _activeWindowAtom) return;
        // Our own activation is reported by the application state; furniture activates nothing.
        const auto client = activeWindowClient(_connection->display());
        if (!client) return;
        if (const auto application = foreignApplication(*client)) emit applicationActivated(*application);
    });
    // A round trip, not a flush: once this returns the server selects the root's property
    // changes for us, so a change another client makes right after is never missed.
    XSync(display, False);
}

std::optional<RunningApplication> X11Workspace::applicationOf(const X11Client& client) {
    if (client.pid <= 0) return std::nullopt;
    const QString name = client.className.isEmpty() ? client.instance : client.className;
    return RunningApplication{client.pid, name.toLower(), name, client.window};
}

std::optional<RunningApplication> X11Workspace::foreignApplication(const X11Client& client) const {
    if (client.pid == QCoreApplication::applicationPid()) return std::nullopt;
    if (isDesktopFurniture(_connection->display(), client.window)) return std::nullopt;
    auto application = applicationOf(client);
    if (application) _lastForeign = application;
    return application;
}

std::optional<RunningApplication> X11Workspace::lastForeignApplication() const {
    if (_lastForeign && _desktop.isTerminated(_lastForeign->pid)) _lastForeign.reset();
    return _lastForeign;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    if (!connection()) return _desktop.frontmostApplication();
    Display* display = _connection->display();
    // The focus first, then the window manager's word: without a window manager only the focus
    // tells, and a focus on a frame or a child is resolved to its client.
    for (const auto& client : {inputFocusClient(display), activeWindowClient(display)}) {
        if (!client) continue;
        if (client->pid == QCoreApplication::applicationPid()) return _desktop.currentApplication();
        if (auto application = foreignApplication(*client)) return application;
    }
    return lastForeignApplication();
}

std::optional<RunningApplication> X11Workspace::keyboardFocusApplication() const {
    if (!connection()) return _desktop.frontmostApplication();
    const auto client = inputFocusClient(_connection->display());
    if (!client) return std::nullopt;
    if (client->pid == QCoreApplication::applicationPid()) return _desktop.currentApplication();
    return foreignApplication(*client);
}

std::optional<RunningApplication> X11Workspace::runningApplication(qint64 pid) const {
    if (pid == QCoreApplication::applicationPid()) return _desktop.currentApplication();
    if (pid <= 0 || _desktop.isTerminated(pid)) return std::nullopt;
    if (connection()) {
        if (const auto client = clientOfProcess(_connection->display(), pid)) return applicationOf(*client);
    }
    const QString name = commandName(pid);
    return RunningApplication{pid, name.toLower(), name};
}

bool X11Workspace::isTerminated(qint64 pid) const { return _desktop.isTerminated(pid); }

bool X11Workspace::activateApplication(const RunningApplication& application, bool ignoringOtherApps) {
    if (application.window == 0 || application.pid == QCoreApplication::applicationPid() || !connection())
        return activate(application.pid, ignoringOtherApps);
    return activateClient(_connection->display(), application.window);
}

std::optional<RunningApplication> X11Workspace::primarySelectionOwner() const {
    if (!connection()) return std::nullopt;
    const auto client = primarySelectionClient(_connection->display());
    if (!client) return std::nullopt;
    if (client->pid == QCoreApplication::applicationPid()) return _desktop.currentApplication();
    return applicationOf(*client);
}

RunningApplication X11Workspace::currentApplication() const { return _desktop.currentApplication(); }

bool X11Workspace::activate(qint64 pid, bool ignoringOtherApps) {
    if (pid == QCoreApplication::applicationPid() || !connection()) return _desktop.activate(pid, ignoringOtherApps);
    const auto client = clientOfProcess(_connection->display(), pid);
    return client && activateClient(_connection->display(), client->window);
}

}  // namespace tamvo::os::x11
