// The workspace of an X11 session: another application's window in front is the front
// application, found again by its process, and can be activated.
#include "xvfb_fixture.h"

#include "os/linux/window_compositing.h"
#include "os/linux/x11_keyboard/x11_workspace.h"

#include <QByteArray>
#include <QCoreApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace test_x11_workspace_xvfb {

using tamvo::os::RunningApplication;
using tamvo::os::x11::X11Workspace;

class X11WorkspaceXvfb : public tamvo::test::XvfbFixture {};

TEST_F(X11WorkspaceXvfb, TheFocusedWindowOfAnotherProcessIsTheFrontApplication) {
    X11Workspace workspace;
    ASSERT_TRUE(startWindow(QStringLiteral("workspace-front"))) << "the other application's window did not start";

    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_GT(front->pid, 0);
    EXPECT_NE(front->pid, QCoreApplication::applicationPid());
    EXPECT_FALSE(front->bundleIdentifier.isEmpty());
    EXPECT_EQ(front->bundleIdentifier, front->localizedName.toLower());
    EXPECT_FALSE(workspace.isTerminated(front->pid));

    // Found again by its process, and activating it is accepted.
    EXPECT_EQ(workspace.runningApplication(front->pid), front);
    EXPECT_TRUE(workspace.activate(front->pid, true));
    EXPECT_EQ(workspace.frontmostApplication(), front);

    // This process is itself, whatever its windows.
    EXPECT_EQ(workspace.runningApplication(QCoreApplication::applicationPid()), workspace.currentApplication());
}

namespace {

// A top-level window on `display` that says it belongs to process `pid`, mapped.
Window makeWindow(Display* display, qint64 pid, const char* name, bool overrideRedirect = false,
                  const char* type = nullptr) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = overrideRedirect ? True : False;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 10, 10, 40, 40, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect, &attributes);
    XClassHint hint{};
    QByteArray instance(name);
    QByteArray className(name);
    hint.res_name = instance.data();
    hint.res_class = className.data();
    XSetClassHint(display, window, &hint);
    const unsigned long cardinal = static_cast<unsigned long>(pid);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&cardinal), 1);
    if (type) {
        const Atom value = XInternAtom(display, type, False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// Gives `window` the focus and makes it the active window, as a window manager would.
void focus(Display* display, Window window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
    XSync(display, False);
}

}  // namespace

// Many X clients (Tk, the Xt toolkit) do not name their process: the window in front is still its
// own application, by the process the X server knows made it and by its window, never the last
// application seen before it.
TEST_F(X11WorkspaceXvfb, AWindowThatDoesNotNameItsProcessIsStillItsOwnApplication) {
    X11Workspace workspace;
    ASSERT_TRUE(startWindow(QStringLiteral("workspace-silent")));
    const std::optional<RunningApplication> named = workspace.frontmostApplication();
    ASSERT_TRUE(named.has_value());
    ASSERT_NE(named->window, 0u);
    XDeleteProperty(client, Window(named->window), XInternAtom(client, "_NET_WM_PID", False));
    // Another application was in front in between (process 1 runs and is not the window's).
    const Window other = makeWindow(client, 1, "other");
    focus(client, other);
    ASSERT_EQ(workspace.frontmostApplication().value_or(RunningApplication{}).pid, 1);
    focus(client, Window(named->window));

    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, named->pid) << "the process the server knows";
    EXPECT_EQ(front->window, named->window);
    EXPECT_EQ(front->bundleIdentifier, named->bundleIdentifier);
    EXPECT_TRUE(workspace.activateApplication(*front, true));
    XDestroyWindow(client, other);
}

// The tray menu, the desk and the panels are ours; a panel, the status area and popups are the
// desktop's. None of them is where dictated text goes: the application in front before them is.
TEST_F(X11WorkspaceXvfb, OurWindowsAndDesktopFurnitureLeaveTheLastApplicationBehindThem) {
    X11Workspace workspace;
    ASSERT_TRUE(startWindow(QStringLiteral("workspace-before"))) << "the other application's window did not start";
    const std::optional<RunningApplication> other = workspace.frontmostApplication();
    ASSERT_TRUE(other.has_value());
    ASSERT_NE(other->pid, QCoreApplication::applicationPid());

    // Process 1 runs and is not ours: were its windows taken for an application, it would show.
    struct Case {
        const char* name;
        Window window;
        std::optional<RunningApplication> front;
    };
    const qint64 own = QCoreApplication::applicationPid();
    const Window ours = makeWindow(client, own, "TamvoAssistant");
    const Window dock = makeWindow(client, 1, "panel", false, "_NET_WM_WINDOW_TYPE_DOCK");
    const Window menu = makeWindow(client, 1, "popup", true);
    const Window tray = makeWindow(client, 1, "tray");
    XSetSelectionOwner(client, XInternAtom(client, "_NET_SYSTEM_TRAY_S0", False), tray, CurrentTime);
    XSync(client, False);
    const std::vector<Case> cases{
        {"one of our windows", ours, workspace.currentApplication()},
        {"a panel", dock, other},
        {"another process's popup menu", menu, other},
        {"the status area", tray, other},
        {"no window", PointerRoot, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focus(client, c.window);
        EXPECT_EQ(workspace.frontmostApplication(), c.front);
    }
    XDestroyWindow(client, ours);
    XDestroyWindow(client, dock);
    XDestroyWindow(client, menu);
    XDestroyWindow(client, tray);
    XSync(client, False);
}

TEST_F(X11WorkspaceXvfb, AProcessThatIsGoneIsNoApplication) {
    X11Workspace workspace;
    EXPECT_FALSE(workspace.runningApplication(0).has_value());
    EXPECT_FALSE(workspace.runningApplication(-5).has_value());
    // Far above any pid_max: no such process.
    EXPECT_FALSE(workspace.runningApplication(1LL << 40).has_value());
    EXPECT_FALSE(workspace.activate(1LL << 40, true));
}

}  // namespace test_x11_workspace_xvfb

namespace test_x11_workspace_xvfb {

// A compositing manager announces itself by owning the screen's _NET_WM_CM_S<n> selection; while
// nobody owns it, see-through windows are not blended by one.
TEST_F(X11WorkspaceXvfb, ACompositingManagerIsSeenByItsSelection) {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.constData(), &screen);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    EXPECT_FALSE(tamvo::os::compositingManagerRunning(connection, screen));

    const Window owner = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(client, XInternAtom(client, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(client, False);
    EXPECT_TRUE(tamvo::os::compositingManagerRunning(connection, screen));
    EXPECT_FALSE(tamvo::os::compositingManagerRunning(connection, screen + 1)) << "another screen's manager";

    XDestroyWindow(client, owner);
    XSync(client, False);
    EXPECT_FALSE(tamvo::os::compositingManagerRunning(connection, screen)) << "the selection goes with its owner";
    EXPECT_FALSE(tamvo::os::compositingManagerRunning(nullptr, 0));
    xcb_disconnect(connection);
}

}  // namespace test_x11_workspace_xvfb
