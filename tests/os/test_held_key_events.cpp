// The key events the accessibility bridge still holds: every key event the X server delivered
// is held until a key event reaches a window, and the last one coming back is announced once.
#include "os/linux/held_key_events.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace test_held_key_events {

using tamvo::os::HeldKeyEvents;

// What the X server delivers, as the toolkit's xcb plug-in hands it to native event filters.
void deliver(HeldKeyEvents& held, uint8_t type, bool sent = false) {
    xcb_generic_event_t event{};
    event.response_type = uint8_t(type | (sent ? 0x80 : 0));
    held.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), &event, nullptr);
}

// A key event reaching `receiver` through the application, as the toolkit (or the bridge, when
// it gives an event back) sends it.
void reach(QObject& receiver, QEvent::Type type) {
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&receiver, &event);
}

TEST(HeldKeyEvents, KeyEventsFromTheServerAreHeldUntilAsManyHaveReachedAWindow) {
    HeldKeyEvents held;
    QWindow window;
    QSignalSpy allBack(&held, &HeldKeyEvents::allBack);
    EXPECT_FALSE(held.anyHeld());

    deliver(held, XCB_KEY_PRESS);
    deliver(held, XCB_KEY_RELEASE, true);
    // Other events from the server hold nothing.
    deliver(held, XCB_MOTION_NOTIFY);
    deliver(held, XCB_CONFIGURE_NOTIFY);
    held.nativeEventFilter(QByteArrayLiteral("windows_generic_MSG"), nullptr, nullptr);
    EXPECT_TRUE(held.anyHeld());

    reach(window, QEvent::KeyPress);
    EXPECT_TRUE(held.anyHeld());
    EXPECT_EQ(allBack.count(), 0);
    reach(window, QEvent::KeyRelease);
    EXPECT_FALSE(held.anyHeld());
    EXPECT_EQ(allBack.count(), 1);
}

TEST(HeldKeyEvents, OnlyKeyEventsToWindowsCountAndNoneMadeWithoutTheServerHidesAHeldOne) {
    HeldKeyEvents held;
    QWindow window;
    QObject widgetLike;
    QSignalSpy allBack(&held, &HeldKeyEvents::allBack);

    // Key events made here (a test's, a posted one) with nothing delivered hold nothing back and
    // are not counted ahead.
    reach(window, QEvent::KeyPress);
    reach(window, QEvent::KeyRelease);
    EXPECT_FALSE(held.anyHeld());
    deliver(held, XCB_KEY_PRESS);
    EXPECT_TRUE(held.anyHeld());

    // The window hands its event on to a widget: that second delivery is not another event.
    reach(widgetLike, QEvent::KeyPress);
    // Nor is any other event to the window.
    QEvent other(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &other);
    EXPECT_TRUE(held.anyHeld());
    EXPECT_EQ(allBack.count(), 0);

    reach(window, QEvent::KeyPress);
    EXPECT_FALSE(held.anyHeld());
    EXPECT_EQ(allBack.count(), 1);
}

}  // namespace test_held_key_events
