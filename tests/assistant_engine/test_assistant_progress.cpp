#include "assistant_fixture.h"

namespace tamvo::test {
namespace test_assistant_progress {

using uiengine::EncodableMap;

const QString kLoading = QStringLiteral("loading");
const QString kShowing = QStringLiteral("showingReply");
const QString kSend = QStringLiteral("runAssistantText");


EncodableMap assistantFrame(const QString& text) {
    return EncodableMap{{QStringLiteral("type"), QStringLiteral("assistant")}, {QStringLiteral("text"), text}};
}

EncodableMap runFrame(const uiengine::EncodableValue& runId) {
    return EncodableMap{{QStringLiteral("type"), QStringLiteral("run")}, {QStringLiteral("runId"), runId}};
}

class AssistantProgressTest : public AssistantFixture {
public:
    AssistantProgressTest() { answerAssistantCalls(); }

    // A typed turn whose text stays on its way: the session loads until the test releases it.
    void startLoadingTurn() {
        product->holding.insert(kSend);
        const int held = product->heldCount(kSend);
        openComposer();
        sendTyped(QStringLiteral("what is on today"));
        ASSERT_EQ(engine->state(), kLoading);
        ASSERT_EQ(product->heldCount(kSend), held + 1);
    }

    void frame(const QString& text) { engine->applyProgress(assistantFrame(text)); }

    // Moves the clock on, noting every headline the engine shows.
    void runWatching(int ms) {
        for (int step = 0; step < ms; ++step) {
            run(1);
            note();
        }
    }
    void note() {
        if (seen.isEmpty() || seen.last() != engine->progressHeadline()) seen << engine->progressHeadline();
    }

    QStringList seen;
};

TEST_F(AssistantProgressTest, TheHeadlineIsTheFirstLine) {
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("\n  Looking up your calendar…\nFound 3 events"), QStringLiteral("Looking up your calendar…")},
        {QStringLiteral("One\r\nTwo"), QStringLiteral("One")},
        {QStringLiteral("One\rTwo"), QStringLiteral("One")},
        {QStringLiteral("One  \u2028Two"), QStringLiteral("One")},
        {QStringLiteral("One\u2029Two"), QStringLiteral("One")},
        {QStringLiteral("One\u0085Two"), QStringLiteral("One")},
        {QStringLiteral("One\u000CTwo"), QStringLiteral("One")},
        {QStringLiteral("Tabs\tstay"), QStringLiteral("Tabs\tstay")},
        {QStringLiteral("  \n \n "), QString()},
        {QString(), QString()},
    };
    for (const auto& [text, headline] : cases) EXPECT_EQ(capture::AssistantEngine::compactHeadline(text), headline) << text.toStdString();
}

TEST_F(AssistantProgressTest, AnAssistantFrameShowsItsFirstLineAndBlankOnesAreIgnored) {
    startLoadingTurn();
    frame(QStringLiteral("\n  Looking up your calendar…\nFound 3 events"));
    EXPECT_EQ(engine->progressHeadline(), QStringLiteral("Looking up your calendar…"));
    EXPECT_EQ(hosts.model->progressHeadline, QStringLiteral("Looking up your calendar…"));

    run(2000);
    const int shows = hosts.shows;
    frame(QStringLiteral("\n\n"));
    frame(QStringLiteral("  "));
    engine->applyProgress(EncodableMap{{QStringLiteral("type"), QStringLiteral("assistant")}, {QStringLiteral("text"), int64_t(4)}});
    engine->applyProgress(EncodableMap{{QStringLiteral("type"), QStringLiteral("tool")}, {QStringLiteral("text"), QStringLiteral("Other")}});
    engine->applyProgress(EncodableMap{{QStringLiteral("text"), QStringLiteral("No type")}});
    EXPECT_EQ(engine->progressHeadline(), QStringLiteral("Looking up your calendar…"));
    EXPECT_FALSE(engine->pendingHeadline().has_value());
    EXPECT_EQ(hosts.shows, shows);
}

// A burst of frames: the first shows at once, the last 1.7 s later, the ones between never.
TEST_F(AssistantProgressTest, AHeadlineStandsForItsHoldTimeAndOnlyTheNewestWaits) {
    startLoadingTurn();
    frame(QStringLiteral("A"));
    note();
    runWatching(500);
    frame(QStringLiteral("B"));
    EXPECT_EQ(engine->pendingHeadline(), QStringLiteral("B"));
    runWatching(500);
    frame(QStringLiteral("C"));
    EXPECT_EQ(engine->pendingHeadline(), QStringLiteral("C"));
    runWatching(690);
    EXPECT_EQ(engine->progressHeadline(), QStringLiteral("A"));
    runWatching(20);
    EXPECT_EQ(engine->progressHeadline(), QStringLiteral("C"));
    EXPECT_EQ(hosts.model->progressHeadline, QStringLiteral("C"));
    EXPECT_FALSE(engine->pendingHeadline().has_value());
    runWatching(3000);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
}

TEST_F(AssistantProgressTest, AFrameAfterTheHoldTimeShowsAtOnce) {
    startLoadingTurn();
    frame(QStringLiteral("A"));
    run(2000);
    frame(QStringLiteral("B"));
    EXPECT_EQ(engine->progressHeadline(), QStringLiteral("B"));
    EXPECT_FALSE(engine->pendingHeadline().has_value());
}

// The shown text again drops the waiting one without a refresh, and the hold keeps counting from
// when the text first showed.
TEST_F(AssistantProgressTest, TheSameTextAgainDropsTheWaitingHeadline) {
    startLoadingTurn();
    frame(QStringLiteral("A"));
    note();
    runWatching(500);
    frame(QStringLiteral("B"));
    runWatching(300);
    const int shows = hosts.shows;
    frame(QStringLiteral("A"));
    EXPECT_EQ(hosts.shows, shows);
    EXPECT_FALSE(engine->pendingHeadline().has_value());
    runWatching(1000);  // 1.8 s after A first showed
    EXPECT_EQ(engine->progressHeadline(), QStringLiteral("A"));
    frame(QStringLiteral("D"));
    EXPECT_EQ(engine->progressHeadline(), QStringLiteral("D")) << "the repeat did not restart the hold";
    runWatching(3000);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("A"), QStringLiteral("D")}));
}

TEST_F(AssistantProgressTest, EightSilentSecondsShowStillWorkingUntilTheNextHeadline) {
    startLoadingTurn();
    run(7990);
    EXPECT_TRUE(engine->progressHeadline().isEmpty());
    run(20);
    EXPECT_EQ(engine->progressHeadline(), capture::AssistantEngine::stillWorkingHeadline);
    EXPECT_EQ(hosts.model->progressHeadline, capture::AssistantEngine::stillWorkingHeadline);
    run(990);  // 9 s
    frame(QStringLiteral("Found it"));
    EXPECT_EQ(engine->progressHeadline(), capture::AssistantEngine::stillWorkingHeadline);
    run(680);
    EXPECT_EQ(engine->progressHeadline(), capture::AssistantEngine::stillWorkingHeadline);
    run(30);  // 9.71 s: 1.7 s after the hint appeared
    EXPECT_EQ(engine->progressHeadline(), QStringLiteral("Found it"));
}

TEST_F(AssistantProgressTest, AHeadlineWithinEightSecondsKeepsTheHintAway) {
    startLoadingTurn();
    run(1000);
    frame(QStringLiteral("Thinking"));
    note();
    runWatching(11000);
    EXPECT_EQ(seen, QStringList{QStringLiteral("Thinking")});
}

TEST_F(AssistantProgressTest, TheFirstRunFrameOfALoadingTurnNamesTheSession) {
    openComposer();
    engine->applyProgress(runFrame(QStringLiteral("run-typing")));
    frame(QStringLiteral("Not now"));
    EXPECT_FALSE(engine->sessionId().has_value()) << "frames count only while a turn loads";
    EXPECT_TRUE(engine->progressHeadline().isEmpty());

    product->holding.insert(kSend);
    sendTyped(QStringLiteral("hello"));
    ASSERT_EQ(engine->state(), kLoading);
    engine->applyProgress(runFrame(int64_t(5)));
    EXPECT_FALSE(engine->sessionId().has_value());
    engine->applyProgress(runFrame(QStringLiteral("run-1")));
    EXPECT_EQ(engine->sessionId(), QStringLiteral("run-1"));
    engine->applyProgress(runFrame(QStringLiteral("run-2")));
    EXPECT_EQ(engine->sessionId(), QStringLiteral("run-1"));

    // Nor does the commit's run id replace it.
    product->holding.remove(kSend);
    product->answers[QStringLiteral("commitAssistant")] = EncodableMap{{QStringLiteral("runId"), QStringLiteral("run-3")}};
    product->release(kSend, EncodableMap{});
    ASSERT_TRUE(runUntilState(kShowing, 1000));
    EXPECT_EQ(engine->sessionId(), QStringLiteral("run-1"));
    frame(QStringLiteral("After the reply"));
    EXPECT_TRUE(engine->progressHeadline().isEmpty());
}

// The reply ends the progress line: the waiting headline is never shown.
TEST_F(AssistantProgressTest, TheReplyClearsTheHeadlineAndTheWaitingOne) {
    startLoadingTurn();
    frame(QStringLiteral("A"));
    note();
    runWatching(500);
    frame(QStringLiteral("B"));
    runWatching(100);
    product->release(kSend, EncodableMap{});
    for (int ms = 0; ms < 1000 && engine->state() != kShowing; ++ms) runWatching(1);
    ASSERT_EQ(engine->state(), kShowing);
    EXPECT_TRUE(engine->progressHeadline().isEmpty());
    EXPECT_FALSE(engine->pendingHeadline().has_value());
    EXPECT_TRUE(hosts.model->progressHeadline.isEmpty());
    runWatching(3000);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("A"), QString()}));
}

// A hold timer of a turn that was cancelled shows nothing in the next session's turn.
TEST_F(AssistantProgressTest, AHoldTimerOfAnEndedTurnDoesNothing) {
    startLoadingTurn();
    frame(QStringLiteral("A"));
    run(500);
    frame(QStringLiteral("B"));
    run(100);
    engine->hardCancel();
    EXPECT_TRUE(engine->progressHeadline().isEmpty());
    openComposer();
    sendTyped(QStringLiteral("again"));
    ASSERT_EQ(engine->state(), kLoading);
    note();
    runWatching(3000);
    EXPECT_EQ(seen, QStringList{QString()});
    EXPECT_FALSE(engine->pendingHeadline().has_value());
}

// Esc while the turn loads keeps a shown headline; without one it shows "Finishing".
TEST_F(AssistantProgressTest, TheSoftDismissHeadline) {
    for (const bool withHeadline : {true, false}) {
        SCOPED_TRACE(withHeadline);
        engine->hardCancel();
        startLoadingTurn();
        if (withHeadline) frame(QStringLiteral("Searching"));
        pressEscape();
        ASSERT_TRUE(engine->softDismissCommit());
        EXPECT_EQ(engine->progressHeadline(), withHeadline ? QStringLiteral("Searching") : QStringLiteral("Finishing"));
        EXPECT_EQ(hosts.model->progressHeadline, engine->progressHeadline());
    }
}

}  // namespace test_assistant_progress
}  // namespace tamvo::test
