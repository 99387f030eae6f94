#include "os/fake/fake_screens.h"
#include "os/linux/qt_screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_screens {

TEST(ScreensTest, FlippingTurnsTopLeftRectanglesIntoBottomLeftOnes) {
    struct Case {
        QRectF topLeft;
        double height;
        QRectF bottomLeft;
    };
    const std::vector<Case> cases{
        // The first screen itself, and its work area below a 25-pixel top panel.
        {QRectF(0, 0, 1440, 900), 900, QRectF(0, 0, 1440, 900)},
        {QRectF(0, 25, 1440, 875), 900, QRectF(0, 0, 1440, 875)},
        // A screen to the right, taller than the first: it reaches below the origin.
        {QRectF(1440, 0, 1920, 1080), 900, QRectF(1440, -180, 1920, 1080)},
        // A screen above the first.
        {QRectF(0, -720, 1280, 720), 900, QRectF(0, 900, 1280, 720)},
        // A window near the bottom of the first screen.
        {QRectF(100, 800, 300, 80), 900, QRectF(100, 20, 300, 80)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os::flippedRect(c.topLeft, c.height), c.bottomLeft);
        EXPECT_EQ(os::flippedRect(c.bottomLeft, c.height), c.topLeft);
    }
    EXPECT_EQ(os::flippedPoint(QPointF(10, 0), 900), QPointF(10, 900));
    EXPECT_EQ(os::flippedPoint(QPointF(10, 900), 900), QPointF(10, 0));
    EXPECT_EQ(os::flippedPoint(QPointF(-5, 1000), 900), QPointF(-5, -100));
}

TEST(ScreensTest, QtScreensReportThePrimaryScreenFlipped) {
    const os::QtScreens screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    const QList<os::Screen> all = screens.screens();
    ASSERT_EQ(all.size(), QGuiApplication::screens().size());
    const QRect geometry = primary->geometry();
    const QRect available = primary->availableGeometry();
    const double height = geometry.y() + geometry.height();
    EXPECT_EQ(os::QtScreens::flipHeight(), height);
    const os::Screen expected{os::flippedRect(QRectF(geometry), height), os::flippedRect(QRectF(available), height),
                              all.front().name, all.front().displayId};
    EXPECT_EQ(all.front(), expected);
    EXPECT_EQ(screens.mainScreen(), expected);
    // The first screen's bottom-left corner is the origin.
    EXPECT_EQ(all.front().frame.y(), 0.0);
}

TEST(ScreensTest, FakeScreensScriptTheMainScreen) {
    os::FakeScreens screens;
    QSignalSpy changed(&screens, &os::Screens::screensChanged);
    EXPECT_EQ(screens.mainScreen(), std::nullopt);
    const os::Screen a{QRectF(0, 0, 100, 100), QRectF(0, 10, 100, 90)};
    const os::Screen b{QRectF(100, 0, 50, 50), QRectF(100, 0, 50, 50)};
    screens.setScreens({a, b}, 1);
    EXPECT_EQ(screens.mainScreen(), b);
    screens.setScreens({a, b}, -1);
    EXPECT_EQ(screens.mainScreen(), std::nullopt);
    screens.setScreens({a}, 3);
    EXPECT_EQ(screens.mainScreen(), std::nullopt);
    EXPECT_EQ(changed.count(), 3);
    screens.setMouseLocation(QPointF(4, 5));
    EXPECT_EQ(screens.mouseLocation(), QPointF(4, 5));
}

}  // namespace test_screens
}  // namespace tamvo
