#include "panels_fixture.h"

#include "capture/bubble_position_store.h"
#include "capture/capture_bubble.h"
#include "capture/voice_recorder.h"

#include "engine/engine.h"
#include "capture/panel_background.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_compositing.h"
#include "os/fake/fake_permissions.h"

#include <QApplication>
#include <QCloseEvent>

#include <cmath>
#include <limits>

namespace test_capture_panels {

using namespace std::chrono_literals;
using tamvo::BubblePositionStore;
using tamvo::CaptureBubbleModel;
using tamvo::CapturePanelsHost;
using tamvo::RewritePanel;
using tamvo::VoiceBubblePhase;
using tamvo::test::PanelsFixture;
using tamvo::test::settle;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodResponse;

const QString kDictate = CapturePanelsHost::dictateKind;
const QString kRefine = CapturePanelsHost::refineKind;
const QString kMeeting = CapturePanelsHost::meetingKind;

bool answeredNothing(const MethodResponse& response) {
    return response.kind == MethodResponse::Kind::Success && response.result.isNull();
}

EncodableMap meetingState(std::optional<QString> status, std::optional<bool> paused, int64_t seconds, double micLevel) {
    EncodableMap state{{"meetingType", "general"}, {"summaryLanguage", "en"}};
    if (status) state.set(QStringLiteral("status"), *status);
    state.set(QStringLiteral("statusText"), "Recording");
    if (paused) state.set(QStringLiteral("paused"), *paused);
    state.set(QStringLiteral("seconds"), seconds);
    state.set(QStringLiteral("micLevel"), micLevel);
    state.set(QStringLiteral("systemLevel"), micLevel / 2);
    state.set(QStringLiteral("systemAudio"), true);
    return state;
}

class CapturePanelsHostTest : public PanelsFixture {
protected:
    // Meeting actions as the meeting panel controller receives them.
    void recordMeetingActions() {
        host.meetingAction = [this](const QString& name, const EncodableMap& arguments) {
            meetingActions << name;
            meetingArguments.push_back(arguments);
        };
    }
    QStringList meetingActions;
    std::vector<EncodableMap> meetingArguments;
};

TEST_F(CapturePanelsHostTest, PublishAddsKindVisibilityAndARevisionAndHideLeavesExactlyThose) {
    host.publish(kDictate, EncodableMap{{"phase", "recording"}, {"label", "CLEAN"}});
    host.publish(kDictate, EncodableMap{{"phase", "loading"}, {"label", "CLEAN"}});
    host.hide(kDictate);
    // A kind that was never published starts its revisions at the hide.
    host.hide(kMeeting);
    settle();

    const auto dictate = states(kDictate);
    ASSERT_EQ(dictate.size(), 3u);
    EXPECT_EQ(dictate[0], (EncodableMap{{"phase", "recording"}, {"label", "CLEAN"}, {"kind", "dictate"}, {"visible", true},
                                        {"revision", int64_t(1)}}));
    EXPECT_EQ(dictate[1].getInt("revision"), 2);
    EXPECT_EQ(dictate[2], (EncodableMap{{"kind", "dictate"}, {"visible", false}, {"revision", int64_t(3)}}));
    EXPECT_EQ(*host.snapshot(kDictate), dictate[2]);
    EXPECT_EQ(states(kMeeting), (std::vector<EncodableMap>{{{"kind", "meeting"}, {"visible", false}, {"revision", int64_t(1)}}}));
    EXPECT_EQ(host.revision(kRefine), 0);
    EXPECT_EQ(host.snapshot(kRefine), nullptr);
}

TEST_F(CapturePanelsHostTest, MeetingUpdatesOfTimeAndLevelsKeepTheRevision) {
    recordMeetingActions();
    struct Step {
        const char* what;
        std::function<void()> change;
        int64_t revision;
    };
    const std::vector<Step> steps{
        {"first publish", [&] { host.publish(kMeeting, meetingState("recording", false, 1, 0.2)); }, 1},
        {"seconds and levels", [&] { host.publish(kMeeting, meetingState("recording", false, 2, 0.7)); }, 1},
        {"status", [&] { host.publish(kMeeting, meetingState("processing", false, 2, 0.7)); }, 2},
        {"paused", [&] { host.publish(kMeeting, meetingState("processing", true, 2, 0.7)); }, 3},
        {"paused again, later", [&] { host.publish(kMeeting, meetingState("processing", true, 9, 0.1)); }, 3},
        {"status gone", [&] { host.publish(kMeeting, meetingState(std::nullopt, true, 9, 0.1)); }, 4},
        {"both without status", [&] { host.publish(kMeeting, meetingState(std::nullopt, true, 10, 0.1)); }, 4},
        {"pause flag gone", [&] { host.publish(kMeeting, meetingState(std::nullopt, std::nullopt, 10, 0.1)); }, 5},
        {"hide", [&] { host.hide(kMeeting); }, 6},
        {"same state after a hide", [&] { host.publish(kMeeting, meetingState(std::nullopt, std::nullopt, 10, 0.1)); }, 7},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(host.revision(kMeeting), step.revision) << step.what;
        EXPECT_EQ(host.snapshot(kMeeting)->getInt("revision"), step.revision) << step.what;
    }

    // An action drawn from the update before the last level-only one still counts.
    const int64_t drawn = host.revision(kMeeting);
    host.publish(kMeeting, meetingState(std::nullopt, std::nullopt, 11, 0.9));
    EXPECT_TRUE(answeredNothing(action(kMeeting, "bookmark", EncodableMap{{"seconds", 11}}, EncodableValue(drawn))));
    ASSERT_EQ(meetingActions, QStringList{"bookmark"});
    EXPECT_EQ(meetingArguments[0],
              (EncodableMap{{"kind", "meeting"}, {"revision", drawn}, {"seconds", 11}, {"action", "bookmark"}}));
}

TEST_F(CapturePanelsHostTest, StaleAndHiddenPanelCallsAreIgnoredAndAnsweredWithNothing) {
    recordMeetingActions();
    ASSERT_TRUE(answeredNothing(attach(kMeeting)));
    host.publish(kMeeting, meetingState("recording", false, 1, 0.2));
    host.publish(kMeeting, meetingState("processing", false, 1, 0.2));
    const int64_t current = host.revision(kMeeting);
    ASSERT_EQ(current, 2);

    struct Case {
        const char* what;
        std::optional<EncodableValue> revision;
        EncodableMap extra;
    };
    const std::vector<Case> cases{
        {"an older revision", EncodableValue(current - 1), {}},
        {"a newer revision", EncodableValue(current + 1), {}},
        {"the revision as a floating-point number", EncodableValue(double(current)), {}},
        {"the revision as text", EncodableValue(QStringLiteral("2")), {}},
        {"no revision", EncodableValue(), {}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(answeredNothing(action(kMeeting, "pause", c.extra, c.revision))) << c.what;
        EXPECT_TRUE(answeredNothing(present(kMeeting, 300, 100, c.revision))) << c.what;
        EXPECT_FALSE(windowOf(kMeeting).isVisible()) << c.what;
    }
    // A call without an action name.
    EXPECT_TRUE(answeredNothing(call("action", kMeeting)));
    EXPECT_TRUE(meetingActions.isEmpty());

    // Hidden: the current revision no longer counts either.
    host.hide(kMeeting);
    EXPECT_TRUE(answeredNothing(action(kMeeting, "pause")));
    EXPECT_TRUE(answeredNothing(present(kMeeting, 300, 100)));
    EXPECT_FALSE(windowOf(kMeeting).isVisible());
    EXPECT_TRUE(meetingActions.isEmpty());

    // The same call is handled while the panel shows that revision.
    host.publish(kMeeting, meetingState("processing", false, 1, 0.2));
    EXPECT_TRUE(answeredNothing(action(kMeeting, "pause")));
    EXPECT_EQ(meetingActions, QStringList{"pause"});
}

TEST_F(CapturePanelsHostTest, ForeignKindsAndMethodsAreNotImplemented) {
    struct Case {
        const char* what;
        QString method;
        EncodableValue arguments;
    };
    const std::vector<Case> cases{
        {"unknown method", "show", EncodableMap{{"kind", "dictate"}, {"revision", 0}}},
        {"assistant kind", "attach", EncodableMap{{"kind", "assistant"}, {"viewId", 11}}},
        {"no kind", "present", EncodableMap{{"revision", 0}, {"width", 100}, {"height", 40}}},
        {"kind not a text", "action", EncodableMap{{"kind", 1}, {"action", "send"}}},
        {"arguments not a map", "attach", EncodableValue(QStringLiteral("dictate"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui->call(c.method, c.arguments).kind, MethodResponse::Kind::NotImplemented) << c.what;
    }
    EXPECT_EQ(host.window(kDictate), nullptr);
}

TEST_F(CapturePanelsHostTest, AttachNeedsAPanelViewAndNeverTakesTheDesk) {
    const std::vector<std::pair<const char*, EncodableMap>> refused{
        {"the desk's view", EncodableMap{{"viewId", deskViewId}}},
        {"an unknown view", EncodableMap{{"viewId", 99}}},
        {"no view id", EncodableMap{}},
        {"a view id as text", EncodableMap{{"viewId", "11"}}},
        {"a fractional view id", EncodableMap{{"viewId", 11.5}}},
    };
    for (const auto& [what, extra] : refused) {
        const MethodResponse response = call("attach", kDictate, extra);
        EXPECT_EQ(response.kind, MethodResponse::Kind::Error) << what;
        EXPECT_EQ(response.errorCode, "missing-view") << what;
        EXPECT_EQ(response.errorMessage, "Capture view missing") << what;
        EXPECT_EQ(host.window(kDictate), nullptr) << what;
    }
    EXPECT_FALSE(desk->isVisible());

    // A whole number sent as floating point is a view id all the same.
    EXPECT_TRUE(answeredNothing(call("attach", kDictate, EncodableMap{{"viewId", 11.0}})));
    EXPECT_EQ(host.window(kDictate), &windowOf(kDictate));
}

TEST_F(CapturePanelsHostTest, TheEngineLookupFindsPanelViewsButNotTheMainView) {
    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    const uiengine::ViewId deskView = engine.createView();
    engine.setMainView(deskView);
    const uiengine::ViewId panelView = engine.createView();
    QWidget panelWindow;
    engine.viewWidget(panelView)->setParent(&panelWindow);

    CapturePanelsHost installed(eventTap, screens, defaults);
    installed.install(engine);
    tamvo::test::FakeMethodEnd panelUi(engine.uiMessenger(), CapturePanelsHost::channelName);
    const auto attachView = [&](uiengine::ViewId id) {
        return panelUi.call("attach", EncodableMap{{"kind", "meeting"}, {"revision", EncodableValue()}, {"viewId", id}});
    };
    EXPECT_EQ(attachView(deskView).errorCode, "missing-view");
    EXPECT_EQ(attachView(panelView + 1).errorCode, "missing-view");
    EXPECT_TRUE(answeredNothing(attachView(panelView)));
    EXPECT_EQ(installed.window(kMeeting), &panelWindow);
}

TEST_F(CapturePanelsHostTest, WithoutACompositorEveryPanelPaintsItsOwnOpaqueBackground) {
    const tamvo::os::FakeCompositing noCompositor(false);
    for (const QString& kind : {kDictate, kRefine, kMeeting}) {
        ASSERT_TRUE(answeredNothing(attach(kind))) << kind.toStdString();
        QWidget& window = windowOf(kind);
        EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground)) << kind.toStdString();
        EXPECT_TRUE(window.autoFillBackground()) << kind.toStdString();
        EXPECT_EQ(window.palette().color(QPalette::Window), QColor::fromRgba(tamvo::kPanelFill)) << kind.toStdString();
        // What the window shows at its corner, outside any card its view draws: opaque and light,
        // never black.
        window.resize(120, 80);
        const QColor corner = window.grab().toImage().pixelColor(1, 1);
        EXPECT_EQ(corner.alpha(), 255) << kind.toStdString();
        EXPECT_GT(corner.lightness(), 200) << kind.toStdString();
    }
}

TEST_F(CapturePanelsHostTest, AttachStylesTheWindowAndSendsTheStoredStateAgain) {
    host.publish(kDictate, EncodableMap{{"phase", "recording"}});
    settle();
    ui->clear();
    const tamvo::test::LogTail log;

    for (const QString& kind : {kDictate, kRefine, kMeeting}) {
        ASSERT_TRUE(answeredNothing(attach(kind))) << kind.toStdString();
        QWidget& window = windowOf(kind);
        EXPECT_EQ(host.window(kind), &window);
        const Qt::WindowFlags flags = window.windowFlags();
        // The rewrite window has a title bar, a close button and resize edges; the others are overlays.
        EXPECT_EQ(flags.testFlag(Qt::FramelessWindowHint), kind != kRefine) << kind.toStdString();
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint)) << kind.toStdString();
        EXPECT_EQ(window.windowType(), kind == kRefine ? Qt::Window : Qt::Tool) << kind.toStdString();
        if (kind == kRefine) {
            EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
            EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
            EXPECT_NE(window.minimumSize(), window.maximumSize()) << "resizable";
        }
        // The dictation bubble never takes the keyboard; the meeting panel may, when clicked.
        EXPECT_EQ(flags.testFlag(Qt::WindowDoesNotAcceptFocus), kind == kDictate) << kind.toStdString();
        EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground)) << kind.toStdString();
        EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating)) << kind.toStdString();
        EXPECT_FALSE(window.isVisible()) << "attaching never shows a panel";
    }
    EXPECT_EQ(windowOf(kRefine).windowTitle(), "Tamvo");
    EXPECT_EQ(windowOf(kRefine).minimumSize(), QSize(420, 280));

    // Only the published kind had a state to send again.
    ASSERT_EQ(ui->calls().size(), 1u);
    EXPECT_EQ(ui->calls()[0].method, "state");
    EXPECT_EQ(ui->calls()[0].arguments, EncodableValue(*host.snapshot(kDictate)));

    const QStringList ready = log.matching("capture-panels ready");
    ASSERT_EQ(ready.size(), 3) << ready.join('\n').toStdString();
    EXPECT_TRUE(ready[0].endsWith("TamvoCapture I capture-panels ready kind=dictate viewId=11")) << ready[0].toStdString();
    EXPECT_TRUE(ready[2].endsWith("kind=meeting viewId=13")) << ready[2].toStdString();
}

TEST_F(CapturePanelsHostTest, PresentClampsTheReportedSizeAndPlacesTheHiddenPanel) {
    struct Case {
        const char* what;
        QString kind;
        EncodableValue width;
        EncodableValue height;
        std::optional<QPointF> stored;
        QRectF expected;
    };
    const std::vector<Case> cases{
        // Centred, 22 points above the bottom of the visible frame.
        {"dictate, too narrow and too tall", kDictate, 20, 900, std::nullopt, QRectF(670, 92, 100, 600)},
        {"dictate, floating-point size", kDictate, 300.0, 80.0, std::nullopt, QRectF(570, 92, 300, 80)},
        {"dictate at its stored origin", kDictate, 300, 80, QPointF(200, 300), QRectF(200, 300, 300, 80)},
        {"dictate, stored origin off screen", kDictate, 300, 80, QPointF(5000, -40), QRectF(1132, 78, 300, 80)},
        // The top right corner of the visible frame, 20 points in.
        {"meeting", kMeeting, 400, 120, std::nullopt, QRectF(1020, 735, 400, 120)},
        {"meeting, too wide and too flat", kMeeting, 700, 30, std::nullopt, QRectF(820, 815, 600, 40)},
        {"meeting ignores the dictation origin", kMeeting, 400, 120, QPointF(200, 300), QRectF(1020, 735, 400, 120)},
    };
    for (const QString& kind : {kDictate, kMeeting}) ASSERT_TRUE(answeredNothing(attach(kind)));
    for (const Case& c : cases) {
        if (c.stored) BubblePositionStore::saveDictate(defaults, *c.stored);
        else defaults.remove(BubblePositionStore::dictateOriginXKey);
        host.hide(c.kind);
        host.publish(c.kind, EncodableMap{{"status", "recording"}});
        EXPECT_TRUE(answeredNothing(present(c.kind, c.width, c.height))) << c.what;
        EXPECT_EQ(frame(c.kind), c.expected) << c.what;
        EXPECT_TRUE(windowOf(c.kind).isVisible()) << c.what;
    }
    // Widget geometry is the same frame in top-left coordinates, flipped about the screen's 900.
    host.hide(kDictate);
    defaults.remove(BubblePositionStore::dictateOriginXKey);
    host.publish(kDictate, EncodableMap{});
    present(kDictate, 20, 900);
    EXPECT_EQ(windowOf(kDictate).geometry(), QRect(670, 208, 100, 600));
}

// The meeting panel never lies under the assistant's dock, which a take brings to the front.
TEST_F(CapturePanelsHostTest, AMeetingPanelKeepsClearOfTheDock) {
    struct Case {
        const char* what;
        std::optional<QRectF> dock;
        QRectF expected;
    };
    const std::vector<Case> cases{
        {"no dock", std::nullopt, QRectF(1020, 735, 400, 120)},
        // The dock in its corner: the panel goes to its left, at the same height.
        {"the dock in the corner", QRectF(1248, 803, 172, 52), QRectF(836, 735, 400, 120)},
        {"a dock elsewhere", QRectF(200, 100, 172, 52), QRectF(1020, 735, 400, 120)},
        {"the dock dragged along the top", QRectF(1020, 803, 172, 52), QRectF(608, 735, 400, 120)},
    };
    ASSERT_TRUE(answeredNothing(attach(kMeeting)));
    for (const Case& c : cases) {
        host.keepClearOf = [&c] { return c.dock; };
        host.hide(kMeeting);
        host.publish(kMeeting, EncodableMap{{"status", "recording"}});
        present(kMeeting, 400, 120);
        EXPECT_EQ(frame(kMeeting), c.expected) << c.what;
        if (c.dock) EXPECT_FALSE(frame(kMeeting).intersects(*c.dock)) << c.what;
    }
}

TEST_F(CapturePanelsHostTest, AVisiblePanelKeepsItsCentreLineAndBottomEdgeWhenItsSizeChanges) {
    ASSERT_TRUE(answeredNothing(attach(kDictate)));
    BubblePositionStore::saveDictate(defaults, QPointF(400, 300));
    host.publish(kDictate, EncodableMap{});
    present(kDictate, 300, 100);
    ASSERT_EQ(frame(kDictate), QRectF(400, 300, 300, 100));
    present(kDictate, 100, 240);
    EXPECT_EQ(frame(kDictate), QRectF(500, 300, 100, 240));
    // The stored origin no longer matters while the bubble is up.
    BubblePositionStore::saveDictate(defaults, QPointF(20, 90));
    present(kDictate, 500, 40);
    EXPECT_EQ(frame(kDictate), QRectF(300, 300, 500, 40));
}

TEST_F(CapturePanelsHostTest, PresentWithoutAUsableSizeOnlyBringsThePanelToFront) {
    ASSERT_TRUE(answeredNothing(attach(kMeeting)));
    windowOf(kMeeting).setGeometry(QRect(50, 60, 345, 123));
    const std::vector<std::pair<const char*, EncodableMap>> cases{
        {"no width", EncodableMap{{"height", 100}}},
        {"height not a number", EncodableMap{{"width", 300}, {"height", "100"}}},
        {"width not finite", EncodableMap{{"width", std::numeric_limits<double>::infinity()}, {"height", 100}}},
        {"height NaN", EncodableMap{{"width", 300}, {"height", std::nan("")}}},
    };
    for (const auto& [what, extra] : cases) {
        host.hide(kMeeting);
        host.publish(kMeeting, EncodableMap{});
        EXPECT_TRUE(answeredNothing(call("present", kMeeting, extra))) << what;
        EXPECT_TRUE(windowOf(kMeeting).isVisible()) << what;
        EXPECT_EQ(windowOf(kMeeting).geometry(), QRect(50, 60, 345, 123)) << what;
    }
}

TEST_F(CapturePanelsHostTest, DraggingMovesThePanelAndOnlyTheDictationBubbleRemembersWhereItWasLeft) {
    for (const QString& kind : {kMeeting, kDictate}) {
        SCOPED_TRACE(kind.toStdString());
        ASSERT_TRUE(answeredNothing(attach(kind)));
        BubblePositionStore::saveDictate(defaults, QPointF(400, 300));
        host.publish(kind, EncodableMap{});
        present(kind, 200, 100);
        const QRectF start = frame(kind);

        eventTap.setMouseLocation(QPointF(500, 500));
        action(kind, "dragUpdate");
        EXPECT_EQ(frame(kind), start) << "no drag was started";

        action(kind, "dragStart");
        eventTap.setMouseLocation(QPointF(560, 470));
        action(kind, "dragUpdate");
        EXPECT_EQ(frame(kind), start.translated(60, -30));

        // Far off the screen while dragging; the end of the drag brings it back inside.
        eventTap.setMouseLocation(QPointF(-900, 2000));
        action(kind, "dragUpdate");
        EXPECT_EQ(frame(kind).topLeft(), start.topLeft() + QPointF(-1400, 1500));
        action(kind, "dragEnd");
        EXPECT_EQ(frame(kind), QRectF(8, 767, 200, 100));

        // The drag is over: moving the mouse moves nothing.
        eventTap.setMouseLocation(QPointF(700, 300));
        action(kind, "dragUpdate");
        EXPECT_EQ(frame(kind), QRectF(8, 767, 200, 100));
        const auto stored = BubblePositionStore::loadDictate(defaults);
        EXPECT_EQ(stored, kind == kDictate ? QPointF(8, 767) : QPointF(400, 300));
    }
}

TEST_F(CapturePanelsHostTest, TheDictateStateFollowsTheBubbleModel) {
    struct Case {
        VoiceBubblePhase phase;
        const char* expectedPhase;
        const char* message;
    };
    const std::vector<Case> cases{
        {VoiceBubblePhase::translating(QStringLiteral("French")), "translating", "Translating to French…"},
        {VoiceBubblePhase::error(QStringLiteral("Too short")), "error", "Too short"},
        {VoiceBubblePhase::transcribing(), "loading", ""},
        {VoiceBubblePhase::loading(), "loading", ""},
        {VoiceBubblePhase::success(), "success", ""},
        {VoiceBubblePhase::listening(), "recording", ""},
        {VoiceBubblePhase::armed(), "recording", ""},
        {VoiceBubblePhase::reply(), "recording", ""},
        {VoiceBubblePhase::held(QStringLiteral("Click into a text field")), "held", "Click into a text field"},
    };
    CaptureBubbleModel model;
    model.label = QStringLiteral("CLEAN");
    model.isHold = true;
    model.latchOpen = true;
    model.latchIndex = 2;
    model.latchCount = 5;
    model.selectionPartCount = 3;
    for (const Case& c : cases) {
        model.phase = c.phase;
        model.onRetry = c.phase.isError() ? std::function<void()>([] {}) : nullptr;
        const bool held = c.phase.kind() == VoiceBubblePhase::Case::held;
        model.heldText = held ? QStringLiteral("the words") : QString();
        model.onCopy = held ? std::function<void()>([] {}) : nullptr;
        model.onPasteHere = held ? std::function<void()>([] {}) : nullptr;
        EXPECT_EQ(CapturePanelsHost::dictateState(model),
                  (EncodableMap{{"phase", c.expectedPhase}, {"label", "CLEAN"}, {"message", QString::fromUtf8(c.message)},
                                {"hold", true}, {"latch", true}, {"latchIndex", int64_t(2)}, {"latchCount", int64_t(5)},
                                {"selectionCount", int64_t(3)}, {"retry", c.phase.isError()},
                                {"text", held ? "the words" : ""}, {"copy", held}, {"pasteHere", held}}))
            << c.expectedPhase;
    }
}

class DictateBubbleTest : public CapturePanelsHostTest {
protected:
    DictateBubbleTest() : recorder(std::make_unique<tamvo::os::FakeAudioInput>(), permissions) {
        model->label = QStringLiteral("CLEAN");
    }
    void show(VoiceBubblePhase phase) {
        model->phase = std::move(phase);
        host.showDictate(model, recorder);
        settle();
    }
    // The recorder publishes new band levels; answers them as the host sends them.
    EncodableList speak(float level) {
        recorder.updateLevel(level, tamvo::AudioBands{level, level / 2, level / 3, level / 4, level / 5},
                             tamvo::SpeechFrame{});
        EncodableList expected;
        for (const float band : recorder.audioBands()) expected.emplace_back(double(band));
        return expected;
    }

    tamvo::os::FakePermissions permissions;
    tamvo::VoiceRecorder recorder;
    std::shared_ptr<CaptureBubbleModel> model = std::make_shared<CaptureBubbleModel>();
};

TEST_F(DictateBubbleTest, ActionsReachTheModelAndTheDismissHandler) {
    QStringList calls;
    model->onTap = [&] { calls << "tap"; };
    host.onDictateDismiss = [&] { calls << "dismiss"; };
    show(VoiceBubblePhase::loading());
    EXPECT_FALSE(host.snapshot(kDictate)->getBool("retry"));

    action(kDictate, "retry");
    action(kDictate, "send");
    action(kDictate, "unknown");
    action(kDictate, "dismiss");
    EXPECT_EQ(calls, (QStringList{"tap", "dismiss"}));

    calls.clear();
    // The retry callback shows the bubble again, which replaces the model's actions while it runs.
    model->onRetry = [&] {
        calls << "retry";
        model->onRetry = nullptr;
        show(VoiceBubblePhase::listening());
    };
    show(VoiceBubblePhase::error(QStringLiteral("No words were returned. Try again.")));
    EXPECT_TRUE(host.snapshot(kDictate)->getBool("retry"));
    EXPECT_EQ(host.snapshot(kDictate)->getString("message"), "No words were returned. Try again.");
    action(kDictate, "retry");
    EXPECT_EQ(calls, QStringList{"retry"});
    EXPECT_EQ(host.snapshot(kDictate)->getString("phase"), "recording");

    // Once hidden, the bubble's model is forgotten.
    host.hide(kDictate);
    host.publish(kDictate, EncodableMap{});
    calls.clear();
    action(kDictate, "send");
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(DictateBubbleTest, BandsGoOutAtMostEvery70MillisecondsWithTheLatestLevels) {
    recorder.start(true);
    show(VoiceBubblePhase::listening());
    ASSERT_TRUE(host.bandsRunning());
    // The subscription starts with the levels of the moment.
    ASSERT_EQ(bands().size(), 1u);
    EXPECT_EQ(bands()[0], (EncodableList{0.0, 0.0, 0.0, 0.0, 0.0}));

    advance(10ms);
    speak(0.1f);
    advance(10ms);
    speak(0.2f);
    advance(10ms);
    const EncodableList third = speak(0.3f);
    advance(39ms);
    EXPECT_EQ(bands().size(), 1u) << "nothing before the interval ends";
    advance(1ms);
    ASSERT_EQ(bands().size(), 2u);
    EXPECT_EQ(bands()[1], third) << "only the latest levels of the interval";

    // A further recording publish keeps the one subscription.
    show(VoiceBubblePhase::armed());
    advance(5ms);
    const EncodableList held = speak(0.4f);
    advance(64ms);
    EXPECT_EQ(bands().size(), 2u);
    advance(1ms);
    ASSERT_EQ(bands().size(), 3u);
    EXPECT_EQ(bands()[2], held);

    // A quiet interval sends nothing; the next change goes out at once.
    advance(200ms);
    EXPECT_EQ(bands().size(), 3u);
    const EncodableList fresh = speak(0.5f);
    settle();
    ASSERT_EQ(bands().size(), 4u);
    EXPECT_EQ(bands()[3], fresh);

    // Another phase ends the stream; recording again restarts it; hiding ends it for good.
    show(VoiceBubblePhase::transcribing());
    EXPECT_FALSE(host.bandsRunning());
    advance(100ms);
    speak(0.6f);
    advance(100ms);
    EXPECT_EQ(bands().size(), 4u);
    show(VoiceBubblePhase::listening());
    EXPECT_TRUE(host.bandsRunning());
    EXPECT_EQ(bands().size(), 5u);
    host.hide(kDictate);
    EXPECT_FALSE(host.bandsRunning());
    advance(100ms);
    speak(0.7f);
    advance(100ms);
    EXPECT_EQ(bands().size(), 5u);
    for (const EncodableList& levels : bands()) {
        ASSERT_EQ(levels.size(), 5u);
        for (const EncodableValue& level : levels) EXPECT_TRUE(level.isDouble());
    }
}

class RefinePanelTest : public CapturePanelsHostTest {
protected:
    RefinePanelTest() : panel(std::make_unique<RewritePanel>(host)) {
        panel->onStop = [this] { calls << "stop"; };
        panel->onClose = [this] { calls << "close"; };
        panel->onReplace = [this](const QString& text) { calls << "replace:" + text; };
        panel->onRerun = [this](const QString& mode) { calls << "rerun:" + mode; };
        panel->onFreeform = [this](const QString& instruction) { calls << "freeform:" + instruction; };
    }
    QStringList calls;
    std::unique_ptr<RewritePanel> panel;
};

TEST_F(RefinePanelTest, PanelActionsAreGuardedByWhatThePanelShows) {
    enum class Shows { working, failed, failedReplace, ready, idle };
    struct Case {
        const char* what;
        Shows shows;
        QString action;
        EncodableMap extra;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"replace while working", Shows::working, "replace", {}, {}},
        {"replace after a failed run", Shows::failed, "replace", {}, {}},
        {"replace again after a failed replace", Shows::failedReplace, "replace", {}, {"replace:Better words."}},
        {"replace without text", Shows::idle, "replace", {}, {}},
        {"replace", Shows::ready, "replace", {}, {"replace:Better words."}},
        {"rerun while working", Shows::working, "rerun", {{"mode", "formal"}}, {}},
        {"rerun with a foreign mode", Shows::ready, "rerun", {{"mode", "tweet"}}, {}},
        {"rerun without a mode", Shows::ready, "rerun", {}, {}},
        {"rerun", Shows::failed, "rerun", {{"mode", "formal"}}, {"rerun:formal"}},
        {"instruction while working", Shows::working, "instruction", {{"text", "Shorter"}}, {}},
        {"blank instruction", Shows::ready, "instruction", {{"text", " \n\t "}}, {}},
        {"instruction not a text", Shows::ready, "instruction", {{"text", 4}}, {}},
        {"instruction, sent as typed", Shows::idle, "instruction", {{"text", " Shorter "}}, {"freeform: Shorter "}},
        {"stop while working", Shows::working, "stop", {}, {"stop"}},
        {"close", Shows::ready, "close", {}, {"stop", "close"}},
        {"unknown", Shows::ready, "undo", {}, {}},
    };
    for (const Case& c : cases) {
        panel->show(std::nullopt, "Refine writing", "refine");
        panel->isStreaming = c.shows == Shows::working;
        panel->errorMessage = c.shows == Shows::failed || c.shows == Shows::failedReplace
                                  ? std::optional<QString>("Rewrite returned empty text.")
                                  : std::nullopt;
        panel->streamingText = c.shows == Shows::ready || c.shows == Shows::failedReplace ? "Better words." : "";
        calls.clear();
        EXPECT_TRUE(answeredNothing(action(kRefine, c.action, c.extra))) << c.what;
        EXPECT_EQ(calls, c.expected) << c.what;
        EXPECT_EQ(host.snapshot(kRefine)->getBool("visible"), c.action != "close") << c.what;
    }

    // The rewrite panel state is gone: its actions do nothing.
    panel->show(std::nullopt, "Refine writing", "refine");
    panel.reset();
    calls.clear();
    EXPECT_TRUE(answeredNothing(action(kRefine, "close")));
    EXPECT_TRUE(answeredNothing(action(kRefine, "stop")));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(host.snapshot(kRefine)->getBool("visible"));
}

TEST_F(RefinePanelTest, TheRefineWindowHangsBelowTheSelectionOrNearTheTopOfTheScreen) {
    ASSERT_TRUE(answeredNothing(attach(kRefine)));
    struct Case {
        const char* what;
        std::optional<QRectF> selection;
        int mainScreen;
        QPointF origin;
    };
    // Without a usable selection the window's top is 80 points below the visible top (875).
    const std::vector<Case> cases{
        {"no selection", std::nullopt, 0, QPointF(460, 435)},
        {"8 points wide", QRectF(600, 500, 8, 40), 0, QPointF(460, 435)},
        {"8 points tall", QRectF(600, 500, 40, 8), 0, QPointF(460, 435)},
        {"just large enough", QRectF(700, 600, 10, 10), 0, QPointF(445, 228)},
        {"near the left edge", QRectF(0, 700, 100, 20), 0, QPointF(8, 328)},
        {"near the bottom", QRectF(600, 100, 200, 30), 0, QPointF(440, 78)},
        // Without a main screen the stand-in frame (0, 0, 1440, 900) sets the top.
        {"no main screen", std::nullopt, -1, QPointF(460, 460)},
    };
    const QList<tamvo::os::Screen> all = screens.screens();
    for (const Case& c : cases) {
        screens.setScreens(all, c.mainScreen);
        host.positionRewrite(c.selection);
        EXPECT_EQ(frame(kRefine), QRectF(c.origin, QSizeF(520, 360))) << c.what;
        EXPECT_EQ(host.rewriteBounds(), c.selection) << c.what;
    }
    screens.setScreens(all, 0);

    // "present" shows the window where it was placed, whatever size it reports.
    panel->show(QRectF(700, 600, 10, 10), "Refine writing", "refine");
    EXPECT_TRUE(answeredNothing(present(kRefine, 20, 900)));
    EXPECT_TRUE(windowOf(kRefine).isVisible());
    EXPECT_EQ(frame(kRefine), QRectF(445, 228, 520, 360));
}

TEST_F(RefinePanelTest, ARefineWindowThatAttachesLaterIsPlacedNearTheStoredSelection) {
    panel->show(QRectF(0, 700, 100, 20), "Refine writing", "refine");
    EXPECT_EQ(host.window(kRefine), nullptr);
    ASSERT_TRUE(answeredNothing(attach(kRefine)));
    EXPECT_EQ(frame(kRefine), QRectF(8, 328, 520, 360));
    // The panel that attaches late draws the current state at once.
    const auto sent = states(kRefine);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(sent[1].getInt("session"), 1);
}

TEST_F(RefinePanelTest, EscapeStopsTheRewriteAnywhereButTheMeetingOnlyFromItsOwnPanel) {
    host.meetingAction = [this](const QString& name, const EncodableMap& arguments) {
        calls << "meeting:" + name + (arguments.isEmpty() ? "" : "+args");
    };
    const tamvo::os::InputEvent escape{tamvo::os::InputEventType::keyDown, CapturePanelsHost::escapeKeyCode};
    const tamvo::os::InputEvent letter{tamvo::os::InputEventType::keyDown, 0};
    using Destination = tamvo::os::FakeEventTap::Destination;

    // The dictation bubble alone gets no Esc handling.
    host.publish(kDictate, EncodableMap{});
    EXPECT_FALSE(host.escapeMonitorsInstalled());
    EXPECT_TRUE(eventTap.inject(escape, Destination::thisApplication));

    ASSERT_TRUE(answeredNothing(attach(kMeeting)));
    host.publish(kMeeting, meetingState("recording", false, 1, 0.1));
    panel->show(std::nullopt, "Refine writing", "refine");
    EXPECT_EQ(eventTap.globalMonitorCount(), 1);
    EXPECT_EQ(eventTap.localMonitorCount(), 1);

    EXPECT_TRUE(eventTap.inject(letter));
    EXPECT_TRUE(eventTap.inject(letter, Destination::thisApplication));
    EXPECT_TRUE(calls.isEmpty());

    // Esc typed in another application stops the rewrite and leaves the meeting alone.
    EXPECT_TRUE(eventTap.inject(escape)) << "a global monitor cannot swallow";
    EXPECT_EQ(calls, (QStringList{"stop", "close"}));
    EXPECT_FALSE(host.snapshot(kRefine)->getBool("visible"));
    calls.clear();
    EXPECT_TRUE(eventTap.inject(escape));
    EXPECT_TRUE(calls.isEmpty()) << calls.join(',').toStdString();

    // Esc in another of our windows (the desk) is that window's: not acted on, not swallowed.
    EXPECT_TRUE(eventTap.inject(escape, Destination::thisApplication));
    EXPECT_TRUE(calls.isEmpty()) << calls.join(',').toStdString();

    // With the meeting panel holding the keyboard, its Esc reaches the meeting and is swallowed.
    QWidget& meetingWindow = windowOf(kMeeting);
    meetingWindow.show();
    QApplication::setActiveWindow(&meetingWindow);
    ASSERT_TRUE(host.hasKeyboard(kMeeting));
    EXPECT_FALSE(eventTap.inject(escape, Destination::thisApplication));
    EXPECT_EQ(calls, QStringList{"meeting:dismiss"});
    calls.clear();
    EXPECT_TRUE(eventTap.inject(escape)) << "typed elsewhere: the global monitor sees it";
    EXPECT_TRUE(calls.isEmpty());

    host.hide(kMeeting);
    EXPECT_EQ(eventTap.globalMonitorCount(), 0);
    EXPECT_EQ(eventTap.localMonitorCount(), 0);
    calls.clear();
    EXPECT_TRUE(eventTap.inject(escape, Destination::thisApplication));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(RefinePanelTest, FocusGivesTheRefineWindowTheKeyboard) {
    ASSERT_TRUE(answeredNothing(attach(kRefine)));
    panel->show(std::nullopt, "Refine writing", "refine");
    EXPECT_FALSE(windowOf(kRefine).isVisible());
    action(kRefine, "focus");
    EXPECT_TRUE(windowOf(kRefine).isVisible());
    EXPECT_TRUE(windowOf(kRefine).isActiveWindow());
    EXPECT_TRUE(viewOf(kRefine).hasFocus());
    // Nothing but the refine panel asks for the keyboard.
    host.publish(kMeeting, EncodableMap{});
    ASSERT_TRUE(answeredNothing(attach(kMeeting)));
    action(kMeeting, "focus");
    EXPECT_FALSE(windowOf(kMeeting).isVisible());
}

TEST_F(RefinePanelTest, TheRefineWindowsCloseButtonStopsTheRewriteButKeepsTheWindow) {
    ASSERT_TRUE(answeredNothing(attach(kRefine)));
    panel->show(std::nullopt, "Refine writing", "refine");
    present(kRefine, 0, 0);
    ASSERT_TRUE(windowOf(kRefine).isVisible());

    EXPECT_FALSE(windowOf(kRefine).close());
    EXPECT_EQ(calls, (QStringList{"stop", "close"}));
    EXPECT_FALSE(windowOf(kRefine).isVisible());
    EXPECT_FALSE(host.snapshot(kRefine)->getBool("visible"));
    EXPECT_EQ(host.window(kRefine), &windowOf(kRefine));

    // Another window's close is not the rewrite panel's business.
    calls.clear();
    panel->show(std::nullopt, "Refine writing", "refine");
    EXPECT_FALSE(host.windowShouldClose(&windowOf(kMeeting)));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(host.snapshot(kRefine)->getBool("visible"));
}

}  // namespace test_capture_panels
