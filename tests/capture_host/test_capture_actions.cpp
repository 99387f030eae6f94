#include "capture_fixture.h"

#include "support/test_env.h"

namespace tamvo::test {
namespace test_capture_actions {

using uiengine::EncodableMap;

class CaptureActionsTest : public CaptureFixture {
protected:
    CaptureActionsTest() {
        host->start();
        signInAndGrant();
        dictate->calls.clear();
        assistant->calls.clear();
        events.clear();
    }
};

TEST_F(CaptureActionsTest, ChordActionFollowsKindAndState) {
    struct Case {
        QString kind;
        std::optional<QString> arg;
        QString dictateState;
        QString assistantState;
        bool dictateEnabled;
        bool rewriteEnabled;
        QStringList dictateCalls;
        QStringList assistantCalls;
        bool dictateChordStop;
        bool assistantChordStop;
        std::vector<FakeRefineEngine::Run> runs;
        QString note;
    };
    const FakeRefineEngine::Run plainRefine{"refine", std::nullopt, false};
    const std::vector<Case> cases{
        {"dictate", {}, "idle", "idle", true, true, {"startFromMenu"}, {}, false, false, {}, ""},
        {"dictate", {}, "error", "idle", true, true, {"startFromMenu"}, {}, false, false, {}, ""},
        {"dictate", {}, "listening", "idle", true, true, {}, {}, true, false, {}, ""},
        {"dictate", {}, "transcribing", "idle", true, true, {"startFromMenu"}, {}, false, false, {}, ""},
        {"dictate", {}, "success", "idle", true, true, {"startFromMenu"}, {}, false, false, {}, ""},
        {"dictate", {}, "idle", "idle", false, true, {}, {}, false, false, {}, DictateControl::offNote},
        {"assistant", {}, "idle", "idle", true, true, {}, {"startFromMenu"}, false, false, {}, ""},
        {"assistant", {}, "idle", "recording", true, true, {}, {}, false, true, {}, ""},
        {"assistant", {}, "idle", "loading", true, true, {}, {"handleDoubleTap"}, false, false, {}, ""},
        {"assistant", {}, "idle", "typing", true, true, {}, {"handleDoubleTap"}, false, false, {}, ""},
        {"preset", QStringLiteral("local-raw"), "idle", "idle", true, true, {"startDictate:local-raw"}, {}, false, false, {}, ""},
        {"preset", QStringLiteral("local-raw"), "listening", "idle", true, true, {"startDictate:local-raw"}, {}, false, false, {}, ""},
        {"preset", {}, "idle", "idle", true, true, {}, {}, false, false, {}, ""},
        {"preset", QStringLiteral("local-raw"), "idle", "idle", false, true, {}, {}, false, false, {}, DictateControl::offNote},
        {"refine", {}, "idle", "idle", true, true, {}, {}, false, false, {plainRefine}, ""},
        {"refine", {}, "idle", "idle", true, false, {}, {}, false, false, {}, ""},
        {"macro", QStringLiteral("m1"), "idle", "idle", true, true, {}, {}, false, false, {{"refine", QStringLiteral("Shorter please"), false}}, ""},
        {"macro", QStringLiteral("m2"), "idle", "idle", true, true, {}, {}, false, false, {plainRefine}, ""},
        {"macro", QStringLiteral("missing"), "idle", "idle", true, true, {}, {}, false, false, {}, ""},
        {"macro", {}, "idle", "idle", true, true, {}, {}, false, false, {}, ""},
        {"macro", QStringLiteral("m1"), "idle", "idle", true, false, {}, {}, false, false, {}, ""},
        {"unknown", QStringLiteral("x"), "idle", "idle", true, true, {}, {}, false, false, {}, ""},
    };
    // Of two macros with one id, the first in list order runs.
    host->applyMacros({{"m1", "Shorter", "Shorter please"}, {"m2", "Plain", ""}, {"m1", "Later", "Not this one"}});
    for (const Case& c : cases) {
        const std::string label = c.kind.toStdString() + "/" + c.dictateState.toStdString() + "/" +
                                  c.assistantState.toStdString() + "/" + c.arg.value_or("-").toStdString();
        host->applyHotkeys(EncodableMap{{"dictateEnabled", c.dictateEnabled}, {"rewriteEnabled", c.rewriteEnabled}});
        dictate->moveTo(c.dictateState);
        assistant->moveTo(c.assistantState);
        dictate->chordStop().stop();
        assistant->chordStop().stop();
        dictate->calls.clear();
        assistant->calls.clear();
        refine->runs.clear();
        events.clear();

        host->chordAction(c.kind, c.arg);
        settle();
        EXPECT_EQ(dictate->calls, c.dictateCalls) << label;
        EXPECT_EQ(assistant->calls, c.assistantCalls) << label;
        EXPECT_EQ(dictate->chordStop().armed(), c.dictateChordStop) << label;
        EXPECT_EQ(assistant->chordStop().armed(), c.assistantChordStop) << label;
        EXPECT_EQ(refine->runs, c.runs) << label;
        const auto notes = eventsOfType("note");
        EXPECT_EQ(notes.empty() ? QString() : notes.back().getString("message"), c.note) << label;
    }
}

TEST_F(CaptureActionsTest, AClosedGateIgnoresEveryChordSilently) {
    system.setAccessibilityTrusted(false);
    for (const QString kind : {"dictate", "assistant", "preset", "refine", "macro"}) {
        host->chordAction(kind, QStringLiteral("local-raw"));
    }
    settle();
    EXPECT_TRUE(dictate->calls.isEmpty());
    EXPECT_TRUE(assistant->calls.isEmpty());
    EXPECT_TRUE(refine->runs.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(CaptureActionsTest, MenuActionsDriveTheEngines) {
    struct Case {
        QString action;
        QStringList dictateCalls;
        QStringList assistantCalls;
        QStringList meetingCalls;
    };
    const std::vector<Case> cases{
        {"dictateMenu", {"startFromMenu"}, {}, {}},
        {"finishDictateMenu", {"finishFromMenu"}, {}, {}},
        {"assistantMenu", {}, {"startFromMenu"}, {}},
        {"meetingMenu", {}, {}, {"startMeeting"}},
        {"finishMeetingMenu", {}, {}, {"finishMeeting"}},
        {"cancelCaptureMenu", {"cancel(home)"}, {"hardCancel"}, {"cancelFromUser"}},
    };
    for (const Case& c : cases) {
        dictate->calls.clear();
        assistant->calls.clear();
        meeting.calls.clear();
        os::MenuItem item;
        item.action = c.action;
        EXPECT_TRUE(host->performMenuAction(item));
        EXPECT_EQ(dictate->calls, c.dictateCalls) << c.action.toStdString();
        EXPECT_EQ(assistant->calls, c.assistantCalls) << c.action.toStdString();
        EXPECT_EQ(meeting.calls, c.meetingCalls) << c.action.toStdString();
    }
    os::MenuItem unknown;
    unknown.action = QStringLiteral("nope");
    EXPECT_FALSE(host->performMenuAction(unknown));
}

TEST_F(CaptureActionsTest, TheAssistantRowRestartsARunningSession) {
    assistant->moveTo("typing");
    assistant->calls.clear();
    host->assistantMenu();
    EXPECT_EQ(assistant->calls, (QStringList{"cancel", "startFromMenu"}));
}

TEST_F(CaptureActionsTest, CancelEndsALoadingReplyAtOnce) {
    assistant->moveTo("loading");
    host->cancelCaptureMenu();
    EXPECT_EQ(assistant->state(), "idle");
}

TEST_F(CaptureActionsTest, QuitKeepsARunningMeetingAndEnds) {
    meeting.begin(12);
    host->quitMenu();
    EXPECT_FALSE(meeting.filesDeleted);
    EXPECT_TRUE(meeting.filesKept);
    EXPECT_FALSE(dictate->detector().isRunning());
    EXPECT_FALSE(assistant->detector().isRunning());
    EXPECT_EQ(terminations, 1);
}

TEST_F(CaptureActionsTest, WithTheAppsQuitTheRowAsksItAndEndsNothingYet) {
    meeting.begin(12);
    int requests = 0;
    host->setQuitRequest([&requests] { ++requests; });
    host->quitMenu();
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(meeting.filesDeleted) << "the user may still keep the app";
    EXPECT_EQ(terminations, 0);
    host->windDown();
    EXPECT_FALSE(meeting.filesDeleted) << "quitting never throws a meeting away";
    EXPECT_TRUE(meeting.filesKept);
    EXPECT_EQ(meeting.calls, QStringList{"keepOnQuit"});
    EXPECT_EQ(terminations, 0);
}

TEST_F(CaptureActionsTest, RewriteRowExplainsItselfWhenRewriteIsOff) {
    host->applyHotkeys(EncodableMap{{"rewriteEnabled", false}});
    host->refineMenu();
    settle();
    EXPECT_TRUE(refine->runs.empty());
    EXPECT_EQ(eventsOfType("note").back().getString("message"), "Rewrite is off — turn it on in Settings → Rewrite");

    host->applyHotkeys(EncodableMap{{"rewriteEnabled", true}});
    host->refineMenu();
    settle();
    EXPECT_EQ(refine->runs, (std::vector<FakeRefineEngine::Run>{{"refine", std::nullopt, false}}));
}

TEST_F(CaptureActionsTest, PresetRowSelectsByItsIdentifier) {
    os::MenuItem item;
    item.action = QStringLiteral("presetMenu");
    item.representedObject = QStringLiteral("local-term");
    host->performMenuAction(item);
    EXPECT_EQ(dictate->homePresetId(), "local-term");
    EXPECT_EQ(dictate->preset().shortLabel, "TERM");
    EXPECT_TRUE(menuTitles().contains("Active preset · TERM"));

    item.representedObject = 5;
    host->performMenuAction(item);
    EXPECT_EQ(dictate->homePresetId(), "local-term");
}

TEST_F(CaptureActionsTest, ShowDockClearsTheSwitchAndRebuildsTheMenu) {
    assistantPanel.setDockHidden(true);
    EXPECT_TRUE(menuTitles().contains("Show dock"));
    ASSERT_TRUE(statusItem.choose({"Show dock"}));
    EXPECT_FALSE(assistantPanel.dockHidden());
    EXPECT_FALSE(menuTitles().contains("Show dock"));
}

}  // namespace
}  // namespace tamvo::test
