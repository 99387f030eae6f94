#include "app_hotkeys_settings.h"
#include "main_host_window.h"
#include "capture/assistant_panel_host.h"
#include "capture/bubble_position_store.h"
#include "capture/voice_recorder.h"
#include "channels_product/channel_fakes.h"

#include "clock/virtual_clock.h"
#include "engine/binary_messenger.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_screen_edges.h"
#include "os/fake/fake_screens.h"
#include "os/fake/fake_user_defaults.h"
#include "os/fake/fake_workspace.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamvo {
namespace test_assistant_panel_host {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodResponse;
using test::FakeMethodEnd;
using test::LogTail;

// Answered null.
bool answeredNull(const MethodResponse& answer) {
    return answer.kind == MethodResponse::Kind::Success && answer.result.isNull();
}
bool notImplemented(const MethodResponse& answer) { return answer.kind == MethodResponse::Kind::NotImplemented; }

class FakePanelEngine final : public AssistantPanelEngine {
public:
    QString sessionState() const override { return state; }
    VoiceGestureModifier gestureModifier() const override { return gesture; }
    void typeFromDock() override { calls << QStringLiteral("typeFromDock"); }
    void voiceFromDock() override { calls << QStringLiteral("voiceFromDock"); }
    void endSession() override { calls << QStringLiteral("endSession"); }
    void cancel() override { calls << QStringLiteral("cancel"); }
    void hardCancel() override { calls << QStringLiteral("hardCancel"); }
    bool shouldInterceptKeys() const override { return freeTalk; }

    QString state = QStringLiteral("idle");
    VoiceGestureModifier gesture = VoiceGestureModifier::option;
    bool freeTalk = false;
    QStringList calls;
};

// The host on the fake platform, one end of a messenger pair playing the UI layer. The panel's
// view is 21; view 1 sits in the desk's window. One screen: frame (0, 0, 1440, 900), visible
// frame (0, 0, 1440, 875), screen coordinates (y up).
class AssistantPanelTest : public ::testing::Test {
protected:
    static constexpr uiengine::ViewId panelViewId = 21;
    static constexpr uiengine::ViewId deskViewId = 1;

    AssistantPanelTest() : pair(uiengine::BinaryMessenger::createPair()) {
        screens.setScreens({os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}}, 0);
        ui = std::make_unique<FakeMethodEnd>(pair.second.get(), AssistantPanelHost::channelName);
        host.installOn(pair.first.get());
        host.setEngine(&engine);
        host.captureGates = [this] { return gatesOpen; };
        host.stopReplySpeech = [this] { ++speechStops; };
        host.presentMenu = [this](std::vector<DockMenuItem> items, QWidget&, QPointF at) {
            menu = std::move(items);
            menuAt = at;
        };
        auto* layout = new QVBoxLayout(&panel);
        view = new QWidget(&panel);
        layout->addWidget(view);
        desk = std::make_unique<MainHostWindow>(defaults);
        deskView = new QWidget();
        desk->attachContent(deskView);
        host.findView = [this](uiengine::ViewId id) -> QWidget* {
            if (id == panelViewId) return view;
            if (id == deskViewId) return deskView;
            return nullptr;
        };
    }
    ~AssistantPanelTest() override {
        host.setEngine(nullptr);
        host.findView = nullptr;
        QCoreApplication::processEvents();
    }

    MethodResponse call(const QString& method, EncodableMap arguments) { return ui->call(method, arguments); }
    MethodResponse attach() { return call(QStringLiteral("attach"), {{"viewId", panelViewId}}); }
    // "action" with the host's current revision unless told otherwise.
    MethodResponse action(const QString& name, EncodableMap extra = {}, std::optional<int64_t> revision = std::nullopt) {
        extra.set(QStringLiteral("revision"), revision.value_or(host.revision()));
        extra.set(QStringLiteral("action"), name);
        return call(QStringLiteral("action"), extra);
    }
    MethodResponse present(EncodableValue width, EncodableValue height) {
        return call(QStringLiteral("present"), {{"revision", host.revision()}, {"width", width}, {"height", height}});
    }
    void show(std::shared_ptr<CaptureBubbleModel> m) {
        host.show(std::move(m), recorder);
        QCoreApplication::processEvents();
    }
    std::vector<EncodableMap> sent(const QString& method) const {
        QCoreApplication::processEvents();
        std::vector<EncodableMap> found;
        for (const EncodableValue& argument : ui->argumentsOf(method)) found.push_back(argument.toMap());
        return found;
    }
    EncodableMap lastState() const { return sent(QStringLiteral("state")).back(); }
    // A host made anew on the fake platform, with the UI's end of its channel and the dock where
    // the user left it (or nowhere).
    struct Fresh {
        Fresh(AssistantPanelTest& test, std::optional<QPointF> anchor)
            : host(test.defaults, test.eventTap, test.screens), end(test.pair.second.get(), AssistantPanelHost::channelName) {
            host.installOn(test.pair.first.get());
            test.defaults.remove(BubblePositionStore::dockRightXKey);
            test.defaults.remove(BubblePositionStore::dockTopYKey);
            if (anchor) BubblePositionStore::saveDockAnchor(test.defaults, *anchor);
        }
        AssistantPanelHost host;
        FakeMethodEnd end;
    };
    QRectF frame() const { return host.frameOf(panel); }
    static QStringList keysOf(const EncodableMap& map) {
        QStringList keys;
        for (const auto& [key, value] : map) keys << key.toString();
        return keys;
    }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    os::FakeEventTap eventTap;
    os::FakeScreens screens;
    os::FakeUserDefaults defaults;
    os::FakePermissions permissions;
    VoiceRecorder recorder{std::make_unique<os::FakeAudioInput>(), permissions};
    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> pair;
    AssistantPanelHost host{defaults, eventTap, screens};
    std::unique_ptr<FakeMethodEnd> ui;
    FakePanelEngine engine;
    QWidget panel;
    QWidget* view = nullptr;
    std::unique_ptr<MainHostWindow> desk;
    QWidget* deskView = nullptr;
    std::shared_ptr<CaptureBubbleModel> model = std::make_shared<CaptureBubbleModel>();
    bool gatesOpen = false;
    int speechStops = 0;
    std::vector<DockMenuItem> menu;
    QPointF menuAt;
};

AssistantReply replyWithCards() {
    const EncodableMap ui{{"items", EncodableList{
                                        EncodableMap{{"kind", "task"}, {"id", "t1"}, {"title", "Ship it"}, {"status", "done"}, {"snippet", "notes"}},
                                        EncodableMap{{"kind", "reminder"}, {"id", "r1"}, {"message", "Call"}, {"remindAt", "x"}, {"status", "pending"}},
                                        EncodableMap{{"kind", "event"}, {"id", "e1"}, {"title", "Standup"}, {"startsAt", "soon"}},
                                        EncodableMap{{"kind", "page"}, {"id", "p1"}, {"title", "Plan"}},
                                    }}};
    return AssistantReply{QStringLiteral("Done 👍 twice"), AssistantBubbleUi::parse(EncodableValue(ui)), QStringLiteral("run"), 2, 1};
}

// The nineteen keys in their order, then what mends the failure paths: the reply's undone mark, the
// notice about a request that could not go, whether Retry is offered, and which of the engine's
// drafts the composer shows.
TEST_F(AssistantPanelTest, TheSessionStateHasItsNineteenKeysInOrderAndTheFailureKeys) {
    ASSERT_TRUE(answeredNull(attach()));
    model->replies = {replyWithCards()};
    model->replyIndex = 0;
    model->phase = VoiceBubblePhase::reply();
    model->typedText = QStringLiteral("draft");
    show(model);
    const EncodableMap state = lastState();
    EXPECT_EQ(keysOf(state), (QStringList{"revision", "visible", "phase", "error", "soundOn", "inputMode", "draft", "headline",
                                          "reply", "displayReply", "followUpHint", "replyIndex", "replyCount", "selectionCount",
                                          "actionsEnabled", "canUndo", "items", "cardWidth", "maxHeight",
                                          "undone", "notice", "canRetry", "draftRevision"}));
    EXPECT_FALSE(state.getBool("undone"));
    EXPECT_EQ(state.getString("notice"), QString());
    EXPECT_FALSE(state.getBool("canRetry"));
    EXPECT_EQ(state.getString("phase"), "reply");
    EXPECT_EQ(state.getString("reply"), QStringLiteral("Done 👍 twice"));
    EXPECT_EQ(state.getString("displayReply"), "Done twice");
    EXPECT_EQ(state.getString("followUpHint"), QStringLiteral("Double Alt to speak"));
    EXPECT_EQ(*state.find(QStringLiteral("revision")), EncodableValue(host.revision()));
    EXPECT_EQ(*state.find(QStringLiteral("canUndo")), EncodableValue(true));
    EXPECT_EQ(*state.find(QStringLiteral("cardWidth")), EncodableValue(336.0));
    EXPECT_EQ(*state.find(QStringLiteral("maxHeight")), EncodableValue(835.0));

    const EncodableList items = state.find(QStringLiteral("items"))->toList();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(keysOf(items[0].toMap()), (QStringList{"kind", "id", "op", "title", "detail", "done", "status"}));
    EXPECT_EQ(items[0].toMap().getString("op"), "reopen");
    EXPECT_EQ(items[0].toMap().getString("detail"), "notes");
    const EncodableMap reminder = items[1].toMap();
    EXPECT_EQ(reminder.getString("op"), "done");
    EXPECT_FALSE(reminder.getBool("done", true));
    const EncodableList verbs = reminder.find(QStringLiteral("verbs"))->toList();
    ASSERT_EQ(verbs.size(), 3u);
    EXPECT_EQ(verbs[2], EncodableValue(EncodableMap{{"label", "Tomorrow"}, {"op", "snooze"}, {"body", EncodableMap{{"preset", "tomorrow"}}}}));
    EXPECT_EQ(keysOf(items[2].toMap()), (QStringList{"kind", "id", "title", "detail", "verbs"}));
    EXPECT_EQ(*items[2].toMap().find(QStringLiteral("verbs")), EncodableValue(EncodableList{EncodableMap{{"label", "Delete"}, {"op", "delete"}}}));
    EXPECT_EQ(keysOf(items[3].toMap()), (QStringList{"kind", "id", "title", "detail"}));
}

TEST_F(AssistantPanelTest, PhasesMapToTheWordsThePanelKnows) {
    struct Case {
        VoiceBubblePhase phase;
        bool recording;
        QString expected;
        QString error;
    };
    const std::vector<Case> cases{
        {VoiceBubblePhase::translating("French"), false, "loading", ""},
        {VoiceBubblePhase::error("Nope"), true, "error", "Nope"},
        {VoiceBubblePhase::transcribing(), false, "loading", ""},
        {VoiceBubblePhase::loading(), true, "loading", ""},
        {VoiceBubblePhase::reply(), true, "recording", ""},
        {VoiceBubblePhase::reply(), false, "reply", ""},
        {VoiceBubblePhase::success(), true, "recording", ""},
        {VoiceBubblePhase::listening(), false, "armed", ""},
        {VoiceBubblePhase::armed(), false, "armed", ""},
    };
    for (const Case& c : cases) {
        model->phase = c.phase;
        model->isRecordingTake = c.recording;
        const EncodableMap state = host.sessionState(*model, 7);
        EXPECT_EQ(state.getString("phase"), c.expected) << c.expected.toStdString();
        EXPECT_EQ(state.getString("error"), c.error);
    }
}

TEST_F(AssistantPanelTest, AReplyIndexOutsideTheListPublishesNoReply) {
    model->replies = {replyWithCards(), replyWithCards()};
    model->replyIndex = -1;
    const EncodableMap state = host.sessionState(*model, 1);
    EXPECT_EQ(state.getString("reply", "x"), "");
    EXPECT_EQ(state.getString("displayReply", "x"), "");
    EXPECT_FALSE(state.getBool("canUndo", true));
    EXPECT_TRUE(state.find(QStringLiteral("items"))->toList().empty());
    EXPECT_EQ(*state.find(QStringLiteral("replyCount")), EncodableValue(int64_t(2)));
}

TEST_F(AssistantPanelTest, CardWidthAndMaxHeightFollowThePanelsScreen) {
    struct Case {
        QList<os::Screen> screens;
        double cardWidth;
        double maxHeight;
    };
    const std::vector<Case> cases{
        {{os::Screen{QRectF(0, 0, 1000, 700), QRectF(0, 0, 1000, 680)}}, 300, 640},
        {{os::Screen{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 775)}}, 320, 735},
        {{}, 336, 780},
    };
    for (const Case& c : cases) {
        screens.setScreens(c.screens, 0);
        const EncodableMap state = host.sessionState(*model, 1);
        EXPECT_EQ(*state.find(QStringLiteral("cardWidth")), EncodableValue(c.cardWidth));
        EXPECT_EQ(*state.find(QStringLiteral("maxHeight")), EncodableValue(c.maxHeight));
    }
}

TEST_F(AssistantPanelTest, AttachPublishesTheIdleDockAndRefusesTheDeskAndUnknownViews) {
    for (const EncodableMap& bad : {EncodableMap{{"viewId", deskViewId}}, EncodableMap{{"viewId", int64_t(99)}}, EncodableMap{}}) {
        const MethodResponse answer = call(QStringLiteral("attach"), bad);
        ASSERT_EQ(answer.kind, MethodResponse::Kind::Error);
        EXPECT_EQ(answer.errorCode, "missing-view");
        EXPECT_EQ(answer.errorMessage, "Assistant view missing");
    }
    EXPECT_TRUE(ui->argumentsOf(QStringLiteral("state")).empty());
    EXPECT_TRUE(answeredNull(attach()));
    EXPECT_EQ(host.window, &panel);
    EXPECT_EQ(lastState(), (EncodableMap{{"visible", true}, {"revision", int64_t(1)}, {"phase", "idle"}, {"inputMode", "voice"},
                                         {"replyCount", int64_t(0)}, {"soundOn", true}, {"cardWidth", 336.0}}));
    host.setDockHidden(true);
    EXPECT_EQ(lastState(), (EncodableMap{{"visible", false}, {"revision", int64_t(2)}}));
}

TEST_F(AssistantPanelTest, StaleOrHiddenActionsAreIgnoredAndLogged) {
    int taps = 0;
    model->onTap = [&] { ++taps; };
    attach();
    show(model);
    show(model);
    ASSERT_EQ(host.revision(), 3);
    LogTail log;
    EXPECT_TRUE(answeredNull(action("send", {}, 2)));
    EXPECT_EQ(taps, 0);
    const QStringList lines = log.matching(QStringLiteral("ignored-action"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("clientRevision=2")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("hostRevision=3"));
    EXPECT_TRUE(lines[0].contains("name=send"));

    // The idle dock hidden: nothing is current, whatever the revision.
    host.hide();
    host.setDockHidden(true);
    EXPECT_TRUE(answeredNull(action("typing")));
    EXPECT_TRUE(engine.calls.isEmpty());

    host.setDockHidden(false);
    EXPECT_TRUE(answeredNull(action("send")));
    EXPECT_EQ(taps, 0);  // the model is gone
    EXPECT_TRUE(answeredNull(action("typing")));
    EXPECT_EQ(engine.calls, QStringList{"typeFromDock"});
}

TEST_F(AssistantPanelTest, SessionActionsReachTheModelUnderTheirConditions) {
    QStringList sent;
    int undos = 0;
    QStringList workspace;
    model->inputMode = AssistantInputMode::typing;
    model->onSendText = [&](const QString& text) { sent << text; };
    model->onUndo = [&] { ++undos; };
    model->onWorkspaceAction = [&](const QString& kind, const QString& id, const QString& op, const std::optional<EncodableMap>& body) {
        workspace << kind + "/" + id + "/" + op + (body ? "+body" : "");
    };
    AssistantReply noUndo = replyWithCards();
    noUndo.undoActionCount = 0;
    model->replies = {noUndo};
    attach();
    show(model);

    action("submitText", {{"text", "   "}});
    action("submitText", {{"text", "  hi "}});
    action("submitText", {{"text", int64_t(3)}});
    EXPECT_EQ(sent, QStringList{"  hi "});

    model->setDraft(QStringLiteral("old"));
    const int64_t shown = model->draftRevision;
    action("draft", {{"text", "new"}, {"draftRevision", shown}});
    EXPECT_EQ(model->typedText, "new");
    const std::size_t statesBefore = sent.size() + ui->argumentsOf(QStringLiteral("state")).size();
    action("draft", {{"draftRevision", shown}});
    EXPECT_EQ(model->typedText, "");
    EXPECT_EQ(sent.size() + ui->argumentsOf(QStringLiteral("state")).size(), statesBefore);
    // Typed before the engine put another draft there (a failed request back in the composer): late,
    // it leaves that draft alone, as does a draft that names none.
    model->setDraft(QStringLiteral("remind me to call Sam"));
    action("draft", {{"text", ""}, {"draftRevision", shown}});
    action("draft", {{"text", ""}});
    EXPECT_EQ(model->typedText, "remind me to call Sam");

    EXPECT_TRUE(answeredNull(action("undo")));
    EXPECT_EQ(undos, 0);
    model->replies = {replyWithCards()};
    action("undo");
    EXPECT_EQ(undos, 1);

    action("workspace", {{"kind", "task"}, {"id", "t1"}, {"op", "complete"}, {"body", EncodableMap{{"a", "b"}}}});
    action("workspace", {{"kind", "task"}, {"id", int64_t(1)}, {"op", "complete"}});
    action("workspace", {{"kind", "event"}, {"id", "e1"}, {"op", "delete"}, {"body", "not a map"}});
    model->cardActionsEnabled = false;
    action("workspace", {{"kind", "task"}, {"id", "t1"}, {"op", "complete"}});
    action("undo");
    EXPECT_EQ(workspace, (QStringList{"task/t1/complete+body", "event/e1/delete"}));
    EXPECT_EQ(undos, 1);

    action("voice");
    action("endSession");
    EXPECT_EQ(engine.calls, (QStringList{"voiceFromDock", "endSession"}));

    // Retry reaches the model's retry, only while one is offered, which the state says.
    int retries = 0;
    EXPECT_TRUE(answeredNull(action("retry")));
    EXPECT_FALSE(lastState().getBool("canRetry"));
    model->onRetry = [&] { ++retries; };
    model->notice = QStringLiteral("Cannot reach the server.");
    show(model);
    EXPECT_TRUE(lastState().getBool("canRetry"));
    EXPECT_EQ(lastState().getString("notice"), QStringLiteral("Cannot reach the server."));
    action("retry");
    EXPECT_EQ(retries, 1);

    EXPECT_TRUE(notImplemented(action("spin")));
    EXPECT_TRUE(notImplemented(call(QStringLiteral("action"), {{"revision", host.revision()}})));
    EXPECT_TRUE(notImplemented(call(QStringLiteral("bogus"), {})));
}

TEST_F(AssistantPanelTest, PlacementFollowsTheDockAnchor) {
    struct Case {
        const char* name;
        std::optional<QPointF> stored;
        double width;
        double height;
        QRectF frame;
        double maxHeight;
        bool above;
        bool onLeft;
        QPointF anchor;
    };
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, 400, 300, QRectF(1028, 555, 392, 300), 847, false, false, QPointF(1420, 855)},
        {"low left", QPointF(200, 100), 400, 300, QRectF(28, 48, 392, 300), 819, true, true, QPointF(200, 100)},
        {"off screen", QPointF(5000, -300), 200, 100, QRectF(1232, 8, 200, 100), 859, true, false, QPointF(1432, 60)},
        {"short", std::nullopt, 100, 20, QRectF(1300, 815, 120, 40), 884, false, false, QPointF(1420, 855)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh made(*this, c.stored);
        AssistantPanelHost& fresh = made.host;
        FakeMethodEnd& end = made.end;
        fresh.place(panel, c.width, c.height);
        QCoreApplication::processEvents();
        EXPECT_EQ(fresh.frameOf(panel), c.frame);
        EXPECT_EQ(fresh.dockAnchor(), std::optional<QPointF>(c.anchor));
        // The clamped anchor stays in memory only.
        EXPECT_EQ(BubblePositionStore::loadDockAnchor(defaults), c.stored);
        const std::vector<EncodableValue> placements = end.argumentsOf(QStringLiteral("placement"));
        ASSERT_EQ(placements.size(), 1u);
        EXPECT_EQ(placements[0], EncodableValue(EncodableMap{
                                     {"panelAbove", c.above}, {"dockOnLeft", c.onLeft}, {"maxHeight", c.maxHeight}, {"cardGap", 0.0}}));
    }
}

// An un-maximised desk's title, with the window manager's buttons, is never under the card: it
// goes past the title just below the dock (the dock staying where it is), and ends short of a
// title with room enough beyond the dock. A maximised desk lies beside the dock anyway.
TEST_F(AssistantPanelTest, TheCardKeepsClearOfAnUnmaximisedDesksTitle) {
    struct Case {
        const char* name;
        std::optional<QPointF> stored;
        QRect desk;  // the desk's window, the toolkit's coordinates (y down)
        bool maximised;
        bool above;
        double cardGap;
        double maxHeight;
    };
    // The screen's height is 900: a title from y 110 (the window's top) to 148 (its own bar's end)
    // lies from 790 down to 752 here; the default dock's bottom edge is at 803.
    const std::vector<Case> cases{
        {"title just below the dock", std::nullopt, QRect(500, 110, 960, 640), false, false, 803 - 752, 847},
        {"maximised", std::nullopt, QRect(500, 110, 960, 640), true, false, 0, 847},
        {"title beside the card's column", std::nullopt, QRect(0, 110, 960, 640), false, false, 0, 847},
        // Dock low: the card grows upwards and ends short of a title 262 above the dock's top.
        {"title above a low dock", QPointF(1420, 100), QRect(500, 500, 960, 300), false, true, 0, 52 + 262},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh made(*this, c.stored);
        AssistantPanelHost& fresh = made.host;
        FakeMethodEnd& end = made.end;
        desk->setWindowState(Qt::WindowNoState);
        desk->setMinimumSize(0, 0);
        desk->setGeometry(c.desk);
        desk->show();
        if (c.maximised) desk->setWindowState(Qt::WindowMaximized);
        ASSERT_TRUE(test::processEventsUntil([&] { return desk->isVisible() && desk->isMaximized() == c.maximised; }));
        fresh.place(panel, 400, 300);
        QCoreApplication::processEvents();
        const std::vector<EncodableValue> placements = end.argumentsOf(QStringLiteral("placement"));
        ASSERT_EQ(placements.size(), 1u);
        const EncodableMap placement = placements[0].toMap();
        EXPECT_EQ(*placement.find(QStringLiteral("panelAbove")), EncodableValue(c.above));
        EXPECT_EQ(*placement.find(QStringLiteral("cardGap")), EncodableValue(c.cardGap));
        EXPECT_EQ(*placement.find(QStringLiteral("maxHeight")), EncodableValue(c.maxHeight));
        // Measured again with the gap in, the frame takes it in, the dock staying where it was; the
        // placement stays the same.
        fresh.place(panel, 400, 300 + c.cardGap);
        QCoreApplication::processEvents();
        EXPECT_EQ(end.argumentsOf(QStringLiteral("placement")).back(), placements[0]);
        const QRectF frame = fresh.frameOf(panel);
        EXPECT_EQ(frame.height(), 300 + c.cardGap);
        if (!c.above) EXPECT_EQ(frame.y() + frame.height(), 855) << "the dock's top where it was";
    }
    // The dock alone under a title just below it: the room to grow into a reply stays (a dock that
    // was told to end short of the title would never become a reply).
    Fresh made(*this, std::nullopt);
    AssistantPanelHost& fresh = made.host;
    FakeMethodEnd& end = made.end;
    desk->setWindowState(Qt::WindowNoState);
    desk->setGeometry(QRect(500, 110, 960, 640));
    ASSERT_TRUE(test::processEventsUntil([&] { return !desk->isMaximized(); }));
    fresh.place(panel, 172, 60);
    QCoreApplication::processEvents();
    ASSERT_FALSE(end.argumentsOf(QStringLiteral("placement")).empty());
    EXPECT_EQ(*end.argumentsOf(QStringLiteral("placement")).back().toMap().find(QStringLiteral("maxHeight")), EncodableValue(847.0));
    EXPECT_EQ(fresh.frameOf(panel).height(), 60) << "no gap without a card";
    desk->hide();
}

TEST_F(AssistantPanelTest, PresentPlacesOnlyForTheCurrentRevisionAndRealSizes) {
    attach();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(answeredNull(present(400.0, nan)));
    EXPECT_TRUE(answeredNull(present(int64_t(400), int64_t(300))));
    EXPECT_TRUE(answeredNull(call(QStringLiteral("present"), {{"revision", host.revision() - 1}, {"width", 400.0}, {"height", 300.0}})));
    EXPECT_TRUE(ui->argumentsOf(QStringLiteral("placement")).empty());
    EXPECT_FALSE(host.dockAnchor());

    EXPECT_TRUE(answeredNull(present(400.0, 300.0)));
    EXPECT_EQ(ui->argumentsOf(QStringLiteral("placement")).size(), 1u);
    EXPECT_EQ(frame(), QRectF(1028, 555, 392, 300));
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(AssistantPanelTest, ADragMovesThePanelAndStoresTheUnclampedAnchor) {
    attach();
    present(400.0, 300.0);
    eventTap.setMouseLocation(QPointF(1300, 800));
    action("dragStart");
    eventTap.setMouseLocation(QPointF(1500, 880));
    action("dragUpdate");
    EXPECT_EQ(frame(), QRectF(1228, 635, 392, 300));
    action("dragEnd");
    // Right and top edges of the dropped frame, kept as they were; the placement pulls it back.
    EXPECT_EQ(BubblePositionStore::loadDockAnchor(defaults), std::optional<QPointF>(QPointF(1620, 935)));
    EXPECT_EQ(host.dockAnchor(), std::optional<QPointF>(QPointF(1432, 867)));
    EXPECT_EQ(frame(), QRectF(1040, 567, 392, 300));
    // A drag update after the end has nothing to move from.
    eventTap.setMouseLocation(QPointF(0, 0));
    action("dragUpdate");
    EXPECT_EQ(frame(), QRectF(1040, 567, 392, 300));
}

TEST_F(AssistantPanelTest, HidingTheDockLastsUntilShowDockButASessionShowsItsPanel) {
    int refreshes = 0;
    host.setDockMenuRefresher([&] { ++refreshes; });
    model->phase = VoiceBubblePhase::reply();
    model->replies = {replyWithCards()};
    attach();
    show(model);
    present(300.0, 200.0);
    ASSERT_TRUE(panel.isVisible());

    action("hideDock");
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(host.visible);
    EXPECT_EQ(lastState(), (EncodableMap{{"visible", false}, {"revision", host.revision()}}));
    EXPECT_EQ(refreshes, 1);

    show(model);
    EXPECT_TRUE(host.visible);
    EXPECT_TRUE(lastState().getBool("visible"));
    present(300.0, 200.0);
    EXPECT_TRUE(panel.isVisible());

    host.hide();
    EXPECT_FALSE(host.visible);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(lastState().getString("phase"), "idle");
    EXPECT_FALSE(lastState().getBool("visible", true));

    host.setDockHidden(false);
    EXPECT_TRUE(host.visible);
    EXPECT_TRUE(lastState().getBool("visible"));
    EXPECT_EQ(refreshes, 2);
}

TEST_F(AssistantPanelTest, ToggleSoundStopsTheReplyAndRepublishes) {
    attach();
    show(model);
    action("toggleSound");
    EXPECT_EQ(speechStops, 1);
    EXPECT_FALSE(lastState().getBool("soundOn", true));
    EXPECT_EQ(defaults.boolValue(AssistantPreferenceStore::soundOnKey), std::optional<bool>(false));
    host.hide();
    action("toggleSound");
    EXPECT_EQ(speechStops, 1);
    EXPECT_EQ(lastState().getString("phase"), "idle");
    EXPECT_TRUE(lastState().getBool("soundOn"));
}

TEST_F(AssistantPanelTest, TheContextMenuOffersWhatTheSessionAllows) {
    host.showContextMenu();
    EXPECT_TRUE(menu.empty());  // no panel window yet
    attach();
    const auto titles = [this] {
        QStringList list;
        for (const DockMenuItem& item : menu) list << (item.separator ? QStringLiteral("-") : item.title);
        return list;
    };
    action("contextMenu");
    EXPECT_EQ(titles(), (QStringList{"Spoken replies", "-", "Hide Dock"}));
    EXPECT_TRUE(menu[0].checked);

    engine.state = QStringLiteral("recording");
    action("contextMenu");
    EXPECT_EQ(titles(), (QStringList{"Spoken replies", "End Tamvo session", "-", "Hide Dock"}));
    menu[1].run();
    EXPECT_EQ(engine.calls, QStringList{"hardCancel"});
    menu[3].run();
    EXPECT_TRUE(host.dockHidden());
    menu[0].run();
    EXPECT_FALSE(AssistantPreferenceStore::soundOn(defaults));
}

TEST_F(AssistantPanelTest, TheMenuOfTheOptionsButtonOpensAtTheButtonElseAtThePointer) {
    attach();
    panel.resize(300, 100);
    eventTap.setMouseLocation(QPointF(5, 895));
    action("contextMenu", {{"anchorX", 120.0}, {"anchorY", 40.0}});
    EXPECT_FALSE(menu.empty());
    EXPECT_EQ(menuAt, QPointF(view->mapFrom(&panel, QPoint(120, 40)))) << "where the button said, in the view";
    action("contextMenu");
    EXPECT_EQ(menuAt, QPointF(view->mapFromGlobal(QPoint(5, 5)))) << "a secondary click: at the pointer";
}

TEST_F(AssistantPanelTest, TheDockKeepsItsBandAtTheTopWithoutBeingPushedDownByIt) {
    os::FakeScreenEdges edges;
    attach();
    present(172.0, 52.0);
    ASSERT_NE(panel.windowHandle(), nullptr);
    // The default place, 20 points below the visible frame's top right: the band from the top of
    // the screen to the dock's bottom, as wide as the dock.
    EXPECT_EQ(edges.bandOf(panel.windowHandle()).edge, os::ScreenEdge::top);
    EXPECT_EQ(edges.bandOf(panel.windowHandle()).area, QRect(1248, 45, 172, 52));
    const QRectF before = frame();
    // The window manager leaves the band out of the visible frame from then on.
    screens.setScreens({os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 803)}}, 0);
    present(172.0, 52.0);
    EXPECT_EQ(frame(), before) << "the dock stays where it was";
    EXPECT_EQ(edges.bandOf(panel.windowHandle()).edge, os::ScreenEdge::top);
    // Dropped in the middle of the screen, it keeps nothing; at the bottom, the bottom band.
    eventTap.setMouseLocation(QPointF(1300, 800));
    action("dragStart");
    eventTap.setMouseLocation(QPointF(700, 400));
    action("dragUpdate");
    action("dragEnd");
    EXPECT_EQ(edges.bandOf(panel.windowHandle()).edge, os::ScreenEdge::none);
    action("dragStart");
    eventTap.setMouseLocation(QPointF(700, 20));
    action("dragUpdate");
    action("dragEnd");
    EXPECT_EQ(edges.bandOf(panel.windowHandle()).edge, os::ScreenEdge::bottom);
}

TEST_F(AssistantPanelTest, TheKeyboardTapLivesOnlyWhileATakeRecordsAndCancelsOnEscapeOnce) {
    attach();
    EXPECT_FALSE(host.keyboardTapInstalled());
    model->isRecordingTake = true;
    show(model);
    EXPECT_FALSE(host.keyboardTapInstalled()) << "the gates are closed";
    gatesOpen = true;
    model->isRecordingTake = false;
    show(model);
    EXPECT_FALSE(host.keyboardTapInstalled()) << "a session without a take leaves the keys alone";
    model->isRecordingTake = true;
    show(model);
    ASSERT_TRUE(host.keyboardTapInstalled());
    EXPECT_EQ(eventTap.tapCount(), 1);
    show(model);
    EXPECT_EQ(eventTap.tapCount(), 1);

    const auto key = [](quint16 code, bool repeat = false, quint64 flags = 0, QString characters = {}) {
        return os::InputEvent{os::InputEventType::keyDown, code, flags, repeat, characters, characters};
    };
    // The tap decides on the input thread; what a key does runs on the main thread after.
    EXPECT_EQ(eventTap.activeTapThreads(), QList<os::TapHandlerThread>{os::TapHandlerThread::input});
    EXPECT_FALSE(eventTap.inject(key(os::KeyCodes::escape)));
    EXPECT_FALSE(eventTap.inject(key(os::KeyCodes::escape, true)));
    EXPECT_FALSE(eventTap.inject(key(os::KeyCodes::escape, true)));
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.calls, QStringList{"cancel"});

    // Free talk: Tab and printable keys switch to typing; Command, Control and control characters pass.
    QStringList typed;
    model->onSwitchToTyping = [&](const QString& text) { typed << text; };
    EXPECT_TRUE(eventTap.inject(key(4, false, 0, "h")));
    engine.freeTalk = true;
    // The session says so as it shows again.
    show(model);
    struct Case {
        os::InputEvent event;
        bool reaches;
    };
    const std::vector<Case> cases{
        {key(48), false},
        {key(4, false, 0, "h"), false},
        {key(4, false, os::EventFlags::command, "h"), true},
        {key(4, false, os::EventFlags::control, "h"), true},
        {key(36, false, 0, "\r"), true},
        {key(122), true},
    };
    for (const Case& c : cases) EXPECT_EQ(eventTap.inject(c.event), c.reaches) << c.event.keyCode;
    QCoreApplication::processEvents();
    EXPECT_EQ(typed, (QStringList{"", "h"}));

    // A platform switch-off is undone while the take goes on.
    eventTap.disableTaps();
    QCoreApplication::processEvents();
    EXPECT_FALSE(eventTap.inject(key(os::KeyCodes::escape)));
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.calls, (QStringList{"cancel", "cancel"}));

    // The take ends: the keys go back at once, whatever the session shows next.
    model->isRecordingTake = false;
    show(model);
    EXPECT_FALSE(host.keyboardTapInstalled());
    EXPECT_EQ(eventTap.tapCount(), 0);
    EXPECT_TRUE(eventTap.inject(key(os::KeyCodes::escape)));

    // Hiding the session ends a take's tap too.
    model->isRecordingTake = true;
    show(model);
    ASSERT_TRUE(host.keyboardTapInstalled());
    host.hide();
    EXPECT_FALSE(host.keyboardTapInstalled());
    EXPECT_EQ(engine.calls.size(), 2);
}

TEST_F(AssistantPanelTest, TheWatchdogGivesTheKeysBackWhenTheTakeStopsWantingThem) {
    attach();
    gatesOpen = true;
    model->isRecordingTake = true;
    show(model);
    ASSERT_TRUE(host.keyboardTapInstalled());
    LogTail log;
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(host.keyboardTapInstalled()) << "still wanted";
    // Nothing told the host, but the capture gates closed (capture was disarmed).
    gatesOpen = false;
    clock.advance(AssistantPanelHost::keyboardWatchdogInterval);
    EXPECT_FALSE(host.keyboardTapInstalled());
    EXPECT_EQ(eventTap.tapCount(), 0);
    EXPECT_EQ(log.matching(QStringLiteral("keyboard-tap-released")).size(), 1);
}

TEST_F(AssistantPanelTest, WithoutAnActiveTapTheAttemptIsLoggedOncePerTake) {
    gatesOpen = true;
    eventTap.failTapCreation(os::TapLocation::hid, os::EventTapError{});
    eventTap.failTapCreation(os::TapLocation::session, os::EventTapError{});
    LogTail log;
    attach();
    show(model);
    EXPECT_EQ(log.matching(QStringLiteral("keyboard-tap-unavailable")).size(), 0) << "no take, no attempt";
    model->isRecordingTake = true;
    for (int refresh = 0; refresh < 14; ++refresh) show(model);
    EXPECT_FALSE(host.keyboardTapInstalled());
    EXPECT_EQ(log.matching(QStringLiteral("keyboard-tap-unavailable")).size(), 1) << "one attempt per take";
    // The next take tries again; the session level is the second choice.
    model->isRecordingTake = false;
    show(model);
    eventTap.failTapCreation(os::TapLocation::session, std::nullopt);
    model->isRecordingTake = true;
    show(model);
    EXPECT_TRUE(host.keyboardTapInstalled());
    EXPECT_EQ(log.matching(QStringLiteral("keyboard-tap-ready")).size(), 1);
    EXPECT_EQ(log.matching(QStringLiteral("keyboard-tap-unavailable")).size(), 1);
}

TEST_F(AssistantPanelTest, BandsStreamOnlyWhileATakeRecords) {
    attach();
    model->isRecordingTake = true;
    show(model);
    EXPECT_TRUE(host.bandsRunning());
    const std::vector<EncodableValue> bands = ui->argumentsOf(QStringLiteral("bands"));
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].toList().size(), 5u);
    EXPECT_TRUE(bands[0].toList()[0].isDouble());
    model->isRecordingTake = false;
    show(model);
    EXPECT_FALSE(host.bandsRunning());
}

TEST_F(AssistantPanelTest, TypingTakesTheKeyboardOnlyWhileTheComposerIsOpen) {
    attach();
    model->inputMode = AssistantInputMode::typing;
    model->phase = VoiceBubblePhase::reply();
    show(model);
    LogTail log;
    present(300.0, 200.0);
    EXPECT_FALSE(host.typingFocused());
    EXPECT_TRUE(log.matching(QStringLiteral("typing-focus")).isEmpty());

    // The composer's field has the focus inside the panel: taking the keyboard keeps it there.
    auto* field = new QLineEdit(view);
    field->setFocusPolicy(Qt::StrongFocus);
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    model->phase = VoiceBubblePhase::armed();
    show(model);
    present(300.0, 200.0);
    EXPECT_EQ(log.matching(QStringLiteral("typing-focus")).size(), 1);
    EXPECT_EQ(panel.focusWidget(), field);

    model->inputMode = AssistantInputMode::voice;
    show(model);
    present(300.0, 200.0);
    EXPECT_FALSE(host.typingFocused());
}

// A typed session takes the keyboard from the application the user was in and gives it back when
// it ends, unless the user went to another application meanwhile.
TEST_F(AssistantPanelTest, AnEndedTypedSessionGivesTheKeyboardBack) {
    os::FakeWorkspace workspace;
    workspace.addApplication(os::RunningApplication{77, QStringLiteral("mousepad"), QStringLiteral("Mousepad")});
    workspace.addApplication(os::RunningApplication{88, QStringLiteral("xterm"), QStringLiteral("XTerm")});
    host.setWorkspace(&workspace);
    attach();
    auto* field = new QLineEdit(view);
    field->setFocusPolicy(Qt::StrongFocus);
    field->show();
    field->setFocus(Qt::OtherFocusReason);

    struct Case {
        const char* what;
        bool userLeft;
        QList<os::FakeWorkspace::Activation> expected;
    };
    const std::vector<Case> cases{
        {"Esc ends it", false, {{77, true}}},
        {"the user went to another application", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workspace.bringToFront(77);
        model->inputMode = AssistantInputMode::typing;
        model->phase = VoiceBubblePhase::armed();
        show(model);
        present(300.0, 200.0);
        const qsizetype before = workspace.activations().size();
        // The panel has the keyboard now; the desktop sees us in front.
        workspace.bringToFront(c.userLeft ? 88 : 0);
        host.hide();
        EXPECT_EQ(workspace.activations().mid(before), c.expected);
    }

    // A click on the dock gave our window the keyboard before the composer opened: the keyboard
    // goes back to the application the user was in before, once the composer closes with the
    // reply.
    host.lastForeignApp = [] { return std::optional<qint64>(77); };
    workspace.bringToFront(0);
    model->inputMode = AssistantInputMode::typing;
    model->phase = VoiceBubblePhase::armed();
    show(model);
    present(300.0, 200.0);
    qsizetype before = workspace.activations().size();
    model->phase = VoiceBubblePhase::loading();
    show(model);
    present(300.0, 200.0);
    EXPECT_EQ(workspace.activations().mid(before), (QList<os::FakeWorkspace::Activation>{{77, true}}));
    host.hide();
    host.lastForeignApp = nullptr;

    // A session that never took the keyboard gives nothing back.
    workspace.bringToFront(77);
    model->inputMode = AssistantInputMode::voice;
    show(model);
    before = workspace.activations().size();
    host.hide();
    EXPECT_EQ(workspace.activations().size(), before);
}

}  // namespace test_assistant_panel_host
}  // namespace tamvo
