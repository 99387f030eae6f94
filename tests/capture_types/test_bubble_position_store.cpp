#include "capture/bubble_position_store.h"

#include "os/fake/fake_screens.h"
#include "os/fake/fake_user_defaults.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamvo {
namespace test_bubble_position_store {

using os::Screen;

// A laptop screen whose visible frame leaves a 25-point menu bar at the top.
const Screen kLaptop{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)};
// A second screen to the right, and one above the first.
const Screen kRight{QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1050)};
const Screen kAbove{QRectF(0, 900, 1280, 720), QRectF(0, 900, 1280, 700)};
// The laptop's frame again, with a taller dock.
const Screen kMirror{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 800)};

std::string show(QPointF p) { return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")"; }

TEST(BubblePositionStoreTest, ClampKeepsPanelsEightPointsInsideTheVisibleFrame) {
    os::FakeScreens screens;
    screens.setScreens({kLaptop});
    struct Case {
        QPointF origin;
        QSizeF size;
        QPointF expected;
    };
    const std::vector<Case> cases{
        {QPointF(-500, -500), QSizeF(300, 200), QPointF(8, 33)},
        {QPointF(5000, 5000), QSizeF(300, 200), QPointF(1132, 692)},
        {QPointF(400, 300), QSizeF(300, 200), QPointF(400, 300)},
        {QPointF(8, 33), QSizeF(300, 200), QPointF(8, 33)},
        {QPointF(1132, 692), QSizeF(300, 200), QPointF(1132, 692)},
        {QPointF(1133, 693), QSizeF(300, 200), QPointF(1132, 692)},
        // Larger than the screen: pinned to the left and bottom margins.
        {QPointF(700, 500), QSizeF(2000, 1000), QPointF(8, 33)},
        {QPointF(-10, 500), QSizeF(1500, 100), QPointF(8, 500)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BubblePositionStore::clamped(screens, c.origin, c.size), c.expected) << show(c.origin);
    }
}

TEST(BubblePositionStoreTest, ClampUsesTheFirstScreenUnderTheOrigin) {
    struct Case {
        const char* label;
        QList<Screen> screens;
        int mainIndex;
        QPointF origin;
        QPointF expected;
    };
    const QSizeF size(300, 200);
    const std::vector<Case> cases{
        // On the right screen: its own visible frame.
        {"right screen", {kLaptop, kRight}, 0, QPointF(3300, 1000), QPointF(3052, 842)},
        {"right screen, left edge", {kLaptop, kRight}, 0, QPointF(1440, 500), QPointF(1448, 500)},
        // The first screen's right edge belongs to the screen on the right.
        {"shared edge", {kLaptop, kRight}, 0, QPointF(1440, 10), QPointF(1448, 10)},
        // Under no screen: the main one, not the first.
        {"off every screen", {kLaptop, kRight}, 1, QPointF(-900, 5000), QPointF(1448, 842)},
        // Under no screen and no main screen: the first.
        {"no main screen", {kRight, kLaptop}, -1, QPointF(-900, -900), QPointF(1448, 8)},
        // The screen above starts where the laptop ends.
        {"screen above", {kLaptop, kAbove}, 0, QPointF(100, 900), QPointF(100, 908)},
        // Mirrored screens: the first in the list wins.
        {"mirrored, laptop first", {kLaptop, kMirror}, 1, QPointF(100, 850), QPointF(100, 692)},
        {"mirrored, mirror first", {kMirror, kLaptop}, 1, QPointF(100, 850), QPointF(100, 592)},
        // No screen at all: 800 by 600 at the origin.
        {"no screens", {}, -1, QPointF(5000, -5000), QPointF(492, 8)},
    };
    for (const Case& c : cases) {
        os::FakeScreens screens;
        screens.setScreens(c.screens, c.mainIndex);
        EXPECT_EQ(BubblePositionStore::clamped(screens, c.origin, size), c.expected) << c.label;
    }
}

TEST(BubblePositionStoreTest, ClampSurvivesNonFiniteOrigins) {
    os::FakeScreens screens;
    screens.setScreens({kLaptop});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QPointF p = BubblePositionStore::clamped(screens, QPointF(nan, nan), QSizeF(300, 200));
    EXPECT_EQ(p, QPointF(8, 33));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(BubblePositionStore::clamped(screens, QPointF(inf, -inf), QSizeF(300, 200)), QPointF(1132, 33));
}

TEST(BubblePositionStoreTest, DefaultOriginsSitOnTheMainScreensVisibleFrame) {
    struct Case {
        const char* label;
        QList<Screen> screens;
        int mainIndex;
        QPointF dictate;
        QPointF reply;
    };
    const QSizeF size(600, 360);
    const std::vector<Case> cases{
        {"laptop", {kLaptop}, 0, QPointF(420, 47), QPointF(820, 520)},
        {"main on the right", {kLaptop, kRight}, 1, QPointF(2100, 22), QPointF(2740, 670)},
        {"no main screen", {kRight, kLaptop}, -1, QPointF(2100, 22), QPointF(2740, 670)},
        {"no screens", {}, -1, QPointF(100, 22), QPointF(180, 220)},
    };
    for (const Case& c : cases) {
        os::FakeScreens screens;
        screens.setScreens(c.screens, c.mainIndex);
        EXPECT_EQ(BubblePositionStore::defaultDictateOrigin(screens, size), c.dictate) << c.label;
        EXPECT_EQ(BubblePositionStore::defaultReplyOrigin(screens, size), c.reply) << c.label;
    }
    // The dictate origin ignores the height.
    os::FakeScreens screens;
    screens.setScreens({kLaptop});
    EXPECT_EQ(BubblePositionStore::defaultDictateOrigin(screens, QSizeF(600, 5000)), QPointF(420, 47));
}

TEST(BubblePositionStoreTest, AnchorsNeedBothKeys) {
    struct Case {
        const char* label;
        std::optional<os::StoredValue> x;
        std::optional<os::StoredValue> y;
        std::optional<QPointF> expected;
    };
    const std::vector<Case> cases{
        {"both", os::StoredValue(1200.5), os::StoredValue(860.25), QPointF(1200.5, 860.25)},
        {"integers", os::StoredValue(1200), os::StoredValue(-40), QPointF(1200, -40)},
        {"only x", os::StoredValue(1200.5), std::nullopt, std::nullopt},
        {"only y", std::nullopt, os::StoredValue(860.25), std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        // Something else under a key still counts as stored; it reads as 0.
        {"text", os::StoredValue(QStringLiteral("12")), os::StoredValue(3.0), QPointF(0, 3)},
    };
    const struct Keys {
        QString x, y;
        std::optional<QPointF> (*load)(const os::UserDefaults&);
    } keySets[] = {{"tamvo.assistant.dock.rightX", "tamvo.assistant.dock.topY", &BubblePositionStore::loadDockAnchor},
                   {"tamvo.dictate.v3.originX", "tamvo.dictate.v3.originY", &BubblePositionStore::loadDictate}};
    for (const Keys& keys : keySets) {
        for (const Case& c : cases) {
            os::FakeUserDefaults defaults;
            if (c.x) defaults.set(keys.x, *c.x);
            if (c.y) defaults.set(keys.y, *c.y);
            EXPECT_EQ(keys.load(defaults), c.expected) << keys.x.toStdString() << " " << c.label;
        }
    }
}

TEST(BubblePositionStoreTest, SavedPositionsAreFloatingPointAndReadBack) {
    os::FakeUserDefaults defaults;
    BubblePositionStore::saveDockAnchor(defaults, QPointF(1200, 860.5));
    BubblePositionStore::saveDictate(defaults, QPointF(-20.25, 47));
    EXPECT_EQ(defaults.value("tamvo.assistant.dock.rightX"), os::StoredValue(1200.0));
    EXPECT_EQ(defaults.value("tamvo.assistant.dock.topY"), os::StoredValue(860.5));
    EXPECT_EQ(defaults.value("tamvo.dictate.v3.originX"), os::StoredValue(-20.25));
    EXPECT_EQ(defaults.value("tamvo.dictate.v3.originY"), os::StoredValue(47.0));
    EXPECT_EQ(BubblePositionStore::loadDockAnchor(defaults), QPointF(1200, 860.5));
    EXPECT_EQ(BubblePositionStore::loadDictate(defaults), QPointF(-20.25, 47));
}

}  // namespace test_bubble_position_store
}  // namespace tamvo
