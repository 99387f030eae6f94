#include "onboarding_fixture.h"

#include <QSignalSpy>

namespace tamvo::test {
namespace test_onboarding_conversation {

using json = nlohmann::ordered_json;

json record(int milestone, std::vector<std::string> suggestions = {}) {
    json r{{"status", "pending"}, {"step", 2}, {"version", 7}, {"milestone", milestone}, {"assistantMessage", "Question?"}};
    r["suggestions"] = suggestions;
    return r;
}

using OnboardingConversationTest = OnboardingTest;

TEST_F(OnboardingConversationTest, ARecordWithoutItsKeysOpensOnTheFirstQuestionWithTheTypedReply) {
    const auto state = make(json::object());
    EXPECT_EQ(state->step(), 0);
    EXPECT_EQ(state->version(), 0);
    EXPECT_EQ(state->milestone(), 1);
    EXPECT_EQ(state->assistantMessage(), QStringLiteral("Welcome to Tamvo. What should I call you?"));
    EXPECT_TRUE(state->suggestions().isEmpty());
    EXPECT_TRUE(state->currentSuggestions().isEmpty());
    EXPECT_TRUE(state->typing());
    EXPECT_TRUE(state->history().empty());
    EXPECT_FALSE(state->canContinue());
    EXPECT_EQ(state->continueLabel(), QStringLiteral("Continue"));
}

TEST_F(OnboardingConversationTest, ChoosingAllowsSeveralOptionsOnlyAtMilestoneThree) {
    struct Case {
        int milestone;
        std::vector<QString> taps;
        QStringList selected;
    };
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    const std::vector<Case> cases{
        {3, {a, b}, {a, b}},
        {2, {a, b}, {b}},
        {4, {a, b}, {b}},
        {1, {a}, {a}},
        {3, {a, b, a}, {b}},
        {2, {a, a}, {}},
    };
    for (const Case& c : cases) {
        const auto state = make(record(c.milestone, {"A", "B"}));
        EXPECT_FALSE(state->typing());
        for (const QString& tap : c.taps) state->toggleSuggestion(tap);
        EXPECT_EQ(state->selected(), c.selected) << "milestone " << c.milestone;
        EXPECT_EQ(state->canContinue(), !c.selected.isEmpty()) << "milestone " << c.milestone;
    }
}

TEST_F(OnboardingConversationTest, BuiltInOptionsStandInWhenTheBackendSentNone) {
    const auto state = make(record(4));
    EXPECT_TRUE(state->typing());
    EXPECT_EQ(state->currentSuggestions().size(), 4);
    EXPECT_EQ(state->continueLabel(), QStringLiteral("Let\u2019s begin"));
    state->toggleTyping();
    EXPECT_FALSE(state->typing());
    state->toggleSuggestion(QStringLiteral("Plan my week"));
    EXPECT_TRUE(state->canContinue());
}

TEST_F(OnboardingConversationTest, ContinueFollowsTheTypedReplyTrimmed) {
    const auto state = make(json::object());
    QSignalSpy changes(state.get(), &OnboardingState::changed);
    state->setReplyText(QStringLiteral("   \n "));
    EXPECT_FALSE(state->canContinue());
    EXPECT_EQ(changes.size(), 1);
    state->setReplyText(QStringLiteral(" Ada "));
    EXPECT_TRUE(state->canContinue());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(OnboardingConversationTest, TheTypedReplyKeepsAtMostTwelveThousandCharacters) {
    const auto state = make(json::object());
    state->setReplyText(QString(12005, QLatin1Char('x')));
    EXPECT_EQ(state->replyText().size(), 12000);
    // A character made of two code units counts once.
    const QString face = QString::fromUtf8("\U0001F600");
    QString faces;
    for (int i = 0; i < 12001; ++i) faces += face;
    state->setReplyText(faces);
    EXPECT_EQ(state->replyText().size(), 24000);
}

TEST_F(OnboardingConversationTest, TheSentTextAndTheShownAnswerDependOnWhatWasGiven) {
    struct Case {
        const char* name;
        int milestone;
        QStringList taps;
        QString typed;
        QString sent;
        QString shown;
    };
    const std::vector<Case> cases{
        {"option and typed reply", 4, {QStringLiteral("Plan my week")}, QStringLiteral("  Mostly email  "),
         QStringLiteral("Plan my week\nMostly email"), QStringLiteral("Mostly email")},
        {"two options", 3, {QStringLiteral("Keep answers brief"), QStringLiteral("Take initiative")}, {},
         QStringLiteral("Keep answers brief, Take initiative"), QStringLiteral("Keep answers brief \u00b7 Take initiative")},
        {"typed only", 1, {}, QStringLiteral("Ada\nLovelace"), QStringLiteral("Ada\nLovelace"), QStringLiteral("Ada\nLovelace")},
        {"one option", 2, {QStringLiteral("Plan reminders")}, QStringLiteral("   "), QStringLiteral("Plan reminders"),
         QStringLiteral("Plan reminders")},
    };
    for (const Case& c : cases) {
        server.requests.clear();
        completed.clear();
        answerReply(R"({"status":"pending","step":3,"version":8,"milestone":3,"assistantMessage":"Next?","suggestions":["X",1]})");
        const auto state = make(record(c.milestone));
        if (!c.taps.isEmpty()) state->toggleTyping();
        for (const QString& tap : c.taps) state->toggleSuggestion(tap);
        state->setReplyText(c.typed);
        finish(state->submit(), c.name);

        ASSERT_EQ(replies().size(), 1) << c.name;
        const json body = json::parse(replies()[0].body.toStdString());
        EXPECT_EQ(body, (json{{"version", 7}, {"step", 2}, {"text", c.sent.toStdString()}})) << c.name;
        ASSERT_EQ(state->history().size(), 1u) << c.name;
        EXPECT_EQ(state->history()[0], (OnboardingTurn{QStringLiteral("Question?"), c.shown})) << c.name;
        EXPECT_EQ(state->step(), 3);
        EXPECT_EQ(state->version(), 8);
        EXPECT_EQ(state->milestone(), 3);
        EXPECT_EQ(state->assistantMessage(), QStringLiteral("Next?"));
        EXPECT_EQ(state->suggestions(), (QStringList{QStringLiteral("X"), QStringLiteral("1")}));
        EXPECT_TRUE(state->selected().isEmpty());
        EXPECT_TRUE(state->replyText().isEmpty());
        EXPECT_FALSE(state->typing());
        EXPECT_FALSE(state->submitting());
        ASSERT_EQ(completed.size(), 1u) << c.name;
        EXPECT_EQ(completed[0]["assistantMessage"], "Next?");
    }
}

TEST_F(OnboardingConversationTest, AnAnswerWithoutValuesKeepsTheOldOnesAndEmptiesTheOptions) {
    answerReply(R"({"status":"pending"})");
    const auto state = make(record(2, {"A"}));
    state->toggleSuggestion(QStringLiteral("A"));
    QSignalSpy scrolls(state.get(), &OnboardingState::scrollRequested);
    finish(state->submit(), "submit");
    EXPECT_EQ(state->step(), 2);
    EXPECT_EQ(state->version(), 7);
    EXPECT_EQ(state->milestone(), 2);
    EXPECT_EQ(state->assistantMessage(), QStringLiteral("Question?"));
    EXPECT_TRUE(state->suggestions().isEmpty());
    EXPECT_TRUE(state->typing());
    EXPECT_EQ(scrolls.size(), 1);
}

TEST_F(OnboardingConversationTest, NothingGivenSendsContinueOnlyWhenCalledDirectly) {
    answerReply(R"({"status":"pending","step":1})");
    const auto state = make(json::object());
    EXPECT_FALSE(state->canContinue());
    finish(state->submit(), "submit");
    ASSERT_EQ(replies().size(), 1);
    EXPECT_EQ(json::parse(replies()[0].body.toStdString())["text"], "Continue");
    EXPECT_EQ(state->history().back().answer, QStringLiteral("Continue"));
}

TEST_F(OnboardingConversationTest, ACompletionAnswerStartsTheTailoringWithoutTouchingTheConversation) {
    for (const char* answer : {R"({"status":"completed","step":9,"assistantMessage":"Done"})", R"({"isComplete":true})"}) {
        completed.clear();
        answerReply(answer);
        const auto state = make(record(4));
        state->setReplyText(QStringLiteral("Plan"));
        finish(state->submit(), answer);
        EXPECT_TRUE(state->completing()) << answer;
        EXPECT_EQ(state->completedSteps(), 0);
        EXPECT_TRUE(state->history().empty()) << answer;
        EXPECT_EQ(state->assistantMessage(), QStringLiteral("Question?"));
        EXPECT_EQ(state->step(), 2);
        EXPECT_FALSE(state->submitting());
        EXPECT_TRUE(completed.empty());
        virtualClock.advance(std::chrono::milliseconds(1400));
        ASSERT_EQ(completed.size(), 1u) << answer;
        EXPECT_EQ(completed[0], json::parse(answer));
    }
}

TEST_F(OnboardingConversationTest, SkippingSavesTheSkippedStatusAndHandsTheAnswerOver) {
    answerSave(R"({"status":"skipped","step":2,"version":8})");
    const auto state = make(record(2, {"A"}));
    state->toggleSuggestion(QStringLiteral("A"));
    finish(state->submit(true), "skip");
    ASSERT_EQ(saves().size(), 1);
    EXPECT_EQ(saves()[0].body, QByteArray(R"({"version":7,"step":2,"status":"skipped","answers":{}})"));
    EXPECT_TRUE(replies().isEmpty());
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0]["status"], "skipped");
    EXPECT_FALSE(state->completing());
}

TEST_F(OnboardingConversationTest, ASkipAnsweredCompletedStillGoesStraightToTheGate) {
    answerSave(R"({"status":"completed"})");
    const auto state = make(record(2));
    finish(state->submit(true), "skip");
    EXPECT_FALSE(state->completing());
    ASSERT_EQ(completed.size(), 1u);
}

TEST_F(OnboardingConversationTest, SendFailuresShowTheirTextAndKeepEverythingEntered) {
    struct Case {
        int status;
        QByteArray body;
        QString text;
    };
    const std::vector<Case> cases{
        {409, R"({"message":"stale"})", QStringLiteral("This conversation changed on another device. Reopen Tamvo to catch up.")},
        {400, R"({"message":"bad"})",
         QStringLiteral("I couldn\u2019t catch a detail to remember. Try another answer or a quick selection.")},
        {500, R"({"message":"down"})", QStringLiteral("That didn\u2019t go through. Your reply is still here. Try again.")},
        {200, R"([1,2])", QStringLiteral("That didn\u2019t go through. Your reply is still here. Try again.")},
        {200, R"({"status":"pending","step":"x","suggestions":"none"})", {}},
    };
    for (const Case& c : cases) {
        completed.clear();
        answerReply(c.body, c.status);
        const auto state = make(record(3, {"A", "B"}));
        state->toggleSuggestion(QStringLiteral("A"));
        state->setReplyText(QStringLiteral("typed"));
        finish(state->submit(), c.body.constData());
        if (c.text.isEmpty()) {
            // Values of the wrong type read as absent; the answer is still accepted.
            EXPECT_FALSE(state->error().has_value());
            EXPECT_EQ(state->step(), 2);
            continue;
        }
        EXPECT_EQ(state->error(), std::optional<QString>(c.text)) << c.status;
        EXPECT_EQ(state->selected(), QStringList{QStringLiteral("A")});
        EXPECT_EQ(state->replyText(), QStringLiteral("typed"));
        EXPECT_TRUE(state->history().empty());
        EXPECT_EQ(state->step(), 2);
        EXPECT_FALSE(state->submitting());
        EXPECT_TRUE(completed.empty());
    }
}

TEST_F(OnboardingConversationTest, ANewSendClearsTheOldErrorAndASecondSendWhileBusyDoesNothing) {
    answerReply(R"({"message":"stale"})", 409);
    const auto state = make(json::object());
    state->setReplyText(QStringLiteral("Ada"));
    finish(state->submit(), "first");
    ASSERT_TRUE(state->error().has_value());

    answerReply(R"({"status":"pending","step":1})");
    const auto first = launch(state->submit());
    EXPECT_TRUE(state->submitting());
    EXPECT_FALSE(state->error().has_value());
    EXPECT_FALSE(state->canContinue());
    state->toggleTyping();
    EXPECT_TRUE(state->typing());
    state->toggleSuggestion(QStringLiteral("Plan my week"));
    EXPECT_TRUE(state->selected().isEmpty());
    const auto second = launch(state->submit(true));
    EXPECT_TRUE(second->done);
    waitFor([&] { return first->done; }, "send");
    EXPECT_EQ(replies().size(), 2);
    EXPECT_TRUE(saves().isEmpty());
}

TEST_F(OnboardingConversationTest, MilestoneFiveKeepsItsNumberAndHasNoBuiltInOptions) {
    const auto state = make(record(5));
    EXPECT_EQ(state->milestone(), 5);
    EXPECT_TRUE(state->currentSuggestions().isEmpty());
    EXPECT_EQ(OnboardingRecord::milestoneLabel(state->milestone()), QStringLiteral("This Week"));
    EXPECT_EQ(state->continueLabel(), QStringLiteral("Continue"));
}

TEST_F(OnboardingConversationTest, TypingTogglesAskForAScroll) {
    const auto state = make(record(2, {"A"}));
    QSignalSpy scrolls(state.get(), &OnboardingState::scrollRequested);
    state->toggleTyping();
    state->toggleTyping();
    EXPECT_EQ(scrolls.size(), 2);
    EXPECT_FALSE(state->typing());
}

TEST_F(OnboardingConversationTest, TheCompletionSequenceStepsOnTheClockAndHandsOverAt1400Ms) {
    const auto state = make(record(4));
    const json answer{{"status", "completed"}};
    state->startCompletionSequence(answer);
    EXPECT_TRUE(state->completing());
    const std::vector<std::pair<int, int>> steps{{0, 0}, {249, 0}, {250, 1}, {549, 1}, {550, 2}, {850, 3}, {1150, 4}, {1399, 4}};
    int at = 0;
    for (const auto& [ms, expected] : steps) {
        virtualClock.advance(std::chrono::milliseconds(ms - at));
        at = ms;
        EXPECT_EQ(state->completedSteps(), expected) << ms;
        EXPECT_TRUE(completed.empty()) << ms;
    }
    virtualClock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0], answer);
    virtualClock.advance(std::chrono::seconds(5));
    EXPECT_EQ(completed.size(), 1u);
}

TEST_F(OnboardingConversationTest, ReducedMotionHandsOverAtOnceWithoutTheTailoringScreen) {
    reduceMotion = true;
    answerReply(R"({"status":"completed"})");
    const auto state = make(record(4));
    state->setReplyText(QStringLiteral("Plan"));
    finish(state->submit(), "submit");
    EXPECT_FALSE(state->completing());
    ASSERT_EQ(completed.size(), 1u);
    virtualClock.advance(std::chrono::seconds(2));
    EXPECT_EQ(completed.size(), 1u);
}

TEST_F(OnboardingConversationTest, NoTimerActsAfterTheScreenIsRemoved) {
    auto state = make(record(4));
    QSignalSpy changes(state.get(), &OnboardingState::changed);
    state->startCompletionSequence(json{{"status", "completed"}});
    virtualClock.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(state->completedSteps(), 1);
    const auto seen = changes.size();
    state->dispose();
    virtualClock.advance(std::chrono::seconds(2));
    EXPECT_EQ(state->completedSteps(), 1);
    EXPECT_EQ(changes.size(), seen);
    EXPECT_TRUE(completed.empty());
    state.reset();
    virtualClock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(completed.empty());
}

TEST_F(OnboardingConversationTest, AnAnswerArrivingAfterRemovalChangesNothing) {
    answerReply(R"({"status":"pending","step":5})");
    const auto state = make(json::object());
    state->setReplyText(QStringLiteral("Ada"));
    const auto outcome = launch(state->submit());
    state->dispose();
    waitFor([&] { return outcome->done; }, "send");
    EXPECT_TRUE(state->history().empty());
    EXPECT_EQ(state->step(), 0);
    EXPECT_TRUE(completed.empty());
}

TEST_F(OnboardingConversationTest, TheGateMayReplaceTheScreenInsideTheHandOver) {
    answerReply(R"({"status":"pending","step":5})");
    std::unique_ptr<OnboardingState> state;
    int handed = 0;
    state = std::make_unique<OnboardingState>(client, json::object(), [&](json) {
        ++handed;
        state.reset();
    });
    state->setReplyText(QStringLiteral("Ada"));
    const auto outcome = launch(state->submit());
    waitFor([&] { return outcome->done; }, "send");
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(state, nullptr);
}

}  // namespace
}  // namespace tamvo::test
