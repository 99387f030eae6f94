// Placing a free dialog: the display client, the display maps, and the centring on the parent
// clamped into its display.
#include "panorel_ui_fixture.h"

#include "display_placement.h"
#include "panorel_errors.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace test_panorel_ui_placement {

using panorel_ui_fixture::displayMap;
using panorel_ui_fixture::Framework;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

class Placement : public Framework {
protected:
    QPointF place(QRectF parent, QSizeF window) {
        return tamvo::test::run(
            panorel::calcWindowPositionByParent(panorel::ScreenRetriever::instance(engine), parent, window));
    }
};

TEST(PlacementMaths, CalcPositionCentresInTheArea) {
    EXPECT_EQ(panorel::calcPosition(100, 200, QSizeF(400, 300), 640, 960), QPointF(380, 370));
    EXPECT_EQ(panorel::calcPosition(0, 0, QSizeF(400, 300), 300, 400), QPointF(0, 0));
    EXPECT_EQ(panorel::calcPosition(10, 10, QSizeF(500, 500), 100, 100), QPointF(-190, -190));
}

TEST(PlacementMaths, ClampingKeepsTheWindowInTheArea) {
    const QRectF area(0, 25, 1440, 875);
    struct Case {
        QPointF position;
        QSizeF size;
        QPointF expected;
    };
    const std::vector<Case> cases{
        {{380, 370}, {400, 300}, {380, 370}},
        {{1480, 770}, {400, 300}, {1040, 600}},
        {{-220, 0}, {400, 300}, {0, 25}},
        // Larger than the area: it starts at the area's left and top.
        {{-100, -100}, {2000, 1000}, {0, 25}},
    };
    for (const Case& c : cases) EXPECT_EQ(panorel::clampIntoArea(c.position, c.size, area), c.expected);
}

// The dialog is centred on its parent in window positions and kept inside the visible frame of
// the parent's display; the display under the pointer stands in when the parent's display cannot
// be told.
TEST_F(Placement, DialogsAreCentredOnTheParentAndKeptOnItsDisplay) {
    const EncodableMap first = displayMap(QRectF(0, 25, 1440, 875), QSizeF(1440, 900));
    const EncodableMap right = displayMap(QRectF(1440, 0, 1920, 1080), QSizeF(1920, 1080));
    // A display below the first one: its visible origin measures from the first display's top.
    const EncodableMap below = displayMap(QRectF(0, 900, 1440, 1000), QSizeF(1440, 1000));
    EncodableMap bare{{"id", "9"}, {"size", EncodableMap{{"width", 1440}, {"height", 900}}}};
    struct Case {
        const char* name;
        std::vector<EncodableMap> displays;
        QPointF pointer;
        QRectF parent;
        QPointF expected;
    };
    const std::vector<Case> cases{
        {"centred on the parent", {first}, {300, 300}, {100, 200, 960, 640}, {380, 370}},
        {"clamped at the right and bottom", {first}, {300, 300}, {1200, 600, 960, 640}, {1040, 600}},
        {"clamped at the left and top", {first}, {300, 300}, {-500, -200, 960, 640}, {0, 25}},
        {"parent on the second display", {first, right}, {300, 300}, {1500, 100, 960, 640}, {1780, 270}},
        {"clamped on the second display", {first, right}, {300, 300}, {3000, 900, 960, 640}, {2960, 780}},
        {"stacked displays, pointer above", {first, below}, {300, 300}, {100, 700, 960, 640}, {380, 600}},
        {"stacked displays, pointer below", {first, below}, {300, 1200}, {100, 700, 960, 640}, {380, 700}},
        {"parent off every display", {first, right}, {2000, 500}, {5000, 100, 960, 640}, {2960, 270}},
        {"display without a visible frame", {bare}, {300, 300}, {1200, 600, 960, 640}, {1040, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        displays = c.displays;
        cursor = c.pointer;
        EXPECT_EQ(place(c.parent, QSizeF(400, 300)), c.expected);
    }
}

TEST_F(Placement, EveryRequestCarriesTheDevicePixelRatio) {
    place(QRectF(0, 0, 100, 100), QSizeF(10, 10));
    const std::vector<EncodableValue> sent = screensEnd.argumentsOf("getAllDisplays");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), EncodableValue(EncodableMap{{"devicePixelRatio", engine.devicePixelRatio(mainView)}}));
}

TEST_F(Placement, MissingAnswersFailWithTheirMessages) {
    panorel::ScreenRetriever& retriever = panorel::ScreenRetriever::instance(engine);
    struct Case {
        const char* method;
        EncodableValue answer;
        QString message;
    };
    const std::vector<Case> cases{
        {"getAllDisplays", EncodableMap{{"displays", uiengine::EncodableList{}}}, "Unable to get all displays."},
        {"getAllDisplays", EncodableMap{}, "Unable to get all displays."},
        {"getAllDisplays", EncodableValue(), "Unable to get all displays."},
        {"getPrimaryDisplay", EncodableValue(), "Unable to get primary display."},
        {"getCursorScreenPoint", EncodableValue(), "Unable to get cursor screen point."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        screensEnd.answerMethod(c.method, c.answer);
        try {
            if (QString(c.method) == "getAllDisplays") tamvo::test::run(retriever.getAllDisplays());
            else if (QString(c.method) == "getPrimaryDisplay") tamvo::test::run(retriever.getPrimaryDisplay());
            else tamvo::test::run(retriever.getCursorScreenPoint());
            ADD_FAILURE() << "no exception";
        } catch (const panorel::PanorelException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(DisplayMaps, KeysOfTheWrongKindAreTypeErrors) {
    const EncodableMap size{{"width", 1440}, {"height", 900.0}};
    struct Case {
        const char* name;
        EncodableMap map;
        bool valid;
    };
    const std::vector<Case> cases{
        {"integers and reals", {{"id", "1"}, {"size", size}}, true},
        {"all keys", {{"id", "1"}, {"name", "DP-1"}, {"size", size}, {"scaleFactor", 2},
                      {"visiblePosition", EncodableMap{{"dx", 0}, {"dy", 25}}}, {"visibleSize", size}}, true},
        {"no id", {{"size", size}}, false},
        {"numeric id", {{"id", 1}, {"size", size}}, false},
        {"no size", {{"id", "1"}}, false},
        {"size of texts", {{"id", "1"}, {"size", EncodableMap{{"width", "1440"}, {"height", 900}}}}, false},
        {"numeric name", {{"id", "1"}, {"size", size}, {"name", 3}}, false},
        {"textual scale", {{"id", "1"}, {"size", size}, {"scaleFactor", "2"}}, false},
        {"origin not a map", {{"id", "1"}, {"size", size}, {"visiblePosition", 25}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const panorel::Display display = panorel::Display::fromJson(c.map);
            EXPECT_TRUE(c.valid);
            EXPECT_EQ(display.size, QSizeF(1440, 900));
        } catch (const panorel::TypeError&) {
            EXPECT_FALSE(c.valid);
        }
    }
    const panorel::Display bare = panorel::Display::fromJson(EncodableMap{{"id", "1"}, {"size", size}});
    EXPECT_EQ(bare.visibleOrigin(), QPointF(0, 0));
    EXPECT_EQ(bare.pointerArea(), QRectF(0, 0, 1440, 900));
}

TEST_F(Placement, APlacementFailureFailsTheDialogAndALaterOneProceeds) {
    start();
    displays.clear();
    const auto failed = openDialog();
    settle();
    ASSERT_TRUE(failed->done);
    EXPECT_EQ(failed->error, "Failed to create dialog window, tokenId: 0. Error: Unable to get all displays., stack: "
                             "ViewsManager.createDialog");
    EXPECT_TRUE(argumentsOf("createModalDialog").empty());
    displays = {displayMap(QRectF(0, 25, 1440, 875), QSizeF(1440, 900))};
    const auto next = openDialog();
    settle();
    EXPECT_TRUE(next->error.isEmpty()) << next->error.toStdString();
    EXPECT_EQ(argumentsOf("createModalDialog").size(), 1u);
}

}  // namespace test_panorel_ui_placement
