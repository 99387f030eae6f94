#include "fake_host_application.h"
#include "fake_host_window.h"
#include "panorel_impl.h"

#include "engine/message_codec.h"
#include "engine/method_channel.h"
#include "os/fake/fake_screens.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace test_view_methods {

using panorel::HostApplication;
using panorel::HostWindow;
using panorel::PanorelImpl;
using panorel::ViewId;
using panorel::WindowButton;
using panorel::WindowMenuItem;
using panorel::test::FakeHostApplication;
using panorel::test::FakeHostWindow;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodResponse;
namespace style = panorel::style;
namespace collection = panorel::collection;

constexpr ViewId kView = 7;
constexpr uint64_t kWindowMask = style::titled | style::closable | style::miniaturizable | style::resizable;
constexpr double kLargest = std::numeric_limits<double>::max();
// A 1440 x 900 display; the test window's frame (screen coordinates, y up) sits 100 points below
// its top edge.
const tamvo::os::Screen kScreen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), QStringLiteral("Built-in"), 1};
const QRectF kFrame(100, 200, 800, 600);

using Journal = std::vector<std::string>;

class ViewMethods : public ::testing::Test {
protected:
    ViewMethods() {
        screens.setScreens({kScreen});
        app.journal = &journal;
        window = makeWindow(kWindowMask, kFrame);
        impl.registerWindow(window, kView);
    }

    std::shared_ptr<FakeHostWindow> makeWindow(uint64_t mask, QRectF frame) {
        auto made = std::make_shared<FakeHostWindow>(HostWindow::Kind::Secondary, mask, frame);
        made->journal = &journal;
        made->visible = true;
        return made;
    }

    // Sends `method` through the channel's entry point, on kView unless the arguments name a view.
    MethodResponse call(const QString& method, EncodableMap arguments = {}) {
        if (!arguments.contains(QStringLiteral("viewId"))) arguments.set(QStringLiteral("viewId"), kView);
        return send(method, EncodableValue(std::move(arguments)));
    }

    MethodResponse send(const QString& method, const EncodableValue& arguments) {
        std::optional<MethodResponse> response;
        impl.handle(uiengine::MethodCall{method, arguments}, uiengine::MethodResult([&](const QByteArray& bytes) {
                        response = uiengine::StandardMethodCodec::decodeResponse(bytes);
                    }));
        EXPECT_TRUE(response.has_value()) << "no synchronous reply to " << method.toStdString();
        return response.value_or(MethodResponse::error(QStringLiteral("missing")));
    }

    // The success value of `method`; a failure when it answered anything else.
    EncodableValue value(const QString& method, EncodableMap arguments = {}) {
        const MethodResponse response = call(method, std::move(arguments));
        EXPECT_EQ(response.kind, MethodResponse::Kind::Success)
            << method.toStdString() << " answered " << static_cast<int>(response.kind) << " "
            << response.errorCode.toStdString();
        return response.result;
    }

    PanorelImpl::WindowState& state() { return *impl.windowStates.at(kView); }

    void runQueued() { QCoreApplication::sendPostedEvents(nullptr, 0); }

    Journal journal;
    tamvo::os::FakeScreens screens;
    FakeHostApplication app;
    PanorelImpl impl{PanorelImpl::Platform{&screens, &app, {}}};
    std::shared_ptr<FakeHostWindow> window;
};

// ---- every name of the protocol answers ----

enum class Reply { Null, Bool, String, Double, Map };

TEST_F(ViewMethods, EveryMethodNameAnswersWithItsReplyKind) {
    const std::vector<std::pair<const char*, Reply>> methods{
        {"closeWindow", Reply::Null}, {"destroyWindow", Reply::Null}, {"isPreventClose", Reply::Bool},
        {"setPreventClose", Reply::Null}, {"confirmClose", Reply::Null}, {"preConfirmClose", Reply::Null},
        {"setTitle", Reply::Null}, {"getTitle", Reply::String}, {"getTitleBarStyle", Reply::Map},
        {"setTitleBarStyle", Reply::Null}, {"setAsFrameless", Reply::Null}, {"show", Reply::Null},
        {"hide", Reply::Null}, {"isVisible", Reply::Bool}, {"focus", Reply::Null}, {"blur", Reply::Null},
        {"isFocused", Reply::Bool}, {"isOnActiveSpace", Reply::Bool}, {"maximize", Reply::Null},
        {"unmaximize", Reply::Null}, {"isMaximized", Reply::Bool}, {"minimize", Reply::Null},
        {"restore", Reply::Null}, {"isMinimized", Reply::Bool}, {"isFullScreen", Reply::Bool},
        {"setFullScreen", Reply::Null}, {"getBounds", Reply::Map}, {"setSize", Reply::Null},
        {"setPosition", Reply::Null}, {"center", Reply::Null}, {"setMinimumSize", Reply::Null},
        {"setMaximumSize", Reply::Null}, {"setAspectRatio", Reply::Null},
        // Flags, appearance, pointer actions.
        {"isResizable", Reply::Bool}, {"setResizable", Reply::Null}, {"isMovable", Reply::Bool},
        {"setMovable", Reply::Null}, {"isMinimizable", Reply::Bool}, {"setMinimizable", Reply::Null},
        {"isMaximizable", Reply::Bool}, {"setMaximizable", Reply::Null}, {"isClosable", Reply::Bool},
        {"setClosable", Reply::Null}, {"isAlwaysOnTop", Reply::Bool}, {"setAlwaysOnTop", Reply::Null},
        {"isHideFromCollection", Reply::Bool}, {"hideFromCollection", Reply::Null}, {"hasShadow", Reply::Bool},
        {"setHasShadow", Reply::Null}, {"isVisibleOnAllWorkspaces", Reply::Bool},
        {"setVisibleOnAllWorkspaces", Reply::Null}, {"isIgnoreMouseEvents", Reply::Map},
        {"setIgnoreMouseEvents", Reply::Null}, {"getOpacity", Reply::Double}, {"setOpacity", Reply::Null},
        {"setBrightness", Reply::Null}, {"setBackgroundColor", Reply::Null}, {"setBadgeLabel", Reply::Null},
        {"startDragging", Reply::Null}, {"startResizing", Reply::Null}, {"popUpWindowMenu", Reply::Null},
    };
    ASSERT_EQ(methods.size(), 61u);
    for (const auto& [name, reply] : methods) {
        SCOPED_TRACE(name);
        // Each on a fresh registered window: closing ones take theirs out of the registry.
        const auto fresh = makeWindow(kWindowMask, kFrame);
        impl.registerWindow(fresh, kView);
        const MethodResponse response = call(QString::fromLatin1(name));
        ASSERT_EQ(response.kind, MethodResponse::Kind::Success);
        switch (reply) {
        case Reply::Null: EXPECT_TRUE(response.result.isNull()); break;
        case Reply::Bool: EXPECT_TRUE(response.result.isBool()); break;
        case Reply::String: EXPECT_TRUE(response.result.isString()); break;
        case Reply::Double: EXPECT_TRUE(response.result.isDouble()); break;
        case Reply::Map: EXPECT_TRUE(response.result.isMap()); break;
        }
        runQueued();
    }
}

TEST_F(ViewMethods, UnknownNamesAreNotImplementedOnARegisteredWindowOnly) {
    for (const char* name : {"getSize", "SetTitle", "settitle", "", "checkexistviewid", "setProgress"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(QString::fromLatin1(name)).kind, MethodResponse::Kind::NotImplemented);
        const MethodResponse unregistered = call(QString::fromLatin1(name), {{"viewId", 99}});
        EXPECT_EQ(unregistered.kind, MethodResponse::Kind::Error);
        EXPECT_EQ(unregistered.errorCode, QStringLiteral("NO_WINDOW"));
        EXPECT_EQ(unregistered.errorMessage, QStringLiteral("No window for viewId 99"));
    }
    EXPECT_TRUE(window->actions.empty());
}

// ---- setters with their keys and defaults ----

struct SetterCase {
    const char* name;
    const char* method;
    EncodableMap arguments;
    // Puts the window (or its close state) in the state the call should change.
    std::function<void(FakeHostWindow&, PanorelImpl::WindowState&)> before;
    std::function<void(const FakeHostWindow&, const PanorelImpl::WindowState&, const HostApplication&)> after;
};

TEST_F(ViewMethods, SettersReadTheirKeysAndTakeTheirDefaults) {
    using W = FakeHostWindow;
    using S = PanorelImpl::WindowState;
    using A = HostApplication;
    const auto none = [](W&, S&) {};
    const std::vector<SetterCase> cases{
        // Close flags: "setPreventClose" reads "isPreventClose"; only "confirmClose" defaults to true.
        {"prevent, no key", "setPreventClose", {}, [](W&, S& s) { s.isPreventClose = true; },
         [](const W&, const S& s, const A&) { EXPECT_FALSE(s.isPreventClose); }},
        {"prevent", "setPreventClose", {{"isPreventClose", true}}, none,
         [](const W&, const S& s, const A&) { EXPECT_TRUE(s.isPreventClose); }},
        {"prevent, own name as key", "setPreventClose", {{"setPreventClose", true}}, none,
         [](const W&, const S& s, const A&) { EXPECT_FALSE(s.isPreventClose); }},
        {"confirm, no key", "confirmClose", {}, none,
         [](const W&, const S& s, const A&) { EXPECT_TRUE(s.isConfirmClose); }},
        {"confirm false", "confirmClose", {{"confirmClose", false}}, [](W&, S& s) { s.isConfirmClose = true; },
         [](const W&, const S& s, const A&) { EXPECT_FALSE(s.isConfirmClose); }},
        {"confirm, a string", "confirmClose", {{"confirmClose", "false"}}, none,
         [](const W&, const S& s, const A&) { EXPECT_TRUE(s.isConfirmClose); }},
        {"pre-confirm, no key", "preConfirmClose", {}, [](W&, S& s) { s.isPreConfirm = true; },
         [](const W&, const S& s, const A&) { EXPECT_FALSE(s.isPreConfirm); }},
        {"pre-confirm", "preConfirmClose", {{"preConfirmClose", true}}, none,
         [](const W&, const S& s, const A&) { EXPECT_TRUE(s.isPreConfirm); }},
        // Title.
        {"title, no key", "setTitle", {}, [](W& w, S&) { w.windowTitle = "Old"; },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.windowTitle, QString()); }},
        {"title", "setTitle", {{"title", "Notes"}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.windowTitle, QStringLiteral("Notes")); }},
        {"title, a number", "setTitle", {{"title", 5}}, [](W& w, S&) { w.windowTitle = "Old"; },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.windowTitle, QString()); }},
        // Full screen: toggled only when the wanted state differs.
        {"full screen, no key, in full screen", "setFullScreen", {},
         [](W& w, S&) { w.mask |= style::fullScreen; },
         [](const W& w, const S&, const A&) {
             EXPECT_EQ(w.actions, Journal{"toggleFullScreen"});
             EXPECT_EQ(w.mask & style::fullScreen, 0u);
         }},
        {"full screen wanted, in full screen", "setFullScreen", {{"isFullScreen", true}},
         [](W& w, S&) { w.mask |= style::fullScreen; },
         [](const W& w, const S&, const A&) { EXPECT_TRUE(w.actions.empty()); }},
        {"full screen wanted", "setFullScreen", {{"isFullScreen", true}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.actions, Journal{"toggleFullScreen"}); }},
        {"full screen, no key, windowed", "setFullScreen", {}, none,
         [](const W& w, const S&, const A&) { EXPECT_TRUE(w.actions.empty()); }},
        // Size limits and the aspect ratio.
        {"minimum, no keys", "setMinimumSize", {}, [](W& w, S&) { w.minimum = QSizeF(300, 200); },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.minimum, QSizeF(0, 0)); }},
        {"minimum", "setMinimumSize", {{"width", 960}, {"height", 640.5}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.minimum, QSizeF(960, 640.5)); }},
        {"maximum, no keys", "setMaximumSize", {}, [](W& w, S&) { w.maximum = QSizeF(300, 200); },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.maximum, QSizeF(kLargest, kLargest)); }},
        {"maximum, width only", "setMaximumSize", {{"width", 1000}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.maximum, QSizeF(1000, kLargest)); }},
        {"ratio 1.5", "setAspectRatio", {{"aspectRatio", 1.5}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.aspectRatio, QSizeF(1.5, 1)); }},
        {"ratio as an integer", "setAspectRatio", {{"aspectRatio", 2}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.aspectRatio, QSizeF(2, 1)); }},
        {"ratio 0 lifts it", "setAspectRatio", {{"aspectRatio", 0.0}},
         [](W& w, S&) { w.aspectRatio = QSizeF(1.5, 1), w.increments = QSizeF(4, 4); },
         [](const W& w, const S&, const A&) {
             EXPECT_EQ(w.increments, QSizeF(1, 1));
             EXPECT_TRUE(w.aspectRatio.isEmpty());
         }},
        {"negative ratio lifts it", "setAspectRatio", {{"aspectRatio", -2.0}},
         [](W& w, S&) { w.aspectRatio = QSizeF(1.5, 1), w.increments = QSizeF(4, 4); },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.increments, QSizeF(1, 1)); }},
        {"ratio as a string lifts it", "setAspectRatio", {{"aspectRatio", "1.5"}},
         [](W& w, S&) { w.aspectRatio = QSizeF(1.5, 1), w.increments = QSizeF(4, 4); },
         [](const W& w, const S&, const A&) {
             EXPECT_EQ(w.increments, QSizeF(1, 1));
             EXPECT_TRUE(w.aspectRatio.isEmpty());
         }},
        {"no ratio lifts it", "setAspectRatio", {}, [](W& w, S&) { w.increments = QSizeF(4, 4); },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.increments, QSizeF(1, 1)); }},
        // Flags: the setters' keys are the query names; all but two default to on.
        {"resizable, no key", "setResizable", {}, [](W& w, S&) { w.mask &= ~style::resizable; },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.mask, kWindowMask); }},
        {"resizable off", "setResizable", {{"isResizable", false}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.mask, kWindowMask & ~style::resizable); }},
        {"resizable, own name as key", "setResizable", {{"setResizable", false}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.mask, kWindowMask); }},
        {"movable, no key", "setMovable", {}, [](W& w, S&) { w.movable = false; },
         [](const W& w, const S&, const A&) { EXPECT_TRUE(w.movable); }},
        {"movable off", "setMovable", {{"isMovable", false}}, none,
         [](const W& w, const S&, const A&) { EXPECT_FALSE(w.movable); }},
        {"minimizable, no key", "setMinimizable", {}, [](W& w, S&) { w.mask &= ~style::miniaturizable; },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.mask, kWindowMask); }},
        {"minimizable off", "setMinimizable", {{"isMinimizable", false}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.mask, kWindowMask & ~style::miniaturizable); }},
        {"maximizable, no key", "setMaximizable", {}, [](W& w, S&) { w.zoomEnabled = false; },
         [](const W& w, const S&, const A&) { EXPECT_TRUE(w.zoomEnabled); }},
        {"maximizable off: the button, not the style", "setMaximizable", {{"isMaximizable", false}}, none,
         [](const W& w, const S&, const A&) {
             EXPECT_FALSE(w.zoomEnabled);
             EXPECT_EQ(w.mask, kWindowMask);
         }},
        {"maximizable off without a zoom button", "setMaximizable", {{"isMaximizable", false}},
         [](W& w, S&) { w.hasButtons = false; },
         [](const W& w, const S&, const A&) { EXPECT_TRUE(w.zoomEnabled); }},
        {"closable, no key", "setClosable", {}, [](W& w, S&) { w.mask &= ~style::closable; },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.mask, kWindowMask); }},
        {"closable off", "setClosable", {{"isClosable", false}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.mask, kWindowMask & ~style::closable); }},
        {"on top, no key", "setAlwaysOnTop", {}, [](W& w, S&) { w.windowLevel = panorel::level::floating; },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.windowLevel, panorel::level::normal); }},
        {"on top", "setAlwaysOnTop", {{"isAlwaysOnTop", true}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.windowLevel, panorel::level::floating); }},
        {"not on top from another level", "setAlwaysOnTop", {{"isAlwaysOnTop", false}},
         [](W& w, S&) { w.windowLevel = 8; }, [](const W& w, const S&, const A&) { EXPECT_EQ(w.windowLevel, 0); }},
        {"hide from collection, no key", "hideFromCollection", {},
         [](W& w, S&) { w.collection = collection::ignoresCycle | collection::transient | collection::canJoinAllSpaces; },
         [](const W& w, const S&, const A&) {
             EXPECT_EQ(w.collectionWrites,
                       (std::vector<uint64_t>{collection::transient | collection::canJoinAllSpaces,
                                              collection::canJoinAllSpaces}));
         }},
        {"hide from collection", "hideFromCollection", {{"isHideFromCollection", true}}, none,
         [](const W& w, const S&, const A&) {
             EXPECT_EQ(w.collectionWrites, (std::vector<uint64_t>{collection::ignoresCycle,
                                                                  collection::ignoresCycle | collection::transient}));
         }},
        {"shadow, no key", "setHasShadow", {}, [](W& w, S&) { w.shadow = false; },
         [](const W& w, const S&, const A&) { EXPECT_TRUE(w.shadow); }},
        {"shadow off", "setHasShadow", {{"hasShadow", false}}, none,
         [](const W& w, const S&, const A&) { EXPECT_FALSE(w.shadow); }},
        // All workspaces: "visibleOnFullScreen" counts only when true.
        {"all workspaces, no key", "setVisibleOnAllWorkspaces", {},
         [](W& w, S&) { w.collection = collection::canJoinAllSpaces | collection::fullScreenAuxiliary | collection::transient; },
         [](const W& w, const S&, const A&) {
             EXPECT_EQ(w.collectionWrites,
                       (std::vector<uint64_t>{collection::fullScreenAuxiliary | collection::transient,
                                              collection::transient}));
         }},
        {"all workspaces and full screen", "setVisibleOnAllWorkspaces",
         {{"visible", true}, {"visibleOnFullScreen", true}}, none,
         [](const W& w, const S&, const A&) {
             EXPECT_EQ(w.collectionWrites,
                       (std::vector<uint64_t>{collection::canJoinAllSpaces,
                                              collection::canJoinAllSpaces | collection::fullScreenAuxiliary}));
         }},
        {"all workspaces, full screen false keeps the bit", "setVisibleOnAllWorkspaces",
         {{"visible", true}, {"visibleOnFullScreen", false}},
         [](W& w, S&) { w.collection = collection::fullScreenAuxiliary; },
         [](const W& w, const S&, const A&) {
             EXPECT_EQ(w.collectionWrites,
                       (std::vector<uint64_t>{collection::canJoinAllSpaces | collection::fullScreenAuxiliary}));
         }},
        {"all workspaces, full screen absent", "setVisibleOnAllWorkspaces", {{"visible", true}}, none,
         [](const W& w, const S&, const A&) {
             EXPECT_EQ(w.collectionWrites, (std::vector<uint64_t>{collection::canJoinAllSpaces}));
         }},
        // Mouse events: forwarding needs ignoring.
        {"mouse, no keys", "setIgnoreMouseEvents", {},
         [](W& w, S&) { w.ignoresMouse = true, w.acceptsMouseMoved = true; },
         [](const W& w, const S&, const A&) {
             EXPECT_FALSE(w.ignoresMouse);
             EXPECT_FALSE(w.acceptsMouseMoved);
         }},
        {"mouse, forward without ignore", "setIgnoreMouseEvents", {{"ignore", false}, {"forward", true}},
         [](W& w, S&) { w.acceptsMouseMoved = true; },
         [](const W& w, const S&, const A&) {
             EXPECT_FALSE(w.ignoresMouse);
             EXPECT_FALSE(w.acceptsMouseMoved);
         }},
        {"mouse, ignore and forward", "setIgnoreMouseEvents", {{"ignore", true}, {"forward", true}}, none,
         [](const W& w, const S&, const A&) {
             EXPECT_TRUE(w.ignoresMouse);
             EXPECT_TRUE(w.acceptsMouseMoved);
         }},
        {"mouse, ignore only", "setIgnoreMouseEvents", {{"ignore", true}}, none,
         [](const W& w, const S&, const A&) {
             EXPECT_TRUE(w.ignoresMouse);
             EXPECT_FALSE(w.acceptsMouseMoved);
         }},
        // Appearance.
        {"opacity, no key", "setOpacity", {}, [](W& w, S&) { w.alpha = 0.5; },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.alpha, 1.0); }},
        {"opacity", "setOpacity", {{"opacity", 0.25}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.alpha, 0.25); }},
        {"opacity as an integer", "setOpacity", {{"opacity", 0}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.alpha, 0.0); }},
        {"opacity NaN", "setOpacity", {{"opacity", std::numeric_limits<double>::quiet_NaN()}},
         [](W& w, S&) { w.alpha = 0.5; }, [](const W& w, const S&, const A&) { EXPECT_EQ(w.alpha, 1.0); }},
        {"dark", "setBrightness", {{"brightness", "dark"}}, none,
         [](const W& w, const S&, const A&) { EXPECT_TRUE(w.dark); }},
        {"Dark is light", "setBrightness", {{"brightness", "Dark"}}, [](W& w, S&) { w.dark = true; },
         [](const W& w, const S&, const A&) { EXPECT_FALSE(w.dark); }},
        {"brightness, no key", "setBrightness", {}, [](W& w, S&) { w.dark = true; },
         [](const W& w, const S&, const A&) { EXPECT_FALSE(w.dark); }},
        {"background, no keys", "setBackgroundColor", {}, [](W& w, S&) { w.background = Qt::black; },
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.background, QColor(255, 255, 255, 255)); }},
        {"background, clear", "setBackgroundColor", {{"backgroundColorA", 0}}, none,
         [](const W& w, const S&, const A&) { EXPECT_EQ(w.background, QColor(255, 255, 255, 0)); }},
        {"background, 127.5 is no integer", "setBackgroundColor",
         {{"backgroundColorR", 127.5}, {"backgroundColorG", 64.0}, {"backgroundColorB", 0}, {"backgroundColorA", 128}},
         none, [](const W& w, const S&, const A&) { EXPECT_EQ(w.background, QColor(255, 64, 0, 128)); }},
        {"background, out of range", "setBackgroundColor", {{"backgroundColorR", 300}, {"backgroundColorG", -4}},
         none, [](const W& w, const S&, const A&) { EXPECT_EQ(w.background, QColor(255, 0, 255, 255)); }},
        {"badge", "setBadgeLabel", {{"label", "3"}}, none,
         [](const W&, const S&, const A& a) { EXPECT_EQ(a.dockTile().badgeLabel, std::optional<QString>("3")); }},
        {"badge, no key", "setBadgeLabel", {}, none,
         [](const W&, const S&, const A& a) { EXPECT_FALSE(a.dockTile().badgeLabel.has_value()); }},
        {"badge, a number", "setBadgeLabel", {{"label", 3}}, none,
         [](const W&, const S&, const A& a) { EXPECT_FALSE(a.dockTile().badgeLabel.has_value()); }},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fresh = makeWindow(kWindowMask, kFrame);
        impl.registerWindow(fresh, kView);
        app.dockTile().badgeLabel = QStringLiteral("9");
        c.before(*fresh, state());
        fresh->collectionWrites.clear();
        EXPECT_TRUE(value(QString::fromLatin1(c.method), c.arguments).isNull());
        c.after(*fresh, state(), app);
    }
}

TEST_F(ViewMethods, ArgumentsThatAreNoMapCountAsMissingKeys) {
    const std::vector<EncodableValue> notMaps{EncodableValue(), EncodableValue(EncodableList{true}),
                                              EncodableValue(3), EncodableValue("confirmClose")};
    for (const EncodableValue& arguments : notMaps) {
        SCOPED_TRACE(arguments.debugString().toStdString());
        state().isConfirmClose = false;
        window->windowTitle = QStringLiteral("Old");
        window->background = Qt::black;
        for (const char* method : {"confirmClose", "setTitle", "setBackgroundColor"}) {
            std::optional<MethodResponse> response;
            impl.handleViewMethod(uiengine::MethodCall{QString::fromLatin1(method), arguments},
                                  uiengine::MethodResult([&](const QByteArray& bytes) {
                                      response = uiengine::StandardMethodCodec::decodeResponse(bytes);
                                  }),
                                  window, kView);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->kind, MethodResponse::Kind::Success);
        }
        EXPECT_TRUE(state().isConfirmClose);
        EXPECT_EQ(window->windowTitle, QString());
        EXPECT_EQ(window->background, QColor(Qt::white));
    }
}

TEST_F(ViewMethods, AWindowWithoutCloseStateGetsAFreshOneForTheCallOnly) {
    impl.windowStates.erase(kView);
    EXPECT_EQ(value("isPreventClose"), EncodableValue(false));
    EXPECT_TRUE(value("setPreventClose", {{"isPreventClose", true}}).isNull());
    EXPECT_EQ(impl.windowStates.count(kView), 0u);
    EXPECT_EQ(value("isPreventClose"), EncodableValue(false));
}

// ---- queries ----

struct QueryCase {
    const char* name;
    const char* method;
    std::function<void(FakeHostWindow&, PanorelImpl::WindowState&)> before;
    EncodableValue expected;
};

TEST_F(ViewMethods, QueriesAnswerTheWindowsState) {
    using W = FakeHostWindow;
    using S = PanorelImpl::WindowState;
    const auto none = [](W&, S&) {};
    const auto styleMap = [](const char* style, bool close, bool minimize, bool maximize) {
        return EncodableValue(EncodableMap{{"style", style},
                                           {"closeVisibility", close},
                                           {"minimizeVisibility", minimize},
                                           {"maximizeVisibility", maximize}});
    };
    const std::vector<QueryCase> cases{
        {"prevent close", "isPreventClose", [](W&, S& s) { s.isPreventClose = true; }, true},
        {"title", "getTitle", [](W& w, S&) { w.windowTitle = "Notes"; }, "Notes"},
        {"title bar, plain", "getTitleBarStyle", none, styleMap("normal", true, true, true)},
        {"title bar, hidden title and zoom", "getTitleBarStyle",
         [](W& w, S&) { w.isTitleHidden = true, w.zoomHidden = true; }, styleMap("hidden", true, true, false)},
        {"title bar, no buttons", "getTitleBarStyle", [](W& w, S&) { w.hasButtons = false; },
         styleMap("normal", false, false, false)},
        {"visible", "isVisible", none, true},
        {"hidden", "isVisible", [](W& w, S&) { w.visible = false; }, false},
        {"other space", "isOnActiveSpace", [](W& w, S&) { w.onActiveSpace = false; }, false},
        {"zoomed", "isMaximized", [](W& w, S&) { w.zoomed = true; }, true},
        {"not zoomed", "isMaximized", none, false},
        {"miniaturized", "isMinimized", [](W& w, S&) { w.miniaturized = true; }, true},
        {"full screen", "isFullScreen", [](W& w, S&) { w.mask |= style::fullScreen; }, true},
        {"windowed", "isFullScreen", none, false},
        {"resizable", "isResizable", none, true},
        {"fixed size", "isResizable", [](W& w, S&) { w.mask &= ~style::resizable; }, false},
        {"immovable", "isMovable", [](W& w, S&) { w.movable = false; }, false},
        {"minimizable", "isMinimizable", none, true},
        {"not minimizable", "isMinimizable", [](W& w, S&) { w.mask &= ~style::miniaturizable; }, false},
        {"maximizable", "isMaximizable", none, true},
        {"zoom button off", "isMaximizable", [](W& w, S&) { w.zoomEnabled = false; }, false},
        {"no zoom button", "isMaximizable", [](W& w, S&) { w.hasButtons = false, w.zoomEnabled = false; }, true},
        {"closable", "isClosable", none, true},
        {"not closable", "isClosable", [](W& w, S&) { w.mask &= ~style::closable; }, false},
        {"floating", "isAlwaysOnTop", [](W& w, S&) { w.windowLevel = panorel::level::floating; }, true},
        {"another level", "isAlwaysOnTop", [](W& w, S&) { w.windowLevel = 8; }, false},
        {"ignores cycle", "isHideFromCollection", [](W& w, S&) { w.collection = collection::ignoresCycle; }, true},
        {"transient only", "isHideFromCollection", [](W& w, S&) { w.collection = collection::transient; }, false},
        {"no shadow", "hasShadow", [](W& w, S&) { w.shadow = false; }, false},
        {"all spaces", "isVisibleOnAllWorkspaces", [](W& w, S&) { w.collection = collection::canJoinAllSpaces; },
         true},
        {"full-screen spaces only", "isVisibleOnAllWorkspaces",
         [](W& w, S&) { w.collection = collection::fullScreenAuxiliary; }, false},
        {"mouse moved without ignoring", "isIgnoreMouseEvents", [](W& w, S&) { w.acceptsMouseMoved = true; },
         EncodableMap{{"ignore", false}, {"forward", false}}},
        {"ignoring and forwarding", "isIgnoreMouseEvents",
         [](W& w, S&) { w.ignoresMouse = true, w.acceptsMouseMoved = true; },
         EncodableMap{{"ignore", true}, {"forward", true}}},
        {"opacity", "getOpacity", [](W& w, S&) { w.alpha = 0.25; }, 0.25},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fresh = makeWindow(kWindowMask, kFrame);
        impl.registerWindow(fresh, kView);
        c.before(*fresh, state());
        EXPECT_EQ(value(QString::fromLatin1(c.method)), c.expected);
        EXPECT_TRUE(fresh->actions.empty());
    }
}

TEST_F(ViewMethods, SettersAndQueriesRoundTrip) {
    value("setMaximizable", {{"isMaximizable", false}});
    EXPECT_EQ(value("isMaximizable"), EncodableValue(false));
    value("hideFromCollection", {{"isHideFromCollection", true}});
    EXPECT_EQ(value("isHideFromCollection"), EncodableValue(true));
    value("setIgnoreMouseEvents", {{"ignore", true}, {"forward", true}});
    EXPECT_EQ(value("isIgnoreMouseEvents"), EncodableValue(EncodableMap{{"ignore", true}, {"forward", true}}));
    value("setAlwaysOnTop", {{"isAlwaysOnTop", true}});
    EXPECT_EQ(value("isAlwaysOnTop"), EncodableValue(true));
    value("setOpacity", {{"opacity", 0.5}});
    EXPECT_EQ(value("getOpacity"), EncodableValue(0.5));
    value("setPreventClose", {{"isPreventClose", true}});
    EXPECT_EQ(value("isPreventClose"), EncodableValue(true));
    value("setTitle", {{"title", "Tamvo"}});
    EXPECT_EQ(value("getTitle"), EncodableValue("Tamvo"));
}

// ---- title bar ----

TEST_F(ViewMethods, FramelessHidesTheTitleBarAndItsButtons) {
    window->opaque = false;
    EXPECT_TRUE(value("setAsFrameless").isNull());
    EXPECT_TRUE(window->mask & style::fullSizeContentView);
    EXPECT_TRUE(window->isTitleHidden);
    EXPECT_TRUE(window->opaque);
    EXPECT_FALSE(window->shadow);
    EXPECT_EQ(window->background.alpha(), 0);
    EXPECT_TRUE(window->containerHidden);
    EXPECT_EQ(value("getTitleBarStyle"), EncodableValue(EncodableMap{{"style", "hidden"},
                                                                      {"closeVisibility", false},
                                                                      {"minimizeVisibility", false},
                                                                      {"maximizeVisibility", false}}));

    // "hidden" alone brings the container and all three buttons back.
    EXPECT_TRUE(value("setTitleBarStyle", {{"titleBarStyle", "hidden"}}).isNull());
    EXPECT_TRUE(window->isTitleHidden);
    EXPECT_TRUE(window->isTitlebarTransparent);
    EXPECT_TRUE(window->mask & style::fullSizeContentView);
    EXPECT_FALSE(window->opaque);
    EXPECT_TRUE(window->shadow);
    EXPECT_FALSE(window->containerHidden);
    EXPECT_FALSE(window->closeHidden || window->miniaturizeHidden || window->zoomHidden);
}

TEST_F(ViewMethods, TitleBarStyleNamesOnlyLowerCaseHiddenAndSetsEachButton) {
    value("setAsFrameless");
    value("setTitleBarStyle",
          {{"titleBarStyle", "Hidden"}, {"closeVisibility", false}, {"maximizeVisibility", "no"}});
    EXPECT_FALSE(window->isTitleHidden);
    EXPECT_FALSE(window->isTitlebarTransparent);
    EXPECT_EQ(window->mask & style::fullSizeContentView, 0u);
    EXPECT_EQ(window->mask, kWindowMask);
    EXPECT_TRUE(window->closeHidden);
    EXPECT_FALSE(window->miniaturizeHidden);
    EXPECT_FALSE(window->zoomHidden);
}

TEST_F(ViewMethods, TitleBarStepsWithoutButtonsOrContainerAreSkipped) {
    // Buttons but no titled style: the frameless step leaves the container alone.
    const auto untitled = makeWindow(style::closable, kFrame);
    untitled->hasButtons = true;
    impl.registerWindow(untitled, kView);
    value("setAsFrameless");
    EXPECT_FALSE(untitled->containerHidden);
    EXPECT_TRUE(untitled->closeHidden);

    const auto bare = makeWindow(style::titled, kFrame);
    bare->hasButtons = false;
    impl.registerWindow(bare, kView);
    EXPECT_TRUE(value("setAsFrameless").isNull());
    EXPECT_TRUE(value("setTitleBarStyle", {{"closeVisibility", false}}).isNull());
    EXPECT_FALSE(bare->containerHidden || bare->closeHidden || bare->miniaturizeHidden || bare->zoomHidden);
}

// ---- closing ----

TEST_F(ViewMethods, CloseWindowAsksTheWindowToCloseTheStandardWay) {
    EXPECT_TRUE(value("closeWindow").isNull());
    ASSERT_FALSE(window->actions.empty());
    EXPECT_EQ(window->actions.front(), "performClose");
    // Nothing was confirmed, so the window stays.
    EXPECT_TRUE(window->visible);
}

TEST_F(ViewMethods, CloseWindowWithASheetDoesNotAskTheWindowSystem) {
    FakeHostWindow sheet(HostWindow::Kind::Secondary, style::titled, QRectF(0, 0, 100, 100));
    window->sheet = &sheet;
    EXPECT_TRUE(value("closeWindow").isNull());
    EXPECT_TRUE(window->actions.empty());
    EXPECT_TRUE(window->visible);
}

TEST_F(ViewMethods, DestroyWindowEndsTheSheetAndClosesAtOnce) {
    const auto parent = makeWindow(kWindowMask, kFrame);
    impl.registerWindow(parent, 1);
    parent->sheet = window.get();
    impl.sheetParents[kView] = parent;
    state().isPreventClose = true;

    EXPECT_TRUE(value("destroyWindow").isNull());
    EXPECT_EQ(impl.sheetParents.count(kView), 0u);
    EXPECT_EQ(parent->actions, Journal{"endSheet"});
    EXPECT_EQ(parent->sheet, nullptr);
    ASSERT_FALSE(window->actions.empty());
    EXPECT_EQ(window->actions.front(), "close");
    EXPECT_FALSE(window->visible);
}

// ---- showing and focus ----

TEST_F(ViewMethods, ShowRepliesFirstThenRestoresFocusesAndActivates) {
    window->visible = false;
    window->miniaturized = true;
    app.active = false;
    EXPECT_TRUE(value("show").isNull());
    EXPECT_TRUE(journal.empty());
    runQueued();
    EXPECT_EQ(journal, (Journal{"deminiaturize", "makeKeyAndOrderFront", "activateIgnoringOtherApps"}));
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->key);
    EXPECT_FALSE(window->miniaturized);
}

TEST_F(ViewMethods, FocusActsBeforeTheReply) {
    EXPECT_TRUE(value("focus").isNull());
    EXPECT_EQ(journal, (Journal{"makeKeyAndOrderFront", "activateIgnoringOtherApps"}));
    EXPECT_TRUE(window->key);
    journal.clear();
    EXPECT_TRUE(value("blur").isNull());
    EXPECT_EQ(journal, Journal{"resignKey"});
    EXPECT_FALSE(window->key);
}

TEST_F(ViewMethods, HideRepliesFirstThenOrdersOut) {
    EXPECT_TRUE(value("hide").isNull());
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(journal.empty());
    runQueued();
    EXPECT_EQ(journal, Journal{"orderOut"});
    EXPECT_FALSE(window->visible);
}

TEST_F(ViewMethods, QueuedWorkKeepsAWindowThatLeftTheRegistry) {
    value("show");
    value("hide");
    std::weak_ptr<FakeHostWindow> weak = window;
    impl.windows.clear();
    window.reset();
    EXPECT_FALSE(weak.expired());
    runQueued();
    EXPECT_TRUE(weak.expired());
    // Both ran, in the order they were queued.
    EXPECT_EQ(journal, (Journal{"makeKeyAndOrderFront", "activateIgnoringOtherApps", "orderOut"}));
}

struct FocusCase {
    const char* name;
    std::function<void(FakeHostWindow& self, FakeHostWindow& other, FakeHostApplication& app)> arrange;
    bool focused;
};

TEST_F(ViewMethods, FocusTestNeedsEveryConditionAndTheFrontMostRegisteredWindow) {
    using W = FakeHostWindow;
    using A = FakeHostApplication;
    const std::vector<FocusCase> cases{
        {"key and in front", [](W&, W&, A&) {}, true},
        {"application inactive", [](W&, W&, A& a) { a.active = false; }, false},
        {"not key", [](W& s, W&, A&) { s.key = false; }, false},
        {"not visible", [](W& s, W&, A&) { s.visible = false; }, false},
        {"miniaturized", [](W& s, W&, A&) { s.miniaturized = true; }, false},
        {"on another space", [](W& s, W&, A&) { s.onActiveSpace = false; }, false},
        {"another registered window in front",
         [](W& s, W& o, A& a) { a.ordered = {o.fakeWidget(), s.fakeWidget()}; }, false},
        {"a hidden registered window in front",
         [](W& s, W& o, A& a) { o.visible = false, a.ordered = {o.fakeWidget(), s.fakeWidget()}; }, true},
        {"a miniaturized registered window in front",
         [](W& s, W& o, A& a) { o.miniaturized = true, a.ordered = {o.fakeWidget(), s.fakeWidget()}; }, true},
        {"a registered window of another space in front",
         [](W& s, W& o, A& a) { o.onActiveSpace = false, a.ordered = {o.fakeWidget(), s.fakeWidget()}; }, true},
        {"not in the stacking order", [](W&, W& o, A& a) { a.ordered = {o.fakeWidget()}; }, false},
        {"no windows at all", [](W&, W&, A& a) { a.ordered.clear(); }, false},
        {"the other window behind", [](W& s, W& o, A& a) { a.ordered = {s.fakeWidget(), o.fakeWidget()}; }, true},
    };
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto self = makeWindow(kWindowMask, kFrame);
        const auto other = makeWindow(kWindowMask, kFrame);
        impl.registerWindow(self, kView);
        impl.registerWindow(other, kView + 1);
        self->key = true;
        app.active = true;
        app.ordered = {self->fakeWidget()};
        c.arrange(*self, *other, app);
        EXPECT_EQ(value("isFocused"), EncodableValue(c.focused));
    }
}

TEST_F(ViewMethods, FocusTestSkipsWindowsOutsideTheRegistry) {
    FakeHostWindow stranger(HostWindow::Kind::Secondary, kWindowMask, kFrame);
    stranger.visible = true;
    window->key = true;
    app.ordered = {stranger.fakeWidget(), window->fakeWidget()};
    EXPECT_EQ(value("isFocused"), EncodableValue(true));
}

TEST_F(ViewMethods, ShowBringsTheWindowToTheFrontOfTheFocusTest) {
    const auto front = makeWindow(kWindowMask, kFrame);
    impl.registerWindow(front, 1);
    front->key = true;
    app.ordered = {front->fakeWidget(), window->fakeWidget()};
    EXPECT_EQ(value("isFocused", {{"viewId", 1}}), EncodableValue(true));
    value("show");
    runQueued();
    EXPECT_EQ(value("isFocused"), EncodableValue(true));
    // Even as the key window, the other one now lies behind.
    window->key = false;
    EXPECT_EQ(value("isFocused", {{"viewId", 1}}), EncodableValue(false));
}

// ---- window states ----

struct StateCase {
    const char* method;
    std::function<void(FakeHostWindow&)> before;
    Journal actions;
};

TEST_F(ViewMethods, WindowStateMethodsActOnlyWhenTheStateDiffers) {
    const std::vector<StateCase> cases{
        {"maximize", [](FakeHostWindow&) {}, {"zoom"}},
        {"maximize", [](FakeHostWindow& w) { w.zoomed = true; }, {}},
        {"unmaximize", [](FakeHostWindow& w) { w.zoomed = true; }, {"zoom"}},
        {"unmaximize", [](FakeHostWindow&) {}, {}},
        {"minimize", [](FakeHostWindow&) {}, {"miniaturize"}},
        {"restore", [](FakeHostWindow& w) { w.miniaturized = true; }, {"deminiaturize"}},
        {"center", [](FakeHostWindow&) {}, {"center"}},
        {"startResizing", [](FakeHostWindow&) {}, {}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.method);
        const auto fresh = makeWindow(kWindowMask, kFrame);
        impl.registerWindow(fresh, kView);
        c.before(*fresh);
        EXPECT_TRUE(value(QString::fromLatin1(c.method)).isNull());
        EXPECT_EQ(fresh->actions, c.actions);
        EXPECT_EQ(fresh->windowFrame, kFrame);
    }
    EXPECT_FALSE(state().isMaximized);
}

// ---- geometry ----

TEST_F(ViewMethods, BoundsAreTheTopLeftCornerAndTheFrameSize) {
    const EncodableValue bounds = value("getBounds");
    ASSERT_TRUE(bounds.isMap());
    const EncodableMap& map = bounds.toMap();
    EXPECT_EQ(map.size(), 4);
    EXPECT_EQ(*map.find(QStringLiteral("x")), EncodableValue(100.0));
    EXPECT_EQ(*map.find(QStringLiteral("y")), EncodableValue(900.0 - 200.0 - 600.0));
    EXPECT_EQ(*map.find(QStringLiteral("width")), EncodableValue(800.0));
    EXPECT_EQ(*map.find(QStringLiteral("height")), EncodableValue(600.0));
}

TEST_F(ViewMethods, BoundsOnADisplayAboveMeasureFromItsTopEdge) {
    const tamvo::os::Screen above{QRectF(0, 900, 1280, 720), QRectF(0, 900, 1280, 700), QStringLiteral("Above"), 2};
    screens.setScreens({kScreen, above});
    window->windowFrame = QRectF(50, 1000, 400, 300);
    const EncodableMap bounds = value("getBounds").toMap();
    EXPECT_EQ(*bounds.find(QStringLiteral("x")), EncodableValue(50.0));
    EXPECT_EQ(*bounds.find(QStringLiteral("y")), EncodableValue(1620.0 - 1000.0 - 300.0));
}

struct GeometryCase {
    const char* name;
    const char* method;
    EncodableMap arguments;
    QRectF frame;
};

TEST_F(ViewMethods, SizeKeepsTheBottomEdgeAndPositionNeedsBothCoordinates) {
    const std::vector<GeometryCase> cases{
        {"width only", "setSize", {{"width", 500}}, QRectF(100, 200, 500, 600)},
        {"taller: the top edge rises", "setSize", {{"height", 700}}, QRectF(100, 200, 800, 700)},
        {"both", "setSize", {{"width", 320.5}, {"height", 240}}, QRectF(100, 200, 320.5, 240)},
        {"no keys", "setSize", {}, kFrame},
        {"sizes as strings", "setSize", {{"width", "500"}, {"height", true}}, kFrame},
        {"negative width", "setSize", {{"width", -10}}, QRectF(100, 200, 0, 600)},
        {"both coordinates", "setPosition", {{"x", 10}, {"y", 20.5}}, QRectF(10, 900 - 20.5 - 600, 800, 600)},
        {"x only", "setPosition", {{"x", 10}}, kFrame},
        {"y only", "setPosition", {{"y", 10}}, kFrame},
        {"y not a number", "setPosition", {{"x", 10}, {"y", "20"}}, kFrame},
        {"y infinite", "setPosition", {{"x", 10}, {"y", std::numeric_limits<double>::infinity()}}, kFrame},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fresh = makeWindow(kWindowMask, kFrame);
        impl.registerWindow(fresh, kView);
        EXPECT_TRUE(value(QString::fromLatin1(c.method), c.arguments).isNull());
        EXPECT_EQ(fresh->windowFrame, c.frame);
    }
}

TEST_F(ViewMethods, SetSizeRedrawsAndMovesTheTopEdgeOnTheChannel) {
    value("setSize", {{"height", 700}});
    EXPECT_TRUE(window->lastFrameDisplayed);
    const EncodableMap bounds = value("getBounds").toMap();
    // 100 points taller with the bottom edge held: the top edge is 100 points higher.
    EXPECT_EQ(*bounds.find(QStringLiteral("y")), EncodableValue(0.0));
}

// ---- pointer actions and the window menu ----

TEST_F(ViewMethods, DraggingNeedsAnEventBeingHandled) {
    EXPECT_TRUE(value("startDragging").isNull());
    EXPECT_TRUE(window->actions.empty());
    app.currentEvent = true;
    EXPECT_TRUE(value("startDragging").isNull());
    EXPECT_EQ(window->actions, Journal{"performDrag"});
}

struct MenuCase {
    const char* name;
    uint64_t mask;
    std::vector<WindowMenuItem> items;
};

TEST_F(ViewMethods, WindowMenuFollowsTheStyleAndComesAfterTheReply) {
    using Action = WindowMenuItem::Action;
    const WindowMenuItem minimize{QStringLiteral("Minimize"), Action::Miniaturize};
    const WindowMenuItem zoom{QStringLiteral("Zoom"), Action::Zoom};
    const WindowMenuItem separator{QString(), Action::Separator};
    const WindowMenuItem close{QStringLiteral("Close"), Action::PerformClose};
    const std::vector<MenuCase> cases{
        {"neither", style::titled | style::resizable, {zoom}},
        {"miniaturizable", style::titled | style::miniaturizable, {minimize, zoom}},
        {"closable", style::titled | style::closable, {zoom, separator, close}},
        {"both", kWindowMask, {minimize, zoom, separator, close}},
    };
    app.currentEvent = true;
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fresh = makeWindow(c.mask, kFrame);
        impl.registerWindow(fresh, kView);
        EXPECT_TRUE(value("popUpWindowMenu").isNull());
        EXPECT_TRUE(fresh->actions.empty());
        runQueued();
        EXPECT_EQ(fresh->actions, Journal{"popUpMenu"});
        EXPECT_EQ(fresh->lastMenu, c.items);
    }
}

TEST_F(ViewMethods, WindowMenuNeedsAContentViewAndAnEvent) {
    value("popUpWindowMenu");
    runQueued();
    EXPECT_TRUE(window->actions.empty());

    app.currentEvent = true;
    window->contentView = false;
    value("popUpWindowMenu");
    runQueued();
    EXPECT_TRUE(window->actions.empty());
}

}  // namespace test_view_methods
