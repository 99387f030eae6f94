#include "panels_fixture.h"

#include "capture/refine_engine.h"
#include "capture/text_selection_manager.h"

namespace test_refine_engine {

using namespace std::chrono_literals;
using tamvo::CapturePanelsHost;
using tamvo::RewriteAction;
using tamvo::SelectionError;
using tamvo::test::RefineFixture;
using tamvo::test::settle;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

const QString kRefine = CapturePanelsHost::refineKind;
const QString kNoText = QStringLiteral("Select text in another app, then press Shift+Super+I.");

class RefineEngineTest : public RefineFixture {
protected:
    // The refine states' "working", "text" and "error", one string per state.
    QStringList situations() const {
        QStringList list;
        for (const EncodableMap& state : states(kRefine)) {
            if (!state.getBool("visible")) {
                list << "hidden";
                continue;
            }
            list << QStringLiteral("%1|%2|%3")
                        .arg(state.getBool("working") ? "working" : "-", state.getString("text"), state.getString("error"));
        }
        return list;
    }
};

TEST(RewriteActions, NineActionsWithTheirLabelsInPanelOrder) {
    QStringList rows;
    for (const RewriteAction action : tamvo::allRewriteActions()) {
        rows << tamvo::rewriteActionRawValue(action) + "|" + tamvo::rewriteActionLabel(action) + "|" +
                    tamvo::rewriteActionShortLabel(action);
        EXPECT_EQ(tamvo::rewriteActionFromRawValue(tamvo::rewriteActionRawValue(action)), action);
    }
    EXPECT_EQ(rows, (QStringList{"refine|Refine writing|Refine", "email|Write as email|Email", "reply|Draft a reply|Reply",
                                 "bullets|Turn into bullets|Bullets", "formal|Make more formal|Formal",
                                 "casual|Make more casual|Casual", "shorten|Shorten|Shorten", "expand|Expand|Expand",
                                 "summarize|Summarize|Summarize"}));
    for (const char* foreign : {"", "Refine", "refine ", "tweet"})
        EXPECT_EQ(tamvo::rewriteActionFromRawValue(QString::fromUtf8(foreign)), std::nullopt) << foreign;
}

TEST_F(RefineEngineTest, ARewriteReadsTheSelectionShowsTheAnswerAndLogsOnlyItsLength) {
    ASSERT_TRUE(attach(kRefine).kind == uiengine::MethodResponse::Kind::Success);
    const tamvo::test::LogTail log;
    engine->runFromMenu();
    settle();

    const auto sent = states(kRefine);
    ASSERT_FALSE(sent.empty());
    EncodableList modes;
    for (const RewriteAction action : tamvo::allRewriteActions()) {
        modes.emplace_back(EncodableMap{{"id", tamvo::rewriteActionRawValue(action)},
                                        {"label", tamvo::rewriteActionLabel(action)},
                                        {"shortLabel", tamvo::rewriteActionShortLabel(action)}});
    }
    EXPECT_EQ(sent[0], (EncodableMap{{"session", int64_t(1)}, {"text", ""}, {"working", true}, {"error", ""},
                                     {"mode", "Refine writing"}, {"action", "refine"}, {"modes", modes},
                                     {"kind", "refine"}, {"visible", true}, {"revision", int64_t(1)}}));
    // The window hangs 12 points below the focused field, (100, 660, 300, 40) on screen.
    EXPECT_EQ(frame(kRefine), QRectF(8, 288, 520, 360));
    ASSERT_EQ(rewriteRequests(), (std::vector<EncodableMap>{{{"text", "Dear team"}, {"action", "refine"}}}));
    EXPECT_EQ(notes, (QStringList{"Reading selection…", "Writing · Refine writing…"}));
    EXPECT_EQ(selection.sourceAppPID, std::optional<qint64>(editor.pid));

    answerNext(EncodableMap{{"text", "  Hello, dear team! 👋🏽\n"}});
    EXPECT_EQ(situations(), (QStringList{"working||", "working||", "working||", "-|Hello, dear team! 👋🏽|"}));
    EXPECT_EQ(lastRefine().getInt("revision"), 4);
    EXPECT_EQ(lastRefine().getInt("session"), 1);
    EXPECT_EQ(notes.last(), "Ready · Refine writing");
    EXPECT_EQ(engine->sourceText(), "Dear team");

    const QStringList lines = log.matching(" rewrite ");
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    // Characters as the user sees them: the waving hand with its skin tone is one.
    EXPECT_TRUE(lines[0].endsWith("TamvoCapture I rewrite ok chars=19")) << lines[0].toStdString();
    EXPECT_TRUE(log.matching("Hello").isEmpty());
    EXPECT_TRUE(log.matching("Dear").isEmpty());
}

TEST_F(RefineEngineTest, ReplaceWritesTheRewriteIntoTheSourceAndClosesThePanel) {
    start("refine");
    answerNext(EncodableMap{{"text", "Hello team"}});
    const uint64_t before = engine->generation();
    // Someone else is in front now; the replace goes back to the application the text came from.
    workspace.bringToFront(0);

    action(kRefine, "replace");
    ASSERT_TRUE(advanceUntil([&] { return notes.contains("Replaced"); }));
    EXPECT_EQ(fieldValue(), "Hello team, see you later.");
    EXPECT_FALSE(host.snapshot(kRefine)->getBool("visible"));
    EXPECT_GT(engine->generation(), before);
    EXPECT_EQ(notes.last(), "Replaced");
}

// Where nothing shows the field (a Tk entry), the paste cannot be seen to have replaced the
// selection: the note says so instead of "Replaced".
TEST_F(RefineEngineTest, AReplaceNothingCanSeeIsNotCalledReplaced) {
    const tamvo::os::RunningApplication tk{48, QStringLiteral("tk_field.tcl"), QStringLiteral("Tk_field.tcl")};
    workspace.addApplication(tk);
    workspace.bringToFront(tk.pid);
    workspace.setPrimarySelectionOwner(tk.pid);
    pasteboard.simulateExternalSelection(QStringLiteral("Dear team"));
    // Delete takes the entry's selection away.
    eventTap.setPostHook([this](const tamvo::os::FakeEventTap::PostedKeyStroke& key) {
        if (key.keyCode == tamvo::TextSelectionManager::forwardDeleteKeyCode) pasteboard.simulateExternalSelection(std::nullopt);
    });
    start("refine");
    answerNext(EncodableMap{{"text", "Hello team"}});

    action(kRefine, "replace");
    ASSERT_TRUE(advanceUntil([&] { return notes.contains(tamvo::RefineEngine::unconfirmedReplaceNote); }));
    EXPECT_FALSE(notes.contains(tamvo::RefineEngine::replacedNote));
    EXPECT_FALSE(host.snapshot(kRefine)->getBool("visible"));
    EXPECT_EQ(pasteboard.string(), std::optional<QString>(QStringLiteral("Hello team")));
    eventTap.setPostHook(nullptr);
}

TEST_F(RefineEngineTest, AFailedReplaceKeepsThePanelOpenWithTheRewriteAndTheErrorAndCanBeTriedAgain) {
    start("refine");
    answerNext(EncodableMap{{"text", "Hello team"}});
    accessibility.setTrusted(false);

    action(kRefine, "replace");
    advance(1ms);
    const QString description = SelectionError(SelectionError::Code::accessibilityNotGranted).description();
    EXPECT_EQ(situations().last(), "-|Hello team|" + description);
    EXPECT_TRUE(host.snapshot(kRefine)->getBool("visible"));
    EXPECT_EQ(notes.last(), description);
    accessibility.setTrusted(true);
    EXPECT_EQ(fieldValue(), "Dear team, see you later.");

    // The rewrite is still there, so Replace can be tried again.
    action(kRefine, "replace");
    ASSERT_TRUE(advanceUntil([&] { return notes.contains("Replaced"); }));
    EXPECT_EQ(fieldValue(), "Hello team, see you later.");
    EXPECT_FALSE(host.snapshot(kRefine)->getBool("visible"));
}

TEST_F(RefineEngineTest, StopWhileWorkingDropsTheLateAnswer) {
    start("refine");
    ASSERT_EQ(rewriteRequests().size(), 1u);
    action(kRefine, "stop");
    EXPECT_EQ(situations().last(), "-||");
    const auto revision = host.revision(kRefine);

    answerNext(EncodableMap{{"text", "Too late"}});
    EXPECT_EQ(host.revision(kRefine), revision);
    EXPECT_EQ(situations().last(), "-||");
    EXPECT_FALSE(notes.contains("Ready · Refine writing"));

    // A second Stop with nothing running changes nothing on screen.
    action(kRefine, "stop");
    EXPECT_EQ(host.revision(kRefine), revision);
}

TEST_F(RefineEngineTest, ANewRunReplacesTheOneUnderWayAndTheOlderAnswerChangesNothing) {
    start("refine");
    select(QStringLiteral("Second words here"), tamvo::os::AxRange{0, 12});
    start("shorten");
    EXPECT_EQ(lastRefine().getInt("session"), 2);
    EXPECT_EQ(lastRefine().getString("mode"), "Shorten");
    ASSERT_EQ(rewriteRequests().size(), 2u);
    EXPECT_EQ(rewriteRequests()[1], (EncodableMap{{"text", "Second words"}, {"action", "shorten"}}));

    answerNext(EncodableMap{{"text", "First answer"}});
    EXPECT_EQ(situations().last(), "working||");
    answerNext(EncodableMap{{"text", "Second answer"}});
    EXPECT_EQ(situations().last(), "-|Second answer|");
    EXPECT_EQ(notes.filter("Ready").size(), 1);
}

TEST_F(RefineEngineTest, RerunAndInstructionRewriteTheStoredSourceWithoutReadingAgain) {
    start("refine");
    answerNext(EncodableMap{{"text", "Hello team"}});
    select(QStringLiteral("Something else entirely"), tamvo::os::AxRange{0, 9});
    notes.clear();

    action(kRefine, "rerun", EncodableMap{{"mode", "formal"}});
    EXPECT_EQ(lastRefine().getString("mode"), "Make more formal");
    EXPECT_EQ(lastRefine().getString("action"), "formal");
    ASSERT_EQ(rewriteRequests().size(), 2u);
    EXPECT_EQ(rewriteRequests()[1], (EncodableMap{{"text", "Dear team"}, {"action", "formal"}}));
    answerNext(EncodableMap{{"text", "Dear colleagues"}});

    action(kRefine, "instruction", EncodableMap{{"text", " Make it warmer "}});
    EXPECT_EQ(lastRefine().getString("mode"), "Custom");
    ASSERT_EQ(rewriteRequests().size(), 3u);
    EXPECT_EQ(rewriteRequests()[2],
              (EncodableMap{{"text", "Dear team"}, {"action", "refine"}, {"instruction", " Make it warmer "}}));
    answerNext(EncodableMap{{"text", "Hi lovely team"}});
    EXPECT_FALSE(notes.contains("Reading selection…"));
    EXPECT_EQ(notes.last(), "Ready · Custom");
    EXPECT_EQ(engine->sourceText(), "Dear team");
}

TEST_F(RefineEngineTest, AnInstructionBeforeAnyReadReadsTheSelection) {
    start("refine", QStringLiteral("Be brief"), true);
    EXPECT_TRUE(notes.contains("Reading selection…"));
    ASSERT_EQ(rewriteRequests().size(), 1u);
    EXPECT_EQ(rewriteRequests()[0], (EncodableMap{{"text", "Dear team"}, {"action", "refine"}, {"instruction", "Be brief"}}));
}

TEST_F(RefineEngineTest, LabelsAndTheInstructionSentFollowTheCaller) {
    struct Case {
        const char* what;
        QString action;
        std::optional<QString> instruction;
        QString mode;
        EncodableMap request;
    };
    const std::vector<Case> cases{
        {"plain refine", "refine", std::nullopt, "Refine writing", {{"text", "Dear team"}, {"action", "refine"}}},
        // An empty macro instruction arrives as none.
        {"macro with an instruction", "refine", QStringLiteral("Shorter"), "Custom",
         {{"text", "Dear team"}, {"action", "refine"}, {"instruction", "Shorter"}}},
        {"an empty instruction is still custom", "refine", QString(), "Custom", {{"text", "Dear team"}, {"action", "refine"}}},
        {"another action", "summarize", std::nullopt, "Summarize", {{"text", "Dear team"}, {"action", "summarize"}}},
        {"an unknown action", "tweet", std::nullopt, "tweet", {{"text", "Dear team"}, {"action", "tweet"}}},
    };
    for (const Case& c : cases) {
        start(c.action, c.instruction);
        EXPECT_EQ(lastRefine().getString("mode"), c.mode) << c.what;
        EXPECT_EQ(lastRefine().getString("action"), c.action) << c.what;
        ASSERT_FALSE(rewriteRequests().empty()) << c.what;
        EXPECT_EQ(rewriteRequests().back(), c.request) << c.what;
        answerNext(EncodableMap{{"text", "Done"}});
        EXPECT_EQ(notes.last(), "Ready · " + c.mode) << c.what;
    }
}

TEST_F(RefineEngineTest, AnAnswerWithoutTextEndsWithTheEmptyRewriteMessageAndNoNote) {
    const std::vector<std::pair<const char*, EncodableMap>> answers{
        {"no text", EncodableMap{{"result", "ok"}}},
        {"text not a string", EncodableMap{{"text", 5}}},
        {"only blanks", EncodableMap{{"text", " \n\t "}}},
    };
    for (const auto& [what, answer] : answers) {
        start("refine");
        answerNext(answer);
        EXPECT_EQ(situations().last(), "-||Rewrite returned empty text.") << what;
        EXPECT_EQ(notes.last(), "Writing · Refine writing…") << what;
    }
}

struct FailureCase {
    const char* name;
    std::function<void(RefineFixture&)> prepare;
    std::function<void(RefineFixture&)> answer;
    QString error;
    QString note;
    QString source;
};

class RefineFailureTest : public RefineEngineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RefineFailureTest, ShowsTheDescriptionInThePanelAndInANote) {
    const FailureCase& c = GetParam();
    if (c.prepare) c.prepare(*this);
    start("refine");
    ASSERT_TRUE(advanceUntil([&] { return !lastRefine().getBool("working") || !product->held().empty(); }));
    if (c.answer) c.answer(*this);
    ASSERT_TRUE(advanceUntil([&] { return !lastRefine().getBool("working"); }));
    EXPECT_EQ(situations().last(), "-||" + c.error);
    EXPECT_EQ(notes.last(), c.note);
    EXPECT_EQ(engine->sourceText(), c.source);
    EXPECT_TRUE(host.snapshot(kRefine)->getBool("visible")) << "an error leaves the panel open";
}

const QString kNoSelection = SelectionError(SelectionError::Code::noSelection).description();

INSTANTIATE_TEST_SUITE_P(
    Rewrite, RefineFailureTest,
    ::testing::Values(
        FailureCase{"noApplication", [](RefineFixture& f) { f.workspace.bringToFront(0); }, nullptr,
                    "Click into another app, select text, then Improve.", "No other app is currently focused.", ""},
        // The blank selection still becomes the stored source.
        FailureCase{"blankSelection",
                    [](RefineFixture& f) { f.select(QStringLiteral(" \n  x"), tamvo::os::AxRange{0, 4}); }, nullptr,
                    kNoText, "Select text to rewrite.", " \n  "},
        // Nothing selected: the copy through the clipboard finds nothing either.
        FailureCase{"nothingSelected",
                    [](RefineFixture& f) { f.select(QStringLiteral("Dear team"), tamvo::os::AxRange{3, 0}); }, nullptr,
                    kNoSelection, kNoSelection, ""},
        FailureCase{"productError", nullptr, [](RefineFixture& f) { f.failNext("failed", "Backend unavailable"); },
                    "Backend unavailable", "Backend unavailable", "Dear team"},
        FailureCase{"productAnswersNull", nullptr, [](RefineFixture& f) { f.answerNext(EncodableValue()); },
                    "Empty product result", "Empty product result", "Dear team"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(RefineEngineTest, BlankStoredTextOnARerunIsRefusedWithoutReading) {
    select(QStringLiteral("  \n "), tamvo::os::AxRange{0, 4});
    start("refine");
    ASSERT_EQ(situations().last(), "-||" + kNoText);
    notes.clear();
    action(kRefine, "rerun", EncodableMap{{"mode", "casual"}});
    EXPECT_EQ(notes, QStringList{"Select text to rewrite."});
    EXPECT_EQ(situations().last(), "-||" + kNoText);
    EXPECT_EQ(lastRefine().getString("mode"), "Make more casual");
    EXPECT_TRUE(rewriteRequests().empty());
}

TEST_F(RefineEngineTest, AClosedCaptureGateOpensTheDeskInsteadOfThePanel) {
    gateOpen = false;
    start("refine");
    EXPECT_EQ(deskRequests, 1);
    EXPECT_EQ(host.snapshot(kRefine), nullptr);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(rewriteRequests().empty());
    EXPECT_EQ(engine->generation(), 0u);

    // Without a desk to show, the refusal is silent.
    engine->hooks.showDesk = nullptr;
    start("refine");
    EXPECT_EQ(deskRequests, 1);
    EXPECT_EQ(host.snapshot(kRefine), nullptr);
}

TEST_F(RefineEngineTest, AnAnswerAfterTheEngineIsGoneTouchesNothing) {
    start("refine");
    ASSERT_EQ(rewriteRequests().size(), 1u);
    const auto revision = host.revision(kRefine);
    engine.reset();
    answerNext(EncodableMap{{"text", "Orphan"}});
    EXPECT_EQ(host.revision(kRefine), revision);
    EXPECT_FALSE(notes.contains("Ready · Refine writing"));
    // The panel state went with the engine; its actions are dropped.
    action(kRefine, "stop");
    EXPECT_EQ(host.revision(kRefine), revision);
}

}  // namespace test_refine_engine
