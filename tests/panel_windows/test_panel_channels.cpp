#include "channels_product/channel_fakes.h"
#include "clock/virtual_clock.h"
#include "engine/engine.h"
#include "windows/panel_windows.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_panel_channels {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodResponse;

// Counts the notifications of one observable value.
class Notices {
public:
    explicit Notices(PanelObservable& value) {
        _connection = QObject::connect(&value, &PanelObservable::changed, [this] { ++_count; });
    }
    ~Notices() { QObject::disconnect(_connection); }
    int take() { return std::exchange(_count, 0); }

private:
    QMetaObject::Connection _connection;
    int _count = 0;
};

// The native hosts' ends of the two panel channels, with the UI ends bound as start-up binds them.
class PanelChannelsTest : public ::testing::Test {
protected:
    PanelChannelsTest() {
        resetPanelWindowsForTesting();
        bindCaptureWindows(engine.uiMessenger());
        bindAssistantPanel(engine.uiMessenger());
    }
    ~PanelChannelsTest() override { resetPanelWindowsForTesting(); }

    static EncodableMap placement(EncodableValue above, EncodableValue left, EncodableValue maxHeight) {
        EncodableMap map;
        if (!above.isNull()) map.set(QStringLiteral("panelAbove"), above);
        if (!left.isNull()) map.set(QStringLiteral("dockOnLeft"), left);
        if (!maxHeight.isNull()) map.set(QStringLiteral("maxHeight"), maxHeight);
        return map;
    }

    static void expectNullSuccess(const MethodResponse& response, const std::string& what) {
        EXPECT_EQ(response.kind, MethodResponse::Kind::Success) << what;
        EXPECT_TRUE(response.result.isNull()) << what;
    }

    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    test::FakeMethodEnd assistantHost{engine.nativeMessenger(), kAssistantPanelChannel};
    test::FakeMethodEnd captureHost{engine.nativeMessenger(), kCapturePanelsChannel};
};

TEST_F(PanelChannelsTest, ValuesStartEmptyWithTheThreeCaptureKindsInOrder) {
    EXPECT_FALSE(panelWindowsEnabled());
    EXPECT_TRUE(assistantWindowState().value().isEmpty());
    EXPECT_TRUE(assistantPlacement().value().isEmpty());
    EXPECT_TRUE(assistantAudioBands().value().empty());
    EXPECT_TRUE(dictateAudioBands().value().empty());
    EXPECT_EQ(captureWindowStates().kinds(), (QStringList{"dictate", "refine", "meeting"}));
    for (const QString& kind : captureWindowStates().kinds()) {
        ASSERT_NE(captureWindowStates().find(kind), nullptr) << kind.toStdString();
        EXPECT_TRUE(captureWindowStates().find(kind)->value().isEmpty()) << kind.toStdString();
    }
    EXPECT_EQ(captureWindowStates().find(QStringLiteral("translate")), nullptr);
    EXPECT_EQ(captureWindowStates().find(QStringLiteral("Dictate")), nullptr);
}

TEST_F(PanelChannelsTest, EveryAssistantStatePushIsStoredWholeAndNotifies) {
    Notices notices(assistantWindowState());
    const EncodableMap first{{"revision", 4}, {"visible", true}, {"phase", "reply"},
                             {"items", EncodableList{EncodableMap{{"kind", "task"}, {"id", "t1"}}}}};
    expectNullSuccess(assistantHost.call(QStringLiteral("state"), first), "state");
    EXPECT_EQ(assistantWindowState().value(), first);
    EXPECT_EQ(notices.take(), 1);

    // The same content again is a new value all the same.
    expectNullSuccess(assistantHost.call(QStringLiteral("state"), first), "state again");
    EXPECT_EQ(notices.take(), 1);

    // A push replaces the map; nothing of the one before is kept.
    const EncodableMap idle{{"revision", 5}, {"visible", false}};
    assistantHost.call(QStringLiteral("state"), idle);
    EXPECT_EQ(assistantWindowState().value(), idle);
    EXPECT_EQ(notices.take(), 1);
}

TEST_F(PanelChannelsTest, PlacementIsStoredOnlyWhenOneOfItsThreeValuesChanges) {
    Notices notices(assistantPlacement());
    struct Step {
        const char* what;
        EncodableMap push;
        bool stored;
    };
    const EncodableMap extra{{"panelAbove", true}, {"dockOnLeft", false}, {"maxHeight", 501}, {"note", "x"}};
    const std::vector<Step> steps{
        {"all three absent equals the empty start", EncodableMap{}, false},
        {"explicit nulls equal absent keys", EncodableMap{{"panelAbove", nullptr}, {"maxHeight", nullptr}}, false},
        {"a first real placement", placement(true, false, 500), true},
        {"the same three values", placement(true, false, 500), false},
        {"a number equals its double", placement(true, false, 500.0), false},
        {"only maxHeight differs", placement(true, false, 501), true},
        {"other keys are not compared", extra, false},
        {"only dockOnLeft differs", placement(true, true, 501), true},
        {"only panelAbove differs", placement(false, true, 501), true},
        {"a key dropped reads as null", placement(false, true, nullptr), true},
    };
    EncodableMap expected;
    for (const Step& step : steps) {
        expectNullSuccess(assistantHost.call(QStringLiteral("placement"), step.push), step.what);
        if (step.stored) expected = step.push;
        EXPECT_EQ(notices.take(), step.stored ? 1 : 0) << step.what;
        EXPECT_EQ(assistantPlacement().value(), expected) << step.what;
    }
}

TEST_F(PanelChannelsTest, BandsOfEitherChannelBecomeDoublesInOrder) {
    struct Case {
        const char* what;
        EncodableValue push;
        std::vector<double> stored;
    };
    const std::vector<Case> cases{
        {"integers and doubles", EncodableList{3, 0.5, int64_t(-2), 0}, {3.0, 0.5, -2.0, 0.0}},
        {"an empty list", EncodableList{}, {}},
        {"a typed list of doubles", uiengine::Float64List{0.25, 1.0}, {0.25, 1.0}},
        {"a typed list of 32-bit integers", uiengine::Int32List{7, 1}, {7.0, 1.0}},
        {"a typed list of 64-bit integers", uiengine::Int64List{9}, {9.0}},
    };
    struct Target {
        test::FakeMethodEnd& host;
        ObservableList& value;
        const char* name;
    };
    for (const Target& target : {Target{assistantHost, assistantAudioBands(), "assistant"},
                                 Target{captureHost, dictateAudioBands(), "capture"}}) {
        Notices notices(target.value);
        for (const Case& c : cases) {
            const std::string what = std::string(target.name) + ": " + c.what;
            expectNullSuccess(target.host.call(QStringLiteral("bands"), c.push), what);
            EXPECT_EQ(target.value.value(), c.stored) << what;
            EXPECT_EQ(notices.take(), 1) << what;
        }
    }
    // Each channel writes its own list.
    assistantHost.call(QStringLiteral("bands"), EncodableList{1});
    captureHost.call(QStringLiteral("bands"), EncodableList{2, 2});
    EXPECT_EQ(assistantAudioBands().value(), std::vector<double>{1.0});
    EXPECT_EQ(dictateAudioBands().value(), (std::vector<double>{2.0, 2.0}));
}

TEST_F(PanelChannelsTest, CaptureStateGoesToItsKindWholeAndOtherKindsAreIgnored) {
    Notices dictate(*captureWindowStates().find(CaptureWindowKind::dictate));
    Notices refine(*captureWindowStates().find(CaptureWindowKind::refine));
    Notices meeting(*captureWindowStates().find(CaptureWindowKind::meeting));

    const EncodableMap refineState{{"kind", "refine"}, {"revision", 2}, {"visible", true}, {"text", "draft"}};
    expectNullSuccess(captureHost.call(QStringLiteral("state"), refineState), "refine");
    EXPECT_EQ(captureWindowStates().find(CaptureWindowKind::refine)->value(), refineState);
    EXPECT_EQ(refine.take(), 1);
    EXPECT_EQ(dictate.take() + meeting.take(), 0);

    const std::vector<std::pair<const char*, EncodableMap>> ignored{
        {"an unknown kind", EncodableMap{{"kind", "translate"}, {"revision", 1}}},
        {"a kind in other letters", EncodableMap{{"kind", "Meeting"}, {"revision", 1}}},
        {"no kind", EncodableMap{{"revision", 1}, {"visible", true}}},
        {"a kind that is not text", EncodableMap{{"kind", 1}, {"revision", 1}}},
    };
    for (const auto& [what, push] : ignored) {
        expectNullSuccess(captureHost.call(QStringLiteral("state"), push), what);
        EXPECT_EQ(dictate.take() + refine.take() + meeting.take(), 0) << what;
    }
    EXPECT_EQ(captureWindowStates().find(CaptureWindowKind::refine)->value(), refineState);
    EXPECT_TRUE(captureWindowStates().find(CaptureWindowKind::dictate)->value().isEmpty());
    EXPECT_TRUE(captureWindowStates().find(CaptureWindowKind::meeting)->value().isEmpty());
}

TEST_F(PanelChannelsTest, MalformedPushesFailAsChannelErrorsAndStoreNothing) {
    // Something stored first, so that "unchanged" is visible.
    const EncodableMap state{{"revision", 1}, {"visible", true}};
    const EncodableMap place = placement(true, false, 300);
    const EncodableMap meeting{{"kind", "meeting"}, {"revision", 1}};
    assistantHost.call(QStringLiteral("state"), state);
    assistantHost.call(QStringLiteral("placement"), place);
    assistantHost.call(QStringLiteral("bands"), EncodableList{1, 2});
    captureHost.call(QStringLiteral("state"), meeting);
    captureHost.call(QStringLiteral("bands"), EncodableList{3});

    EncodableMap numberKey{{"kind", "meeting"}};
    numberKey.set(EncodableValue(7), EncodableValue("seven"));
    EncodableMap placementNumberKey = placement(false, false, 10);
    placementNumberKey.set(EncodableValue(true), EncodableValue(1));
    struct Case {
        const char* what;
        test::FakeMethodEnd& host;
        const char* method;
        EncodableValue argument;
    };
    const std::vector<Case> cases{
        {"assistant state as text", assistantHost, "state", "visible"},
        {"assistant state as null", assistantHost, "state", EncodableValue()},
        {"assistant state as a list", assistantHost, "state", EncodableList{1}},
        {"assistant state with a number key", assistantHost, "state", numberKey},
        {"placement as a list", assistantHost, "placement", EncodableList{true, false, 300}},
        {"placement with a key that is not text", assistantHost, "placement", placementNumberKey},
        {"assistant bands with text", assistantHost, "bands", EncodableList{0.5, "loud"}},
        {"assistant bands with null", assistantHost, "bands", EncodableList{EncodableValue()}},
        {"assistant bands as a map", assistantHost, "bands", EncodableMap{{"0", 1}}},
        {"assistant bands as a number", assistantHost, "bands", 0.5},
        {"capture state as text", captureHost, "state", "meeting"},
        {"capture state with a number key", captureHost, "state", numberKey},
        {"capture bands with a flag", captureHost, "bands", EncodableList{1, true}},
        {"capture bands as null", captureHost, "bands", EncodableValue()},
    };
    Notices notices[] = {Notices(assistantWindowState()), Notices(assistantPlacement()), Notices(assistantAudioBands()),
                         Notices(*captureWindowStates().find(CaptureWindowKind::meeting)), Notices(dictateAudioBands())};
    for (const Case& c : cases) {
        const MethodResponse response = c.host.call(QString::fromLatin1(c.method), c.argument);
        EXPECT_EQ(response.kind, MethodResponse::Kind::Error) << c.what;
        EXPECT_EQ(response.errorCode, QStringLiteral("error")) << c.what;
        EXPECT_FALSE(response.errorMessage.isEmpty()) << c.what;
    }
    for (Notices& n : notices) EXPECT_EQ(n.take(), 0);
    EXPECT_EQ(assistantWindowState().value(), state);
    EXPECT_EQ(assistantPlacement().value(), place);
    EXPECT_EQ(assistantAudioBands().value(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(captureWindowStates().find(CaptureWindowKind::meeting)->value(), meeting);
    EXPECT_EQ(dictateAudioBands().value(), std::vector<double>{3.0});
}

TEST_F(PanelChannelsTest, AnyOtherMethodIsAnsweredWithNullAndChangesNothing) {
    Notices notices[] = {Notices(assistantWindowState()), Notices(assistantPlacement()), Notices(assistantAudioBands()),
                         Notices(dictateAudioBands())};
    const EncodableMap arguments{{"kind", "dictate"}, {"revision", 1}, {"visible", true}};
    for (const char* method : {"attach", "present", "action", "desk", "State", "placements", ""}) {
        expectNullSuccess(assistantHost.call(QString::fromLatin1(method), arguments), std::string("assistant ") + method);
        expectNullSuccess(captureHost.call(QString::fromLatin1(method), arguments), std::string("capture ") + method);
    }
    // A placement sent to the capture channel is not one of its methods either.
    expectNullSuccess(captureHost.call(QStringLiteral("placement"), placement(true, true, 1)), "capture placement");
    for (Notices& n : notices) EXPECT_EQ(n.take(), 0);
    EXPECT_TRUE(captureWindowStates().find(CaptureWindowKind::dictate)->value().isEmpty());
    EXPECT_TRUE(assistantPlacement().value().isEmpty());
}

// How one wait on a pending attachment ended.
struct Watch {
    bool finished = false;
    std::exception_ptr failure;
};

QCoro::Task<void> watch(PendingAttachment pending, std::shared_ptr<Watch> into) {
    const PendingAttachment::Outcome outcome = co_await pending.wait(Millis(15000), QStringLiteral("The refine panel"));
    into->failure = outcome.failure;
    into->finished = true;
}

QString textOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

TEST(PendingAttachment, AWaitEndsWithTheCompletionItsFailureOrTheTimeLimit) {
    VirtualClock clock;
    const ScopedClock scoped(clock);
    enum class End { Attached, Failed, TimedOut, Waiting };
    struct Case {
        const char* what;
        std::function<void(PendingAttachment&)> before;  // before the wait starts
        Millis advance;
        std::function<void(PendingAttachment&)> during;  // after that much time
        End end;
    };
    const auto complete = [](PendingAttachment& p) { p.complete(); };
    const auto fail = [](PendingAttachment& p) { p.fail(std::make_exception_ptr(std::runtime_error("no window"))); };
    const auto nothing = [](PendingAttachment&) {};
    const std::vector<Case> cases{
        {"completed before", complete, Millis(0), nothing, End::Attached},
        {"failed before", fail, Millis(0), nothing, End::Failed},
        {"completed after a second", nothing, Millis(1000), complete, End::Attached},
        {"failed after 14.9 s", nothing, Millis(14900), fail, End::Failed},
        {"a failure after a completion is ignored", nothing, Millis(10), [&](PendingAttachment& p) { complete(p); fail(p); },
         End::Attached},
        {"nothing for just under the limit", nothing, Millis(14999), nothing, End::Waiting},
        {"nothing for the limit", nothing, Millis(15000), nothing, End::TimedOut},
        {"completed only after the limit", nothing, Millis(15000), complete, End::TimedOut},
    };
    for (const Case& c : cases) {
        PendingAttachment pending;
        c.before(pending);
        auto seen = std::make_shared<Watch>();
        watch(pending, seen);
        clock.advance(c.advance);
        c.during(pending);
        test::settle();
        switch (c.end) {
        case End::Waiting: EXPECT_FALSE(seen->finished) << c.what; break;
        case End::Attached:
            EXPECT_TRUE(seen->finished) << c.what;
            EXPECT_FALSE(seen->failure) << c.what;
            break;
        case End::Failed:
            ASSERT_TRUE(seen->finished && seen->failure) << c.what;
            EXPECT_EQ(textOf(seen->failure), QStringLiteral("no window")) << c.what;
            break;
        case End::TimedOut:
            ASSERT_TRUE(seen->finished && seen->failure) << c.what;
            try {
                std::rethrow_exception(seen->failure);
            } catch (const AttachmentTimeout& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("The refine panel did not attach")))
                    << e.what();
            } catch (...) {
                ADD_FAILURE() << c.what << ": not a time-out";
            }
            break;
        }
    }
}

TEST(CaptureAttachments, OnlyAPendingEntryOfTheKindIsCompleted) {
    const PendingAttachment refine = CaptureAttachments::begin(CaptureWindowKind::refine);
    EXPECT_TRUE(CaptureAttachments::contains(CaptureWindowKind::refine));
    EXPECT_FALSE(CaptureAttachments::contains(CaptureWindowKind::meeting));
    // A kind without an entry: nothing happens, and no entry appears.
    CaptureAttachments::complete(CaptureWindowKind::meeting);
    EXPECT_FALSE(CaptureAttachments::contains(CaptureWindowKind::meeting));
    EXPECT_FALSE(refine.isCompleted());
    CaptureAttachments::complete(CaptureWindowKind::refine);
    EXPECT_TRUE(refine.isCompleted());
    CaptureAttachments::remove(CaptureWindowKind::refine);
    EXPECT_FALSE(CaptureAttachments::contains(CaptureWindowKind::refine));

    // A new entry for a kind is a new completion.
    const PendingAttachment again = CaptureAttachments::begin(CaptureWindowKind::refine);
    EXPECT_FALSE(again.isCompleted());
    resetPanelWindowsForTesting();
    EXPECT_FALSE(CaptureAttachments::contains(CaptureWindowKind::refine));
}

}  // namespace test_panel_channels
}  // namespace tamvo
