// The workspace of an X11 session: another application's window in front is the front
// application, found again by its process, and can be activated.
#include "xvfb_fixture.h"

#include "os/linux/window_compositing.h"
#include "os/linux/x11_keyboard/x11_workspace.h"

#include <QCoreApplication>

#include <X11/Xlib.h>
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
