#include "screen_retriever.h"

#include "channels_product/channel_fakes.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "os/fake/fake_screens.h"
#include "os/linux/qt_screens.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tamvo {
namespace test_screen_retriever {

using panorel::PnrScreenRetrieverPlugin;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodResponse;

// A laptop panel with a 25-point menu bar on top, and an external screen to its right whose
// top edge is higher (screen coordinates: y up, origin at the laptop's bottom-left corner).
const os::Screen kLaptop{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), QStringLiteral("Built-in Display"), 69733248};
const os::Screen kExternal{QRectF(1440, 0, 1920, 1200), QRectF(1440, 0, 1920, 1200), QStringLiteral("DELL U2412M"), 2};
// A screen stacked on top of the laptop.
const os::Screen kAbove{QRectF(0, 900, 1280, 720), QRectF(0, 900, 1280, 700), QStringLiteral("Above"), 3};

EncodableMap sizeOf(double width, double height) { return EncodableMap{{"width", width}, {"height", height}}; }
EncodableMap pointOf(double dx, double dy) { return EncodableMap{{"dx", dx}, {"dy", dy}}; }

// A screen source that knows a main screen but lists none, which the interface allows.
class MainOnlyScreens final : public os::Screens {
public:
    explicit MainOnlyScreens(std::optional<os::Screen> main) : _main(std::move(main)) {}
    QList<os::Screen> screens() const override { return {}; }
    std::optional<os::Screen> mainScreen() const override { return _main; }
    QPointF mouseLocation() const override { return mouse; }
    QPointF mouse;

private:
    std::optional<os::Screen> _main;
};

// The UI layer's ends of the two channels, with the native ends on the other side of a
// messenger pair.
class RetrieverChannels {
public:
    RetrieverChannels()
        : pair(uiengine::BinaryMessenger::createPair()),
          methods(pair.second.get(), PnrScreenRetrieverPlugin::methodChannelName),
          events(pair.second.get(), PnrScreenRetrieverPlugin::eventChannelName) {}

    uiengine::BinaryMessenger* native() const { return pair.first.get(); }

    MethodResponse call(const QString& method) {
        return methods.call(method, EncodableMap{{"devicePixelRatio", 2.0}});
    }
    EncodableValue successOf(const QString& method) {
        const MethodResponse response = call(method);
        EXPECT_EQ(response.kind, MethodResponse::Kind::Success) << method.toStdString();
        return response.result;
    }

    void listen() {
        uiengine::EventChannel::Subscription subscription;
        subscription.onEvent = [this](const EncodableValue& event) { received.push_back(event); };
        subscription.onError = [this](const uiengine::PlatformException& error) { errors.push_back(error.code); };
        events.listen(std::move(subscription));
        test::settle();
    }
    void cancel() {
        events.cancel();
        test::settle();
    }

    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> pair;
    test::FakeMethodEnd methods;
    uiengine::EventChannel events;
    std::vector<EncodableValue> received;
    QStringList errors;
};

EncodableValue eventOfType(const char* type) { return EncodableMap{{"type", type}}; }

// The screens outlive the channels, which keep the instances that refer to them.
class ScreenRetrieverTest : public ::testing::Test {
protected:
    os::FakeScreens screens;
    RetrieverChannels ui;
};

TEST_F(ScreenRetrieverTest, DisplayMapsCarryExactlyFiveKeysMeasuredFromTheFirstScreensTop) {
    const os::Screen unnumbered{QRectF(-1280, 100, 1280, 800), QRectF(-1280, 100, 1280, 770), QStringLiteral("HDMI-1"), 0};
    screens.setScreens({kLaptop, kAbove, unnumbered, kExternal});
    PnrScreenRetrieverPlugin::registerWith(ui.native(), screens);

    const EncodableMap laptop{
        {"id", "69733248"},
        {"name", "Built-in Display"},
        {"size", sizeOf(1440, 900)},
        // The menu bar's 25 points.
        {"visiblePosition", pointOf(0, 25)},
        {"visibleSize", sizeOf(1440, 875)},
    };
    const EncodableMap above{{"id", "3"},
                             {"name", "Above"},
                             {"size", sizeOf(1280, 720)},
                             {"visiblePosition", pointOf(0, -700)},
                             {"visibleSize", sizeOf(1280, 700)}};
    const EncodableMap unnumberedMap{{"id", "0"},
                                     {"name", "HDMI-1"},
                                     {"size", sizeOf(1280, 800)},
                                     {"visiblePosition", pointOf(-1280, 30)},
                                     {"visibleSize", sizeOf(1280, 770)}};
    // The external screen's top is 300 points above the laptop's.
    const EncodableMap external{{"id", "2"},
                                {"name", "DELL U2412M"},
                                {"size", sizeOf(1920, 1200)},
                                {"visiblePosition", pointOf(1440, -300)},
                                {"visibleSize", sizeOf(1920, 1200)}};

    // Equality compares kinds (1440 is not 1440.0) and key order.
    EXPECT_EQ(ui.successOf("getPrimaryDisplay"), EncodableValue(laptop));
    const EncodableValue all = ui.successOf("getAllDisplays");
    EXPECT_EQ(all, EncodableValue(EncodableMap{{"displays", EncodableList{laptop, above, unnumberedMap, external}}}));

    const EncodableList& displays = all.toMap().getList("displays");
    ASSERT_EQ(displays.size(), 4u);
    for (const EncodableValue& display : displays) {
        QStringList keys;
        for (const auto& [key, value] : display.toMap()) keys << key.toString();
        EXPECT_EQ(keys, QStringList({"id", "name", "size", "visiblePosition", "visibleSize"}));
        EXPECT_FALSE(display.toMap().contains(QStringLiteral("scaleFactor")));
    }
}

TEST(ScreenDisplayMapTest, MeasuresTheVisibleTopFromTheGivenEdge) {
    // 900 high, visible frame from y 0 with height 875: the usable area starts 25 points down.
    const EncodableMap map = PnrScreenRetrieverPlugin::displayMap(kLaptop, 900);
    EXPECT_EQ(map.getMap("visiblePosition"), pointOf(0, 25));
    EXPECT_EQ(PnrScreenRetrieverPlugin::displayMap(kLaptop, 1200).getMap("visiblePosition"), pointOf(0, 325));
    os::Screen numbered = kLaptop;
    numbered.displayId = 4294967295u;
    EXPECT_EQ(PnrScreenRetrieverPlugin::displayMap(numbered, 900).getString("id"), QStringLiteral("4294967295"));
}

TEST_F(ScreenRetrieverTest, CursorPointMeasuresFromTheFirstScreensTop) {
    screens.setScreens({kLaptop, kAbove});
    PnrScreenRetrieverPlugin::registerWith(ui.native(), screens);
    struct Case {
        QPointF mouse;
        EncodableMap expected;
    };
    const std::vector<Case> cases{
        {QPointF(100, 900), pointOf(100, 0)},     // the very top of the first screen
        {QPointF(100, 1000), pointOf(100, -100)}, // on the screen above it
        {QPointF(700.5, 0), pointOf(700.5, 900)}, // its bottom edge
        {QPointF(-20, 450), pointOf(-20, 450)},
    };
    for (const Case& c : cases) {
        screens.setMouseLocation(c.mouse);
        EXPECT_EQ(ui.successOf("getCursorScreenPoint"), EncodableValue(c.expected)) << c.mouse.x() << "," << c.mouse.y();
    }
}

TEST(ScreenRetrieverNoScreensTest, WithoutScreensOnlyThePrimaryDisplayFails) {
    struct Case {
        std::optional<os::Screen> main;
        QPointF mouse;
        EncodableMap cursor;
    };
    const std::vector<Case> cases{
        // The cursor still answers: measured from the main screen's top, else from 0.
        {os::Screen{QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 580)}, QPointF(10, 100), pointOf(10, 500)},
        {std::nullopt, QPointF(10, 100), pointOf(10, -100)},
    };
    for (const Case& c : cases) {
        MainOnlyScreens screens(c.main);
        screens.mouse = c.mouse;
        RetrieverChannels ui;
        PnrScreenRetrieverPlugin::registerWith(ui.native(), screens);

        const MethodResponse primary = ui.call("getPrimaryDisplay");
        ASSERT_EQ(primary.kind, MethodResponse::Kind::Error);
        EXPECT_EQ(primary.errorCode, "NO_SCREEN");
        EXPECT_TRUE(primary.hasErrorMessage);
        EXPECT_EQ(primary.errorMessage, "No primary display found");
        EXPECT_TRUE(primary.errorDetails.isNull());

        EXPECT_EQ(ui.successOf("getAllDisplays"), EncodableValue(EncodableMap{{"displays", EncodableList{}}}));
        EXPECT_EQ(ui.successOf("getCursorScreenPoint"), EncodableValue(c.cursor));
    }
}

TEST_F(ScreenRetrieverTest, OtherMethodsAreNotImplemented) {
    screens.setScreens({kLaptop});
    PnrScreenRetrieverPlugin::registerWith(ui.native(), screens);
    for (const char* method : {"getScreens", "getprimarydisplay", ""}) {
        EXPECT_EQ(ui.call(method).kind, MethodResponse::Kind::NotImplemented) << method;
    }
}

TEST_F(ScreenRetrieverTest, DisplayEventsFollowTheScreenCountWhileListening) {
    screens.setScreens({kLaptop});
    PnrScreenRetrieverPlugin::registerWith(ui.native(), screens);
    ui.listen();
    EXPECT_TRUE(ui.received.empty()) << "listening sends nothing by itself";

    struct Step {
        QList<os::Screen> screens;
        std::vector<EncodableValue> expected;
    };
    os::Screen resized = kExternal;
    resized.frame = QRectF(1440, 0, 2560, 1440);
    const std::vector<Step> steps{
        {{kLaptop, kExternal}, {eventOfType("display-added")}},
        // Same count: a resolution change or a rearrangement sends nothing.
        {{kLaptop, resized}, {}},
        {{kExternal, kLaptop}, {}},
        // One event whatever the difference.
        {{kLaptop, kExternal, kAbove}, {eventOfType("display-added")}},
        {{}, {eventOfType("display-removed")}},
        {{kLaptop, kExternal, kAbove}, {eventOfType("display-added")}},
        {{kLaptop}, {eventOfType("display-removed")}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        ui.received.clear();
        screens.setScreens(steps[i].screens);
        test::settle();
        EXPECT_EQ(ui.received, steps[i].expected) << "step " << i;
    }
    EXPECT_TRUE(ui.errors.isEmpty());
}

TEST_F(ScreenRetrieverTest, ChangesWhileNobodyListensAreCountedButNotSent) {
    screens.setScreens({kLaptop});
    const std::weak_ptr<PnrScreenRetrieverPlugin> plugin = PnrScreenRetrieverPlugin::registerWith(ui.native(), screens);
    ui.listen();
    ui.cancel();
    ASSERT_FALSE(plugin.expired());
    EXPECT_EQ(plugin.lock()->eventSink, nullptr);

    screens.setScreens({kLaptop, kExternal});
    test::settle();
    EXPECT_EQ(plugin.lock()->externalDisplayCount, 2);

    // Listening again compares with the count taken meanwhile, not with the one before.
    ui.listen();
    screens.setScreens({kLaptop, kAbove});
    test::settle();
    EXPECT_TRUE(ui.received.empty());
    screens.setScreens({kLaptop});
    test::settle();
    EXPECT_EQ(ui.received, std::vector<EncodableValue>{eventOfType("display-removed")});
}

TEST_F(ScreenRetrieverTest, EachRegistrationStartsFromTheCountAtThatMoment) {
    screens.setScreens({kLaptop});
    const std::weak_ptr<PnrScreenRetrieverPlugin> first = PnrScreenRetrieverPlugin::registerWith(ui.native(), screens);
    os::FakeScreens later;
    later.setScreens({kLaptop, kExternal, kAbove});
    const std::weak_ptr<PnrScreenRetrieverPlugin> second = PnrScreenRetrieverPlugin::registerWith(ui.native(), later);
    ASSERT_FALSE(second.expired());
    EXPECT_EQ(second.lock()->externalDisplayCount, 3);

    // The first change after the registration compares with 3: two screens is one removed.
    ui.listen();
    later.setScreens({kLaptop, kExternal});
    test::settle();
    EXPECT_EQ(ui.received, std::vector<EncodableValue>{eventOfType("display-removed")});
    EXPECT_TRUE(first.expired());
}

TEST_F(ScreenRetrieverTest, ASecondRegistrationTakesOverBothChannels) {
    os::FakeScreens other;
    screens.setScreens({kLaptop});
    other.setScreens({kExternal});
    const std::weak_ptr<PnrScreenRetrieverPlugin> first = PnrScreenRetrieverPlugin::registerWith(ui.native(), screens);
    const std::shared_ptr<PnrScreenRetrieverPlugin> second = PnrScreenRetrieverPlugin::registerWith(ui.native(), other);
    // Only the channels held the first instance.
    EXPECT_TRUE(first.expired());

    EXPECT_EQ(ui.successOf("getPrimaryDisplay").toMap().getString("name"), "DELL U2412M");
    ui.listen();
    EXPECT_NE(second->eventSink, nullptr);

    // The first instance's screens no longer reach the channel; the second's do.
    screens.setScreens({kLaptop, kAbove});
    test::settle();
    EXPECT_TRUE(ui.received.empty());
    other.setScreens({kExternal, kLaptop});
    test::settle();
    EXPECT_EQ(ui.received, std::vector<EncodableValue>{eventOfType("display-added")});
}

TEST(ScreenTopLeftTest, ReadsYFromTheTopOfTheScreenHoldingMostOfTheFrame) {
    struct Case {
        const char* what;
        QList<os::Screen> screens;
        QRectF frame;
        QPointF expected;
    };
    const os::Screen left{QRectF(0, 0, 1000, 1000), QRectF(0, 0, 1000, 1000)};
    const os::Screen right{QRectF(1000, 0, 1000, 800), QRectF(1000, 0, 1000, 800)};
    const std::vector<Case> cases{
        {"on the first screen", {kLaptop, kExternal}, QRectF(100, 500, 400, 300), QPointF(100, 100)},
        {"on a screen with a higher top", {kLaptop, kExternal}, QRectF(2000, 100, 400, 300), QPointF(2000, 800)},
        {"on the screen above the first", {kLaptop, kAbove}, QRectF(100, 1000, 400, 300), QPointF(100, 320)},
        {"mostly on the screen above", {kLaptop, kAbove}, QRectF(100, 850, 400, 300), QPointF(100, 470)},
        {"mostly on the first", {kLaptop, kAbove}, QRectF(100, 700, 400, 300), QPointF(100, -100)},
        {"off every screen", {kLaptop, kExternal}, QRectF(-900, -900, 100, 100), QPointF(-900, 1700)},
        // Equal halves on both screens: the earlier screen in the list wins.
        {"tie, left first", {left, right}, QRectF(900, 300, 200, 200), QPointF(900, 500)},
        {"tie, right first", {right, left}, QRectF(900, 300, 200, 200), QPointF(900, 300)},
        {"just more on the right", {left, right}, QRectF(901, 300, 200, 200), QPointF(901, 300)},
    };
    for (const Case& c : cases) {
        os::FakeScreens screens;
        screens.setScreens(c.screens);
        EXPECT_EQ(panorel::topLeft(c.frame, screens), c.expected) << c.what;
    }
}

TEST(ScreenTopLeftTest, WithoutAScreenListTheMainScreenOrAFullHdFrameIsTheReference) {
    struct Case {
        std::optional<os::Screen> main;
        double top;
    };
    const std::vector<Case> cases{
        {os::Screen{QRectF(0, 100, 800, 600), QRectF(0, 100, 800, 600)}, 700},
        {std::nullopt, 1080},
    };
    const QRectF frame(10, 80, 100, 50);
    for (const Case& c : cases) {
        const MainOnlyScreens screens(c.main);
        EXPECT_EQ(panorel::topLeft(frame, screens), QPointF(10, c.top - 80 - 50)) << c.top;
        EXPECT_EQ(panorel::withTopLeft(QRectF(0, 0, 100, 50), QPointF(10, 20), screens),
                  QRectF(10, c.top - 20 - 50, 100, 50))
            << c.top;
    }
}

TEST(ScreenTopLeftTest, WritingChoosesTheScreenWhereTheFrameLands) {
    os::FakeScreens screens;
    screens.setScreens({kLaptop, kExternal});
    struct Case {
        QPointF corner;
        QSizeF size;
        QRectF expected;
    };
    const std::vector<Case> cases{
        {QPointF(100, 100), QSizeF(400, 300), QRectF(100, 500, 400, 300)},
        // Placed under the external screen's top it lies wholly there.
        {QPointF(1500, 100), QSizeF(400, 300), QRectF(1500, 800, 400, 300)},
        // 40 points on the laptop, 360 on the external screen.
        {QPointF(1400, 100), QSizeF(400, 300), QRectF(1400, 800, 400, 300)},
        // 340 on the laptop, 60 on the external screen.
        {QPointF(1100, 100), QSizeF(400, 300), QRectF(1100, 500, 400, 300)},
    };
    for (const Case& c : cases) {
        const QRectF start(QPointF(-5000, -5000), c.size);
        const QRectF moved = panorel::withTopLeft(start, c.corner, screens);
        EXPECT_EQ(moved, c.expected) << c.corner.x();
        EXPECT_EQ(panorel::topLeft(moved, screens), c.corner) << c.corner.x();
    }
}

TEST(ScreenTopLeftTest, WritingAndReadingBackGivesTheSamePoint) {
    os::FakeScreens screens;
    screens.setScreens({kLaptop, kExternal, kAbove});
    struct Case {
        QPointF corner;
        QSizeF size;
    };
    const std::vector<Case> cases{
        {QPointF(0, 0), QSizeF(1440, 900)},        {QPointF(20.5, 669.75), QSizeF(300, 200)},
        {QPointF(1440, 0), QSizeF(1920, 1200)},    {QPointF(3000, 100), QSizeF(100, 100)},
        {QPointF(10, 20), QSizeF(500, 100)},       {QPointF(700, 450), QSizeF(0, 0)},
        {QPointF(1900.25, 1099.5), QSizeF(1, 1)},
    };
    for (const Case& c : cases) {
        const QRectF moved = panorel::withTopLeft(QRectF(QPointF(9, 9), c.size), c.corner, screens);
        EXPECT_EQ(moved.size(), c.size);
        EXPECT_EQ(panorel::topLeft(moved, screens), c.corner) << c.corner.x() << "," << c.corner.y();
    }
}

TEST(QtScreensNamesTest, TheOffscreenScreenHasANameAndTheFirstNumber) {
    const os::QtScreens screens;
    const QList<os::Screen> all = screens.screens();
    ASSERT_EQ(all.size(), 1);
    // The offscreen platform names its screen nothing; a name is made up then.
    EXPECT_FALSE(all.front().name.trimmed().isEmpty());
    const QString qtName = QGuiApplication::primaryScreen()->name();
    if (!qtName.isEmpty()) {
        EXPECT_EQ(all.front().name, qtName);
    }
    EXPECT_EQ(all.front().displayId, 1u);
    EXPECT_EQ(screens.mainScreen(), all.front());
    EXPECT_EQ(PnrScreenRetrieverPlugin::displayMap(all.front(), 0).getString("id"), QStringLiteral("1"));
}

}  // namespace test_screen_retriever
}  // namespace tamvo
