#pragma once

#include "host_window.h"

#include <QObject>

#include <cstdint>

class QWidget;

namespace panorel {

// What the window manager is told a window is (_NET_WM_WINDOW_TYPE on X11): how it decorates,
// stacks and focuses it, and whether task bars list it.
enum class WindowTypeHint { Normal, Dialog, Utility, Dock, Notification };

// A window as its owner described it to the host: its class, style, level and behaviour.
struct WindowDescription {
    HostWindow::Kind kind = HostWindow::Kind::Secondary;
    uint64_t styleMask = 0;
    int level = level::normal;
    uint64_t collection = 0;
    // A dialog of another window (a sheet, or a dialog made with a parent).
    bool hasParent = false;
    // Whether it may ever take the keyboard.
    bool takesKeyboard = true;
};

// The type that says on X11 what the description says: the main window and plain windows are
// normal, dialogs are dialogs; a window above the normal level is a panel: at the status level
// the dock when it takes the keyboard and a notification when it never does, below it a utility.
WindowTypeHint windowTypeHint(const WindowDescription& window);

// Whether the window stays out of task bars and pagers: when asked to leave the window cycle, and
// for a borderless or non-activating panel, which is no window of its own to switch to.
bool skipsTaskbar(const WindowDescription& window);

// Gives the top-level `widget` the type `hint`: kept as the toolkit's own window-type attribute
// (the one a normal window has none of is cleared), and told the window manager at once when the
// widget has its native window.
void applyWindowTypeHint(QWidget& widget, WindowTypeHint hint);

// Tells the window manager the window types kept as the toolkit's attributes on `widget` (its own
// menus carry one), ahead of what the toolkit wrote. The toolkit writes them only when they are set
// on a window that exists, and forgets them when it makes the window anew (at every change of
// window flags), so they are told again every time the window is shown. Needs the native window.
void tellWindowTypes(QWidget& widget);

// Tells the window manager the types of every top-level widget as it is shown (see
// tellWindowTypes), for as long as it is installed on the application.
class WindowTypeKeeper final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace panorel
