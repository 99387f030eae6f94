#pragma once

#include <QString>

#include <optional>

struct _XDisplay;

namespace tamvo::os::x11 {

// A top-level client window of some application, as the window system describes it.
struct X11Client {
    unsigned long window = 0;
    // _NET_WM_PID, else the process the X server knows made the window; 0 when neither tells.
    qint64 pid = 0;
    // WM_CLASS: the instance and the class name.
    QString instance;
    QString className;
};

// The client window that has the keyboard focus: the focus itself or the client window above it,
// else the window manager's active window, else the window under the pointer.
std::optional<X11Client> focusedClient(_XDisplay* display);
// The client window that holds the keyboard focus itself; none while the focus is nowhere, follows
// the pointer or sits on the root window.
std::optional<X11Client> inputFocusClient(_XDisplay* display);
// The client of the window manager's _NET_ACTIVE_WINDOW; none when it names no window.
std::optional<X11Client> activeWindowClient(_XDisplay* display);
// Whether `window` is part of the desktop rather than an application's window: a panel, dock or
// desktop background, a menu, tooltip or notification, an override-redirect popup, or the window
// of the status area that owns the screen's system-tray selection.
bool isDesktopFurniture(_XDisplay* display, unsigned long window);
// The client window of the owner of the PRIMARY selection (or, for an owner window outside any
// client window, that window with its process); none while nobody owns it.
std::optional<X11Client> primarySelectionClient(_XDisplay* display);
// The first client window (in stacking order, topmost first) whose _NET_WM_PID is `pid`.
std::optional<X11Client> clientOfProcess(_XDisplay* display, qint64 pid);
// Raises `window`, gives it the keyboard focus and asks the window manager (when there is one) to
// activate it. True when the requests were sent without an error.
bool activateClient(_XDisplay* display, unsigned long window);

}  // namespace tamvo::os::x11
