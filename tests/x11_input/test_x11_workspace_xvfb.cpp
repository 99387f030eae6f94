// The workspace of an X11 session: another application's window in front is the front
// application, found again by its process, and can be activated.
#include "xvfb_fixture.h"

#include "os/linux/x11_keyboard/x11_workspace.h"

#include <QCoreApplication>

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
