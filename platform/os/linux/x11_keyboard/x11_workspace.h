#pragma once

#include "os/linux/desktop_workspace.h"
#include "os/workspace.h"

#include <memory>

namespace tamvo::os::x11 {

class X11Connection;
struct X11Client;

// The desktop as an X11 session shows it: besides this application, the other applications by
// their top-level windows (_NET_WM_PID names the process, WM_CLASS the application), activating
// them, and the window manager's active-window changes. Sleep, wake and this application's own
// activation come from DesktopWorkspace. Without a display it knows this application only.
//
// The front application is decided by the X server's focus, never by the toolkit's idea of
// activation (which lags behind popups and the tray menu): a window of this process means this
// application; another application's window means that one; while the focus is on desktop
// furniture (a panel, the status area, a menu or popup) or nowhere, the application whose window
// was active last before it is in front. Active-window changes, sleep and wake are followed from
// the moment something listens for them. Main thread only.
class X11Workspace final : public Workspace {
    Q_OBJECT
public:
    X11Workspace();
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    // The client of the window with the X input focus only: not the window manager's word nor
    // the last application seen in front.
    std::optional<RunningApplication> keyboardFocusApplication() const override;
    std::optional<RunningApplication> runningApplication(qint64 pid) const override;
    bool isTerminated(qint64 pid) const override;
    RunningApplication currentApplication() const override;
    bool activate(qint64 pid, bool ignoringOtherApps) override;
    // The application's own window when it names one.
    bool activateApplication(const RunningApplication& application, bool ignoringOtherApps) override;
    std::optional<RunningApplication> primarySelectionOwner() const override;

    // Another application's window as a running application: WM_CLASS's class lower-cased is its
    // identifier, the class as written its name, the client window its window. None without a
    // process id.
    static std::optional<RunningApplication> applicationOf(const X11Client& client);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // The display connection (shared with the other main-thread facilities), opened on first
    // need: a start that asks the workspace nothing does not wait for it.
    X11Connection* connection() const;
    void watchActiveWindow();
    // The application of `client` when it is another application's own window, and that
    // application becomes the last one seen active.
    std::optional<RunningApplication> foreignApplication(const X11Client& client) const;
    // The last application seen active, unless it has gone.
    std::optional<RunningApplication> lastForeignApplication() const;

    DesktopWorkspace _desktop;
    mutable std::shared_ptr<X11Connection> _connection;
    mutable bool _opened = false;
    int _handlerId = 0;
    bool _watching = false;
    bool _forwardsSleep = false;
    bool _forwardsWake = false;
    unsigned long _activeWindowAtom = 0;
    mutable std::optional<RunningApplication> _lastForeign;
};

}  // namespace tamvo::os::x11
