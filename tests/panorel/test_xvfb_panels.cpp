// The window host's windows under a real window manager (openbox on a private Xvfb server): a
// capture panel shown while another application has the keyboard leaves it there; the assistant
// panel takes the keyboard only when made key; frames set on a decorated window are where the
// window manager puts the window, decoration included. The windows live in a probe process on
// the xcb platform (this process runs offscreen); the checks read the X server directly.
#include "xvfb_wm_fixture.h"

#include "os/linux/x11_keyboard/x11_windows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRectF>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

// Xlib last: its macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace test_xvfb_panels {

class PanelsXvfb : public tamvo::test::WindowManagerXvfb {
protected:
    PanelsXvfb() : WindowManagerXvfb(QStringLiteral(TAMVO_PANOREL_PROBE)) {}
};

TEST_F(PanelsXvfb, ACapturePanelLeavesTheKeyboardWithTheApplicationInFront) {
    ASSERT_TRUE(startWindow(QStringLiteral("panels-front"))) << "the other application's window did not start";
    const std::optional<tamvo::os::x11::X11Client> front = tamvo::os::x11::focusedClient(client);
    ASSERT_TRUE(front.has_value());
    ASSERT_NE(front->pid, QCoreApplication::applicationPid());
    const Window focus = inputFocus();

    const QString shown = ask(QStringLiteral("panel 150 40 320 120"), QStringLiteral("panel"));
    const Window panel = idIn(shown);
    ASSERT_NE(panel, 0u) << "the panel did not come up: " << shown.toStdString();
    ASSERT_TRUE(isViewable(panel));
    // The window manager would hand the keyboard over right after mapping, if at all.
    settle(500);

    // It does not ask for the keyboard.
    XWMHints* hints = XGetWMHints(client, panel);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);

    EXPECT_EQ(inputFocus(), focus);
    const std::optional<tamvo::os::x11::X11Client> after = tamvo::os::x11::focusedClient(client);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->window, front->window);
    EXPECT_EQ(after->pid, front->pid);

    // Per-window calls that make Qt build the window anew show it again, still without the keyboard.
    const Window again = idIn(ask(QStringLiteral("reflag"), QStringLiteral("panel")));
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(isViewable(again));
    settle(500);
    EXPECT_EQ(inputFocus(), focus);
    EXPECT_EQ(focusedWindow(), front->window);

    // Typing still reaches the application in front.
    tap(XKeysymToKeycode(client, XK_a));
    EXPECT_FALSE(waitForWindowLine(QStringLiteral("text a"), kBound).isEmpty());
}

TEST_F(PanelsXvfb, TheAssistantPanelTakesTheKeyboardOnlyWhenMadeKey) {
    ASSERT_TRUE(startWindow(QStringLiteral("assistant-front"))) << "the other application's window did not start";
    const Window focus = inputFocus();

    const Window panel = idIn(ask(QStringLiteral("assistant 100 100 300 200"), QStringLiteral("assistant")));
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(isViewable(panel));
    settle(500);
    EXPECT_EQ(inputFocus(), focus);

    const QString key = ask(QStringLiteral("key"), QStringLiteral("key"));
    EXPECT_EQ(idIn(key), panel) << key.toStdString();
    EXPECT_TRUE(waitFor([&] { return focusedWindow() == panel; }, kBound)) << "focused: " << focusedWindow();
}

TEST_F(PanelsXvfb, FramesOfADecoratedWindowAreWhereTheWindowManagerPutsThem) {
    struct Step {
        QString command;
        QRectF frame;
    };
    const std::vector<Step> steps{
        // Placed before it is first shown, when the decoration's size is not known yet.
        {QStringLiteral("window 60 80 360 240"), QRectF(60, 80, 360, 240)},
        // Moved and resized at once.
        {QStringLiteral("frame 200 150 300 200"), QRectF(200, 150, 300, 200)},
        // Resized in place.
        {QStringLiteral("frame 200 150 420 260"), QRectF(200, 150, 420, 260)},
        // Moved only.
        {QStringLiteral("origin 30 20"), QRectF(30, 20, 420, 260)},
    };
    Window window = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command.toStdString());
        const QString reply = ask(step.command, QStringLiteral("frame"));
        ASSERT_FALSE(reply.isEmpty()) << "no answer";
        window = idIn(reply);
        ASSERT_NE(window, 0u);
        EXPECT_TRUE(near(frameIn(reply), step.frame)) << "the window reads " << reply.toStdString();
        // What the X server says, decoration included.
        const std::optional<QRectF> real = serverFrame(window);
        ASSERT_TRUE(real.has_value());
        EXPECT_TRUE(near(*real, step.frame)) << "the server has " << text(*real);
    }
    // The window manager did decorate it: the frame is more than the client area.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(client, window, &attributes));
    EXPECT_LT(attributes.height, 260);
}

}  // namespace test_xvfb_panels
