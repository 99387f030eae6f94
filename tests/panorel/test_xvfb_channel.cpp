// The window host through its channel, on real windows under a window manager (openbox on a
// private Xvfb server): a window and a dialog made by channel calls, moved and resized by channel
// calls, read back where they were put; the window manager's close button runs the close
// handshake before the window goes. The host and its windows live in a probe process on the xcb
// platform; the checks read the X server directly.
#include "xvfb_wm_fixture.h"

#include <QRectF>
#include <QRegularExpression>

#include <cmath>
#include <QRegularExpression>

#include <gtest/gtest.h>

// Xlib last: its macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test_xvfb_channel {

class ChannelXvfb : public tamvo::test::WindowManagerXvfb {
protected:
    ChannelXvfb() : WindowManagerXvfb(QStringLiteral(TAMVO_PANOREL_CHANNEL_PROBE)) {}

    QString call(const QString& arguments) { return ask(QStringLiteral("call ") + arguments, QStringLiteral("reply")); }

    // Waits for the view's window to map; if it never does, says where the window is and whether
    // the view has moved to another window meanwhile.
    ::testing::AssertionResult mapsInTime(qint64 view, unsigned long window) {
        if (waitFor([&] { return isViewable(window); }, kBound)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << mapStateText(window) << "; the view's window now " << xid(view) << ", was " << window;
    }

    // The value of `key` in a printed reply map.
    static double valueIn(const QString& reply, const QString& key) {
        const QRegularExpression pattern(QStringLiteral("\\b%1=(-?[0-9.]+)").arg(key));
        const QRegularExpressionMatch match = pattern.match(reply);
        return match.hasMatch() ? match.captured(1).toDouble() : qQNaN();
    }

    // getBounds of `view` as a rectangle of its top-left corner and size.
    QRectF bounds(qint64 view) {
        const QString reply = call(QStringLiteral("getBounds viewId=%1").arg(view));
        return QRectF(valueIn(reply, "x"), valueIn(reply, "y"), valueIn(reply, "width"), valueIn(reply, "height"));
    }

    // The X window of `view`.
    unsigned long xid(qint64 view) { return idIn(ask(QStringLiteral("xid %1").arg(view), QStringLiteral("xid"))); }

    // The view id of the next "viewCreated".
    qint64 created() { return probeLine(QStringLiteral("event viewCreated"), kBound).section(u' ', 2).toLongLong(); }

    // The window's frame as the server has it, as a top-left corner (single screen: y down from
    // the top) and size.
    std::optional<QRectF> serverBounds(unsigned long window) {
        const std::optional<QRectF> frame = serverFrame(window);
        if (!frame) return std::nullopt;
        return QRectF(frame->x(), flip - frame->y() - frame->height(), frame->width(), frame->height());
    }

    // The names in an atom-list property of `window` (_NET_WM_WINDOW_TYPE, _NET_WM_STATE), in order.
    QStringList atomNames(unsigned long window, const char* property) {
        QStringList names;
        for (const unsigned long atom : property32(window, property, "ATOM", 256)) {
            char* name = XGetAtomName(client, atom);
            if (name) names << QString::fromLatin1(name);
            XFree(name);
        }
        return names;
    }

    // The first window type the window manager reads of `window`.
    QString windowType(unsigned long window) {
        const QStringList types = atomNames(window, "_NET_WM_WINDOW_TYPE");
        return types.isEmpty() ? QString() : types.first();
    }

    // The desktop `window` is on, as _NET_WM_DESKTOP says; -1 without one.
    long desktopOf(unsigned long window) {
        const std::vector<unsigned long> desktop = property32(window, "_NET_WM_DESKTOP", "CARDINAL", 1);
        return desktop.size() == 1 ? long(desktop.front() & 0xFFFFFFFFul) : -1;
    }

    // What the window manager's close button sends.
    void pressCloseButton(unsigned long window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(client, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(client, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(client, window, False, NoEventMask, &event);
        XFlush(client);
    }
};

TEST_F(ChannelXvfb, WindowsMadeThroughTheChannelAreWhereTheCallsPutThem) {
    const qint64 main = readyLine().section(u' ', 1).toLongLong();
    ASSERT_GT(main, 0);

    EXPECT_EQ(call("createWindow token=5 width=320 height=200 title=Notes position.x=60 position.y=50"),
              QStringLiteral("reply ok null"));
    const qint64 window = created();
    ASSERT_GT(window, main);
    const unsigned long windowXid = xid(window);
    ASSERT_NE(windowXid, 0u);
    ASSERT_TRUE(mapsInTime(window, windowXid));
    // The frame's corner is where it was asked for, under the window manager's decoration.
    ASSERT_TRUE(waitFor(
        [&] {
            const QRectF now = bounds(window);
            return std::abs(now.x() - 60) <= 1 && std::abs(now.y() - 50) <= 1;
        },
        kBound))
        << text(bounds(window));
    const QRectF first = bounds(window);
    EXPECT_GT(first.height(), 200) << "the title bar is part of the frame";

    EXPECT_EQ(call(QStringLiteral("setPosition viewId=%1 x=150 y=90").arg(window)), QStringLiteral("reply ok null"));
    EXPECT_EQ(call(QStringLiteral("setSize viewId=%1 width=400 height=260").arg(window)), QStringLiteral("reply ok null"));
    // A new size keeps the bottom edge: the top moves by the change in height.
    const QRectF expected(150, 90 + first.height() - 260, 400, 260);
    EXPECT_TRUE(waitFor([&] { return near(bounds(window), expected); }, kBound)) << text(bounds(window));
    // The window manager carries it out a moment later.
    EXPECT_TRUE(waitFor(
        [&] {
            const std::optional<QRectF> server = serverBounds(windowXid);
            return server && near(*server, expected);
        },
        kBound))
        << "the server has " << text(serverBounds(windowXid).value_or(QRectF()));

    // A modal dialog is a sheet of its parent: a transient window of it, shown at once.
    EXPECT_EQ(call(QStringLiteral("createModalDialog parentId=%1 modal=true width=240 height=160 title=Confirm").arg(main)),
              QStringLiteral("reply ok null"));
    const qint64 dialog = created();
    const unsigned long dialogXid = xid(dialog);
    ASSERT_NE(dialogXid, 0u);
    ASSERT_TRUE(waitFor([&] { return isViewable(dialogXid); }, kBound));
    Window parent = 0;
    ASSERT_TRUE(XGetTransientForHint(client, dialogXid, &parent));
    EXPECT_EQ(parent, xid(main));
    EXPECT_EQ(call(QStringLiteral("setSize viewId=%1 width=300 height=180").arg(dialog)), QStringLiteral("reply ok null"));
    EXPECT_TRUE(waitFor([&] { return bounds(dialog).size() == QSizeF(300, 180); }, kBound)) << text(bounds(dialog));
    // Ending the dialog needs no handshake.
    EXPECT_EQ(call(QStringLiteral("destroyWindow viewId=%1").arg(dialog)), QStringLiteral("reply ok null"));
    EXPECT_TRUE(waitFor([&] { return !isViewable(dialogXid); }, kBound));
    EXPECT_EQ(call(QStringLiteral("checkExistViewId viewId=%1").arg(dialog)), QStringLiteral("reply ok false"));
}

// The window manager carries out a move a moment after it is asked, and a report of where the
// window was can come in between (an earlier configure notification, or one whose position Qt
// reads from the server before the manager has moved the frame): a size asked after that report
// keeps the new position.
TEST_F(ChannelXvfb, AReportOfAnEarlierPlaceBeforeAMoveIsCarriedOutDoesNotUndoTheMove) {
    ASSERT_EQ(call("createWindow token=6 width=320 height=200 title=Notes position.x=60 position.y=50"),
              QStringLiteral("reply ok null"));
    const qint64 window = created();
    const unsigned long windowXid = xid(window);
    ASSERT_NE(windowXid, 0u);
    ASSERT_TRUE(mapsInTime(window, windowXid));
    ASSERT_TRUE(waitFor(
        [&] {
            const QRectF now = bounds(window);
            const std::optional<QRectF> server = serverBounds(windowXid);
            return std::abs(now.x() - 60) <= 1 && std::abs(now.y() - 50) <= 1 && server && near(*server, now);
        },
        kBound))
        << text(bounds(window)) << " on the server " << text(serverBounds(windowXid).value_or(QRectF()));
    const QRectF first = bounds(window);
    // A place the window had earlier (before the window manager framed it, say), as a
    // configure notification tells it; Qt takes a report of the place it last heard of as no news.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(client, windowXid, &attributes));
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(client, windowXid, DefaultRootWindow(client), 0, 0, &rootX, &rootY, &child);
    const QString moved = QStringLiteral("event moved %1").arg(window);
    while (!probeLine(moved, 0).isEmpty()) {
    }

    pauseWindowManager(true);
    EXPECT_EQ(call(QStringLiteral("setPosition viewId=%1 x=150 y=90").arg(window)), QStringLiteral("reply ok null"));
    // The widget's own move for the request, before the reply.
    while (!probeLine(moved, 0).isEmpty()) {
    }
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = windowXid;
    event.xconfigure.window = windowXid;
    event.xconfigure.x = rootX - 30;
    event.xconfigure.y = rootY - 20;
    event.xconfigure.width = attributes.width;
    event.xconfigure.height = attributes.height;
    event.xconfigure.above = None;
    XSendEvent(client, windowXid, False, StructureNotifyMask, &event);
    XFlush(client);
    EXPECT_FALSE(probeLine(moved, kBound).isEmpty()) << "the report of the earlier place did not reach the window";
    EXPECT_EQ(call(QStringLiteral("setSize viewId=%1 width=400 height=260").arg(window)), QStringLiteral("reply ok null"));
    pauseWindowManager(false);

    const QRectF expected(150, 90 + first.height() - 260, 400, 260);
    EXPECT_TRUE(waitFor(
        [&] {
            const std::optional<QRectF> server = serverBounds(windowXid);
            return server && near(*server, expected) && near(bounds(window), expected);
        },
        kBound))
        << "the server has " << text(serverBounds(windowXid).value_or(QRectF())) << ", the window "
        << text(bounds(window));
}

TEST_F(ChannelXvfb, TheCloseButtonRunsTheHandshakeBeforeTheWindowGoes) {
    ASSERT_EQ(call("createWindow width=300 height=200"), QStringLiteral("reply ok null"));
    const qint64 window = created();
    const unsigned long windowXid = xid(window);
    ASSERT_TRUE(mapsInTime(window, windowXid));
    const QString view = QString::number(window);

    pressCloseButton(windowXid);
    EXPECT_FALSE(probeLine(QStringLiteral("event preconfirm-close ") + view, kBound).isEmpty());
    settle(200);
    EXPECT_TRUE(isViewable(windowXid));

    // The UI layer closed what hung below the view and asks again.
    call(QStringLiteral("preConfirmClose viewId=%1 preConfirmClose=true").arg(window));
    call(QStringLiteral("closeWindow viewId=%1").arg(window));
    EXPECT_FALSE(probeLine(QStringLiteral("event confirm-close ") + view, kBound).isEmpty());
    EXPECT_TRUE(isViewable(windowXid));

    // It disposed of the view and confirms: now the window goes, and its view id with it.
    call(QStringLiteral("confirmClose viewId=%1").arg(window));
    call(QStringLiteral("closeWindow viewId=%1").arg(window));
    EXPECT_TRUE(waitFor([&] { return !isViewable(windowXid); }, kBound));
    EXPECT_EQ(call(QStringLiteral("checkExistViewId viewId=%1").arg(window)), QStringLiteral("reply ok false"));
}

TEST_F(ChannelXvfb, WindowTypesAndPlacementHintsReachTheWindowManager) {
    const qint64 main = readyLine().section(u' ', 1).toLongLong();
    ASSERT_GT(main, 0);
    const unsigned long mainXid = xid(main);
    ASSERT_TRUE(mapsInTime(main, mainXid));
    EXPECT_EQ(windowType(mainXid), QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL"));

    ASSERT_EQ(call("createWindow width=300 height=200 title=Notes"), QStringLiteral("reply ok null"));
    const qint64 window = created();
    const unsigned long windowXid = xid(window);
    ASSERT_TRUE(mapsInTime(window, windowXid));
    EXPECT_EQ(windowType(windowXid), QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL"));
    // A plain window is listed like any other and stays on its workspace.
    EXPECT_FALSE(atomNames(windowXid, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_NE(desktopOf(windowXid), 0xFFFFFFFFl);

    ASSERT_EQ(call(QStringLiteral("createModalDialog parentId=%1 modal=true width=240 height=160 title=Confirm").arg(main)),
              QStringLiteral("reply ok null"));
    const qint64 dialog = created();
    const unsigned long dialogXid = xid(dialog);
    ASSERT_TRUE(waitFor([&] { return isViewable(dialogXid); }, kBound));
    EXPECT_EQ(windowType(dialogXid), QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
    call(QStringLiteral("destroyWindow viewId=%1").arg(dialog));

    // A free dialog asked to float, on every workspace and out of the window cycle, as the panels
    // are: a utility window, sticky, on every desktop, out of the task bar and the pager. The
    // hints are written before it is first shown, so the window manager has them when it maps it.
    ASSERT_EQ(call(QStringLiteral("createModalDialog parentId=%1 modal=false width=200 height=80 title=Bar").arg(main)),
              QStringLiteral("reply ok null"));
    const qint64 panel = created();
    const QString view = QString::number(panel);
    EXPECT_EQ(call(QStringLiteral("setAlwaysOnTop viewId=%1 isAlwaysOnTop=true").arg(view)), QStringLiteral("reply ok null"));
    EXPECT_EQ(call(QStringLiteral("setVisibleOnAllWorkspaces viewId=%1 visible=true").arg(view)),
              QStringLiteral("reply ok null"));
    EXPECT_EQ(call(QStringLiteral("hideFromCollection viewId=%1 isHideFromCollection=true").arg(view)),
              QStringLiteral("reply ok null"));
    const unsigned long panelXid = xid(panel);
    ASSERT_NE(panelXid, 0u);
    EXPECT_EQ(call(QStringLiteral("show viewId=%1").arg(view)), QStringLiteral("reply ok null"));
    ASSERT_TRUE(waitFor([&] { return isViewable(panelXid); }, kBound));
    EXPECT_EQ(windowType(panelXid), QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
    // A manager that keeps no sticky state (openbox among them) shows the window on every
    // desktop all the same, and says so with the desktop it gives it.
    const bool stickyKept = atomNames(DefaultRootWindow(client), "_NET_SUPPORTED").contains(QStringLiteral("_NET_WM_STATE_STICKY"));
    EXPECT_TRUE(waitFor(
        [&] {
            const QStringList state = atomNames(panelXid, "_NET_WM_STATE");
            return (!stickyKept || state.contains(QStringLiteral("_NET_WM_STATE_STICKY"))) &&
                   state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
                   state.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER")) &&
                   state.contains(QStringLiteral("_NET_WM_STATE_ABOVE")) && desktopOf(panelXid) == 0xFFFFFFFFl;
        },
        kBound))
        << qPrintable(atomNames(panelXid, "_NET_WM_STATE").join(u' ')) << " on desktop " << desktopOf(panelXid);
    // The meaning of what is not a panel stays: the main window is still a normal one.
    EXPECT_EQ(windowType(mainXid), QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL"));

    // Back on one workspace and into the cycle, while it shows: the manager hears it at once.
    call(QStringLiteral("setVisibleOnAllWorkspaces viewId=%1 visible=false").arg(view));
    call(QStringLiteral("hideFromCollection viewId=%1 isHideFromCollection=false").arg(view));
    call(QStringLiteral("setAlwaysOnTop viewId=%1 isAlwaysOnTop=false").arg(view));
    EXPECT_TRUE(waitFor(
        [&] {
            const QStringList state = atomNames(panelXid, "_NET_WM_STATE");
            return !state.contains(QStringLiteral("_NET_WM_STATE_STICKY")) &&
                   !state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) && desktopOf(panelXid) != 0xFFFFFFFFl;
        },
        kBound))
        << qPrintable(atomNames(panelXid, "_NET_WM_STATE").join(u' '));

}

}  // namespace test_xvfb_channel
