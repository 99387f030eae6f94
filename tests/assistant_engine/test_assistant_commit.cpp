#include "assistant_fixture.h"

namespace tamvo::test {
namespace test_assistant_commit {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

const QString kIdle = QStringLiteral("idle");
const QString kLoading = QStringLiteral("loading");
const QString kShowing = QStringLiteral("showingReply");
const QString kError = QStringLiteral("error");
const QString kSend = QStringLiteral("runAssistantText");
const QString kCommit = QStringLiteral("commitAssistant");
const QString kClose = QStringLiteral("closeAssistant");

EncodableMap confirmation(const QString& text) { return EncodableMap{{QStringLiteral("confirmation"), text}}; }

class AssistantCommitTest : public AssistantFixture {
public:
    AssistantCommitTest() { answerAssistantCalls(); }

    // A typed turn whose commit call is held; true once that call is out.
    bool turnWithHeldCommit(const QString& text) {
        product->holding.insert(kCommit);
        if (engine->state() == kIdle) openComposer();
        const int held = product->heldCount(kCommit);
        sendTyped(text);
        for (int ms = 0; ms < 1000 && product->heldCount(kCommit) == held; ++ms) run(1);
        return product->heldCount(kCommit) == held + 1;
    }
};

TEST_F(AssistantCommitTest, ATypedTurnIsCommittedAfterTheSettleDelayAndItsReplyShown) {
    product->answers[kCommit] = EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("  Added to your list. ")},
                                             {QStringLiteral("runId"), QStringLiteral("run-7")}};
    openComposer();
    sendTyped(QStringLiteral("  add milk  "));
    ASSERT_EQ(product->count(kSend), 1);
    EXPECT_EQ(lastArguments(kSend).getString(QStringLiteral("text")), QStringLiteral("add milk"));
    EXPECT_EQ(lastArguments(kSend).getString(QStringLiteral("appLabel")), QStringLiteral("Editor"));
    ASSERT_TRUE(engine->hasUncommittedSpeech());
    EXPECT_EQ(engine->state(), kLoading);

    run(440);
    EXPECT_EQ(product->count(kCommit), 0) << "the commit waits for the settle delay";
    run(20);
    ASSERT_EQ(product->count(kCommit), 1);
    EXPECT_TRUE(lastArguments(kCommit).getBool(QStringLiteral("speechEnabled")));
    ASSERT_TRUE(runUntilState(kShowing, 50));

    ASSERT_EQ(engine->replies().size(), 1u);
    EXPECT_EQ(engine->replies()[0].confirmation, QStringLiteral("Added to your list."));
    EXPECT_EQ(engine->replyIndex(), 0);
    EXPECT_EQ(engine->sessionId(), QStringLiteral("run-7"));
    EXPECT_FALSE(engine->hasUncommittedSpeech());
    EXPECT_FALSE(engine->networkBusy());
    EXPECT_FALSE(engine->commitInFlight());
    EXPECT_TRUE(engine->cardChordsInstalled());
    EXPECT_EQ(notes.last(), QStringLiteral("Tamvo"));
    EXPECT_EQ(hosts.model->phase, VoiceBubblePhase::reply());
    EXPECT_EQ(hosts.model->replies.size(), 1u);
    EXPECT_EQ(hosts.model->inputMode, AssistantInputMode::typing) << "a typed turn keeps the composer";
    EXPECT_TRUE(hosts.model->typedText.isEmpty());
    EXPECT_EQ(reports.back().getString(QStringLiteral("state")), kShowing);
    EXPECT_EQ(reports.back().getInt(QStringLiteral("replyCount")), 1);

    // A later turn's run id does not replace the session's.
    ASSERT_TRUE(typedTurn(QStringLiteral("and eggs"),
                          EncodableMap{{QStringLiteral("runId"), QStringLiteral("run-8")},
                                       {QStringLiteral("confirmation"), QStringLiteral("Added.")}}));
    EXPECT_EQ(engine->sessionId(), QStringLiteral("run-7"));
    EXPECT_EQ(engine->replies().size(), 2u);
    EXPECT_EQ(engine->replyIndex(), 1);
}

// A turn sent while the previous one still settles takes its place: one commit, 0.45 s after the
// newer turn's text went out.
TEST_F(AssistantCommitTest, ATurnDuringTheSettleDelayRestartsItAndOnlyOneCommitGoesOut) {
    openComposer();
    sendTyped(QStringLiteral("first"));
    run(300);
    sendTyped(QStringLiteral("second"));
    ASSERT_EQ(product->count(kSend), 2);
    run(440);
    EXPECT_EQ(product->count(kCommit), 0);
    run(20);
    EXPECT_EQ(product->count(kCommit), 1);
    ASSERT_TRUE(runUntilState(kShowing, 50));
    run(1000);
    EXPECT_EQ(product->count(kCommit), 1);
    EXPECT_EQ(engine->replies().size(), 1u);
}

// The commit result's keys, each wrongly typed one counting as absent.
TEST_F(AssistantCommitTest, TheResultBecomesAReply) {
    struct Case {
        const char* name;
        EncodableMap result;
        QString reply;
        std::optional<QString> pasted;
        bool canUndo;
    };
    const EncodableMap fullUndo{{QStringLiteral("runId"), QStringLiteral("r1")},
                                {QStringLiteral("turnIndex"), int64_t(2)},
                                {QStringLiteral("actionCount"), int64_t(3)}};
    const EncodableMap undoWithoutCount{{QStringLiteral("runId"), QStringLiteral("r1")},
                                        {QStringLiteral("turnIndex"), int64_t(2)}};
    const EncodableMap undoWithTextIndex{{QStringLiteral("runId"), QStringLiteral("r1")},
                                         {QStringLiteral("turnIndex"), QStringLiteral("2")},
                                         {QStringLiteral("actionCount"), int64_t(3)}};
    const std::vector<Case> cases{
        {"paste text without confirmation", EncodableMap{{QStringLiteral("pasteText"), QStringLiteral("  hello  ")}},
         QStringLiteral("hello"), QStringLiteral("hello"), false},
        {"nothing at all", EncodableMap{}, QStringLiteral("Done."), std::nullopt, false},
        {"confirmation over paste text",
         EncodableMap{{QStringLiteral("pasteText"), QStringLiteral("pasted words")},
                      {QStringLiteral("confirmation"), QStringLiteral("\n Inserted. \n")}},
         QStringLiteral("Inserted."), QStringLiteral("pasted words"), false},
        {"confirmation of the wrong type", EncodableMap{{QStringLiteral("confirmation"), int64_t(5)}},
         QStringLiteral("Done."), std::nullopt, false},
        {"blank paste text", EncodableMap{{QStringLiteral("pasteText"), QStringLiteral(" \n ")}}, QStringLiteral("Done."),
         std::nullopt, false},
        {"full undo handle", EncodableMap{{QStringLiteral("undo"), fullUndo}}, QStringLiteral("Done."), std::nullopt, true},
        {"undo without action count", EncodableMap{{QStringLiteral("undo"), undoWithoutCount}}, QStringLiteral("Done."),
         std::nullopt, false},
        {"undo that is no map", EncodableMap{{QStringLiteral("undo"), QStringLiteral("r1")}}, QStringLiteral("Done."),
         std::nullopt, false},
        {"undo with a text turn index", EncodableMap{{QStringLiteral("undo"), undoWithTextIndex}},
         QStringLiteral("Done."), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->hardCancel();
        pasteboard.setString(QStringLiteral("before"));
        ASSERT_TRUE(typedTurn(QStringLiteral("do it"), c.result));
        run(300);  // the paste's clipboard fallback
        const AssistantReply& reply = engine->replies().back();
        EXPECT_EQ(reply.confirmation, c.reply);
        EXPECT_EQ(reply.canUndo(), c.canUndo);
        EXPECT_EQ(pasteboard.string(), c.pasted.value_or(QStringLiteral("before")));
    }
    const AssistantReply& last = engine->replies().back();
    EXPECT_EQ(last.undoRunId, QStringLiteral("r1"));
    EXPECT_FALSE(last.undoTurnIndex.has_value());
}

TEST_F(AssistantCommitTest, TruthyValues) {
    const std::vector<std::pair<EncodableValue, bool>> cases{
        {EncodableValue(true), true},
        {EncodableValue(QStringLiteral("YES")), true},
        {EncodableValue(QStringLiteral("yes")), true},
        {EncodableValue(QStringLiteral("True")), true},
        {EncodableValue(QStringLiteral("1")), true},
        {EncodableValue(int64_t(1)), true},
        {EncodableValue(int64_t(-3)), true},
        {EncodableValue(0.5), true},
        {EncodableValue(false), false},
        {EncodableValue(QStringLiteral("no")), false},
        {EncodableValue(QStringLiteral("y")), false},
        {EncodableValue(QStringLiteral(" yes")), false},
        {EncodableValue(QString()), false},
        {EncodableValue(int64_t(0)), false},
        {EncodableValue(0.0), false},
        {EncodableValue(), false},
        {EncodableValue(EncodableList{EncodableValue(true)}), false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(capture::AssistantEngine::isTruthy(&cases[i].first), cases[i].second) << i;
    EXPECT_FALSE(capture::AssistantEngine::isTruthy(nullptr));
}

// A sign-off that is not spoken stays for its reading time (18 characters a second, 1.5 s to
// 6 s) and 0.75 s more.
TEST_F(AssistantCommitTest, ASignOffClosesTheSessionAfterItsReadingTime) {
    struct Case {
        EncodableValue dismiss;
        int textLength;
        std::optional<int> closesAfterMs;
    };
    const std::vector<Case> cases{
        {EncodableValue(QStringLiteral("Yes")), 10, 2250},
        {EncodableValue(int64_t(1)), 90, 5750},
        {EncodableValue(true), 200, 6750},
        {EncodableValue(QStringLiteral("no")), 10, std::nullopt},
        {EncodableValue(int64_t(0)), 10, std::nullopt},
        {EncodableValue(), 10, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        engine->hardCancel();
        settle();
        const int closes = product->count(kClose);
        EncodableMap result = confirmation(QString(c.textLength, QLatin1Char('a')));
        if (!c.dismiss.isNull()) result.set(QStringLiteral("dismiss"), c.dismiss);
        ASSERT_TRUE(typedTurn(QStringLiteral("bye"), result));
        if (c.closesAfterMs) {
            run(*c.closesAfterMs - 10);
            EXPECT_EQ(engine->state(), kShowing);
            run(20);
            EXPECT_EQ(engine->state(), kIdle);
            EXPECT_FALSE(hosts.visible);
            EXPECT_EQ(product->count(kClose), closes + 1);
        } else {
            run(8000);
            EXPECT_EQ(engine->state(), kShowing);
        }
    }
}

// A spoken sign-off closes 0.75 s after the speech ends (seen at the next 0.1 s poll), never
// sooner than 2.25 s after the reply showed.
TEST_F(AssistantCommitTest, ASpokenSignOffWaitsForTheSpeech) {
    struct Case {
        int speechEndsAtMs;
        int closesAtMs;
    };
    for (const Case c : {Case{5000, 5850}, Case{200, 2250}}) {
        SCOPED_TRACE(c.speechEndsAtMs);
        engine->hardCancel();
        const int plays = audio.playCount();
        ASSERT_TRUE(typedTurn(QStringLiteral("bye"), EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("Bye!")},
                                                                  {QStringLiteral("dismiss"), true},
                                                                  {QStringLiteral("speechAudioBase64"), QStringLiteral(" AAAA ")},
                                                                  {QStringLiteral("speechMime"), QStringLiteral("audio/mpeg")}}));
        EXPECT_EQ(audio.playCount(), plays + 1);
        EXPECT_EQ(audio.loaded().last(), QByteArray(3, '\0'));
        run(c.speechEndsAtMs);
        EXPECT_EQ(engine->state(), kShowing);
        audio.finishPlayback();
        run(c.closesAtMs - c.speechEndsAtMs - 10);
        EXPECT_EQ(engine->state(), kShowing);
        run(20);
        EXPECT_EQ(engine->state(), kIdle);
    }
}

TEST_F(AssistantCommitTest, WithSoundOffTheReplyIsNotSpoken) {
    defaults.set(AssistantPreferenceStore::soundOnKey, false);
    ASSERT_TRUE(typedTurn(QStringLiteral("bye"), EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("Bye!")},
                                                              {QStringLiteral("dismiss"), QStringLiteral("true")},
                                                              {QStringLiteral("speechAudioBase64"), QStringLiteral("AAAA")}}));
    EXPECT_FALSE(lastArguments(kCommit).getBool(QStringLiteral("speechEnabled"), true));
    EXPECT_EQ(audio.playCount(), 0);
    EXPECT_TRUE(audio.loaded().isEmpty());
    run(2240);
    EXPECT_EQ(engine->state(), kShowing);
    run(20);
    EXPECT_EQ(engine->state(), kIdle) << "the reading time of a four-character reply";
}

// Speaking again stops a sign-off before it closes the session.
TEST_F(AssistantCommitTest, ANewTurnStopsAPendingSignOff) {
    ASSERT_TRUE(typedTurn(QStringLiteral("bye"), EncodableMap{{QStringLiteral("dismiss"), true}}));
    run(1000);
    product->holding.insert(kCommit);
    sendTyped(QStringLiteral("wait, one more thing"));
    run(3000);
    EXPECT_EQ(engine->state(), kLoading);
    EXPECT_EQ(product->count(kClose), 0);
}

// A typed turn whose commit failed comes back to the composer with its text and the reason.
TEST_F(AssistantCommitTest, AFailedCommitBringsTheTextBackToTheComposer) {
    for (const bool hadReply : {false, true}) {
        SCOPED_TRACE(hadReply);
        engine->hardCancel();
        product->errors.clear();
        if (hadReply) ASSERT_TRUE(typedTurn(QStringLiteral("first"), confirmation(QStringLiteral("First."))));
        else openComposer();
        product->errors[kCommit] = QStringLiteral("Server unavailable");
        sendTyped(QStringLiteral("second"));
        ASSERT_TRUE(runUntilState(QStringLiteral("typing"), 600));
        EXPECT_EQ(notes.last(), QStringLiteral("Server unavailable"));
        EXPECT_EQ(hosts.model->typedText, QStringLiteral("second"));
        EXPECT_TRUE(hosts.model->notice.startsWith(QStringLiteral("Server unavailable"))) << hosts.model->notice.toStdString();
        EXPECT_TRUE(hosts.model->onRetry) << "Retry is offered";
        EXPECT_FALSE(engine->networkBusy());
        EXPECT_FALSE(engine->commitInFlight());
        EXPECT_FALSE(engine->cardChordsInstalled());
        EXPECT_FALSE(engine->resending()) << "a refusal is not sent again by itself";
        run(2000);
        EXPECT_EQ(engine->state(), QStringLiteral("typing")) << "nothing closes it by itself";
        EXPECT_EQ(engine->replies().size(), hadReply ? 1u : 0u);
    }
}

// Esc once while the commit runs: a failing commit then ends the session without a message, a
// succeeding one shows its reply as usual.
TEST_F(AssistantCommitTest, EscapeDuringTheCommitWaitsForItsAnswer) {
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing);
        engine->hardCancel();
        ASSERT_TRUE(turnWithHeldCommit(QStringLiteral("do it")));
        ASSERT_TRUE(engine->networkBusy());
        pressEscape();
        EXPECT_EQ(engine->state(), kLoading);
        EXPECT_TRUE(engine->softDismissCommit());
        EXPECT_EQ(notes.last(), capture::AssistantEngine::finishingNote);
        EXPECT_EQ(engine->progressHeadline(), QStringLiteral("Finishing"));
        const int closes = product->count(kClose);
        if (failing) product->release(kCommit, {}, QStringLiteral("Server unavailable"));
        else product->release(kCommit, confirmation(QStringLiteral("Done it.")));
        settle();
        run(20);
        EXPECT_FALSE(engine->softDismissCommit());
        if (failing) {
            EXPECT_EQ(engine->state(), kIdle);
            EXPECT_FALSE(notes.contains(QStringLiteral("Server unavailable")));
            EXPECT_EQ(product->count(kClose), closes + 1);
        } else {
            EXPECT_EQ(engine->state(), kShowing);
            ASSERT_EQ(engine->replies().size(), 1u);
            EXPECT_EQ(engine->replies()[0].confirmation, QStringLiteral("Done it."));
            EXPECT_TRUE(engine->progressHeadline().isEmpty());
        }
    }
}

// The first-speech idle timer of a turn whose commit is on its way neither sends it again nor
// closes the session; the commit's answer ends the turn.
TEST_F(AssistantCommitTest, TheIdleTimerNeverResendsACommitInFlight) {
    ASSERT_TRUE(turnWithHeldCommit(QStringLiteral("a slow one")));
    ASSERT_TRUE(engine->commitInFlight());
    run(26000);
    EXPECT_EQ(product->count(kCommit), 1);
    EXPECT_EQ(engine->state(), kLoading);
    EXPECT_EQ(product->count(kClose), 0);
    product->release(kCommit, confirmation(QStringLiteral("Finally.")));
    settle();
    run(10);
    EXPECT_EQ(engine->state(), kShowing);
    ASSERT_EQ(engine->replies().size(), 1u);
    EXPECT_EQ(engine->replies()[0].confirmation, QStringLiteral("Finally."));
}

TEST_F(AssistantCommitTest, ACommitAnsweringAfterThirtySecondsStillDeliversItsReplyOnce) {
    ASSERT_TRUE(turnWithHeldCommit(QStringLiteral("a long job")));
    run(30000);
    EXPECT_EQ(engine->state(), kLoading);
    EXPECT_EQ(engine->progressHeadline(), capture::AssistantEngine::stillWorkingHeadline);
    product->release(kCommit, confirmation(QStringLiteral("All done.")));
    settle();
    run(2000);
    EXPECT_EQ(engine->state(), kShowing);
    EXPECT_EQ(engine->replies().size(), 1u);
    EXPECT_EQ(product->count(kCommit), 1);
    EXPECT_TRUE(engine->progressHeadline().isEmpty());
    EXPECT_EQ(notes.count(QStringLiteral("Tamvo")), 1);
}

// A commit answering after a newer turn started is dropped; the newer turn waits for the channel,
// then is committed and shown alone.
TEST_F(AssistantCommitTest, ALateCommitAnswerAfterANewerTurnIsIgnored) {
    ASSERT_TRUE(turnWithHeldCommit(QStringLiteral("first")));
    sendTyped(QStringLiteral("second"));
    run(200);
    EXPECT_EQ(product->count(kSend), 1) << "the newer turn waits while the commit holds the channel";
    product->holding.remove(kCommit);
    product->answers[kCommit] = confirmation(QStringLiteral("Second reply."));
    product->release(kCommit, confirmation(QStringLiteral("First reply.")));
    settle();
    EXPECT_EQ(engine->state(), kLoading);
    EXPECT_TRUE(engine->replies().empty());
    run(100);
    EXPECT_EQ(product->count(kSend), 2);
    ASSERT_TRUE(runUntilState(kShowing, 1000));
    ASSERT_EQ(engine->replies().size(), 1u);
    EXPECT_EQ(engine->replies()[0].confirmation, QStringLiteral("Second reply."));
    EXPECT_EQ(product->count(kCommit), 2);
}

TEST_F(AssistantCommitTest, ACommitAnsweringAfterTheSessionClosedChangesNothing) {
    ASSERT_TRUE(turnWithHeldCommit(QStringLiteral("first")));
    engine->hardCancel();
    const size_t reportCount = reports.size();
    const int noteCount = static_cast<int>(notes.size());
    product->release(kCommit, confirmation(QStringLiteral("Too late.")));
    settle();
    run(3000);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_TRUE(engine->replies().empty());
    EXPECT_FALSE(hosts.visible);
    EXPECT_EQ(reports.size(), reportCount);
    EXPECT_EQ(notes.size(), noteCount);
}

// The paste is awaited: a session closed or a newer turn started meanwhile gets no reply from it.
TEST_F(AssistantCommitTest, TheResultIsCheckedAgainAfterThePaste) {
    // The editor shows its field, so the paste waits for the field to be read back.
    accessibility.setFocused(accessibility.addTextField(accessibility.addApplication(editor.pid), QString(), {0, 0}));
    for (const bool newerTurn : {false, true}) {
        SCOPED_TRACE(newerTurn);
        engine->hardCancel();
        notes.clear();
        ASSERT_TRUE(turnWithHeldCommit(QStringLiteral("paste it")));
        product->release(kCommit, EncodableMap{{QStringLiteral("pasteText"), QStringLiteral("pasted words")}});
        settle();
        ASSERT_EQ(engine->state(), kLoading) << "the paste is under way";
        ASSERT_TRUE(engine->replies().empty());
        if (newerTurn) sendTyped(QStringLiteral("something else"));
        else engine->hardCancel();
        run(500);
        EXPECT_TRUE(engine->replies().empty());
        EXPECT_FALSE(notes.contains(QStringLiteral("Tamvo")));
        if (!newerTurn) {
            EXPECT_EQ(engine->state(), kIdle);
            EXPECT_FALSE(hosts.visible);
            continue;
        }
        EXPECT_EQ(engine->state(), kLoading);
        ASSERT_EQ(product->heldCount(kCommit), 1);
        product->release(kCommit, confirmation(QStringLiteral("Something else it is.")));
        settle();
        run(10);
        EXPECT_EQ(engine->state(), kShowing);
        ASSERT_EQ(engine->replies().size(), 1u);
        EXPECT_EQ(engine->replies()[0].confirmation, QStringLiteral("Something else it is."));
    }
    product->holding.clear();
}

TEST_F(AssistantCommitTest, NavigationStopsAtTheFirstAndTheLastReply) {
    for (const QString& text : {QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three.")})
        ASSERT_TRUE(typedTurn(text, confirmation(text)));
    ASSERT_EQ(engine->replyIndex(), 2);
    const auto previous = hosts.model->onPrevReply;
    const auto next = hosts.model->onNextReply;

    int shows = hosts.shows;
    next();
    EXPECT_EQ(engine->replyIndex(), 2);
    EXPECT_EQ(hosts.shows, shows) << "no change, no refresh";
    previous();
    EXPECT_EQ(engine->replyIndex(), 1);
    EXPECT_EQ(hosts.model->replyIndex, 1);
    previous();
    EXPECT_EQ(engine->replyIndex(), 0);
    shows = hosts.shows;
    previous();
    EXPECT_EQ(engine->replyIndex(), 0);
    EXPECT_EQ(hosts.shows, shows);
    next();
    EXPECT_EQ(engine->replyIndex(), 1);
    EXPECT_EQ(hosts.model->replies[static_cast<size_t>(hosts.model->replyIndex)].confirmation, QStringLiteral("Two."));

    // A new reply is shown whichever one was looked at.
    ASSERT_TRUE(typedTurn(QStringLiteral("Four."), confirmation(QStringLiteral("Four."))));
    EXPECT_EQ(engine->replyIndex(), 3);
}

}  // namespace test_assistant_commit
}  // namespace tamvo::test
