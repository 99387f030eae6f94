// The in-desk assistant bubble: reading answers, its operations and mode changes, undo, closing
// while a request runs, and what its card shows.
#include "screens/desk_shell/assistant_bubble.h"

#include "api/tamvo_client_exception.h"
#include "clock/virtual_clock.h"
#include "panels/assistant_markdown_view.h"
#include "platform/uncaught_errors.h"
#include "screens/desk_shell/assistant_fab.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace tamvo {
namespace test_assistant_bubble {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Stand-ins for the backend and the recorder. Every answer waits `delay` on the process clock.
struct FakeBackend {
    struct Call {
        std::optional<QString> sessionId;
        std::optional<QString> text;
        std::optional<QByteArray> wav;
    };
    std::vector<Call> calls;
    std::deque<std::function<json()>> answers;  // each returns or throws
    std::vector<std::pair<QString, int64_t>> undoCalls;
    std::function<int64_t()> undoAnswer = [] { return int64_t{1}; };
    std::function<bool()> startAnswer = [] { return true; };
    std::function<AudioRecordResult()> stopAnswer = [] { return AudioRecordResult{QByteArray("RIFF....WAVE")}; };
    int starts = 0;
    int stops = 0;
    int disposals = 0;
    int nativeStarts = 0;
    Millis delay{0};

    AssistantBubbleServices services() {
        AssistantBubbleServices s;
        s.assistant = [this](std::optional<QString> session, std::optional<QString> text,
                             std::optional<QByteArray> wav) -> QCoro::Task<json> {
            calls.push_back({session, text, wav});
            std::function<json()> answer = answers.empty() ? [] { return json::object(); } : answers.front();
            if (!answers.empty()) answers.pop_front();
            if (delay.count() > 0) co_await clock().sleepFor(delay);
            co_return answer();
        };
        s.undoTurn = [this](QString run, int64_t turn) -> QCoro::Task<int64_t> {
            undoCalls.emplace_back(run, turn);
            if (delay.count() > 0) co_await clock().sleepFor(delay);
            co_return undoAnswer();
        };
        s.startRecording = [this]() -> QCoro::Task<bool> {
            ++starts;
            co_return startAnswer();
        };
        s.stopRecording = [this]() -> QCoro::Task<AudioRecordResult> {
            ++stops;
            co_return stopAnswer();
        };
        s.disposeRecorder = [this] { ++disposals; };
        s.startNativeAssistant = [this]() -> QCoro::Task<void> {
            ++nativeStarts;
            co_return;
        };
        return s;
    }
};

std::function<json()> answerWith(json value) {
    return [value] { return value; };
}

// Lets an operation run on by itself, as the bubble's controls do: the fakes answer at once unless
// they wait on the clock, so the task is done or suspended there.
void run(QCoro::Task<void> task) { Q_UNUSED(task); }

// ---------------------------------------------------------------------------------------------

TEST(AssistantBubbleAnswer, ReadsSessionReplyItemsAndUndo) {
    struct Case {
        json answer;
        std::optional<QString> session;
        QString reply;
        size_t items;
        bool undo;
    };
    const std::vector<Case> cases = {
        {{{"sessionId", "s1"}, {"runId", "r1"}, {"confirmation", "Done."}}, QStringLiteral("s1"), QStringLiteral("Done."), 0, false},
        {{{"runId", "r1"}, {"transcript", "Heard you"}}, QStringLiteral("r1"), QStringLiteral("Heard you"), 0, false},
        {{{"sessionId", ""}}, std::nullopt, QStringLiteral("Task completed successfully."), 0, false},
        {json::object(), std::nullopt, QStringLiteral("Task completed successfully."), 0, false},
        {{{"confirmation", "{\"reply\": \"  Hi there \"}"}}, std::nullopt, QStringLiteral("Hi there"), 0, false},
        {{{"confirmation", "{\"confirmation\": \"Saved\"}"}}, std::nullopt, QStringLiteral("Saved"), 0, false},
        {{{"confirmation", "{\"other\": 1}"}}, std::nullopt, QStringLiteral("{\"other\": 1}"), 0, false},
        {{{"ui", {{"items", json::array({json{{"kind", "task"}}, json{{"title", "x"}}})}}}}, std::nullopt,
         QStringLiteral("Task completed successfully."), 2, false},
        {{{"ui", json::object()}, {"undo", {{"runId", "r"}, {"turnIndex", 0}}}}, std::nullopt,
         QStringLiteral("Task completed successfully."), 0, true},
        {{{"undo", "r:1"}}, std::nullopt, QStringLiteral("Task completed successfully."), 0, false},
        {{{"speechMime", "audio/wav"}, {"speechAudioBase64", "AAAA"}, {"speech", "hi"}}, std::nullopt,
         QStringLiteral("Task completed successfully."), 0, false},
    };
    for (const Case& c : cases) {
        const auto read = AssistantBubbleState::readAnswer(c.answer);
        EXPECT_EQ(read.sessionId, c.session) << c.answer.dump();
        EXPECT_EQ(read.reply, c.reply) << c.answer.dump();
        EXPECT_EQ(read.items.size(), c.items) << c.answer.dump();
        EXPECT_EQ(read.undo.has_value(), c.undo) << c.answer.dump();
    }
}

TEST(AssistantBubbleAnswer, ABrokenJsonReplyKeepsItsEscapedLineBreak) {
    const auto read = AssistantBubbleState::readAnswer({{"confirmation", "{\"reply\": \"one\\ntwo\", broken}"}});
    EXPECT_EQ(read.reply, QStringLiteral("one\ntwo"));
}

TEST(AssistantBubbleAnswer, WrongTypesFailTheWholeAnswer) {
    for (const json& bad : {json{{"sessionId", 5}}, json{{"runId", true}}, json{{"confirmation", 1}},
                            json{{"transcript", json::array()}}, json{{"ui", "items"}},
                            json{{"ui", {{"items", json::object()}}}}, json{{"ui", {{"items", json::array({1})}}}},
                            json{{"speechMime", 3}}, json{{"speech", json::object()}}, json::array()}) {
        EXPECT_THROW(AssistantBubbleState::readAnswer(bad), std::runtime_error) << bad.dump();
    }
}

TEST(AssistantBubbleItem, DefaultsAndOpenRule) {
    struct Case {
        json fields;
        QString kind;
        QString title;
        bool canOpen;
    };
    for (const Case& c : std::vector<Case>{
             {json::object(), QStringLiteral("item"), QStringLiteral("Workspace Item"), false},
             {{{"kind", "note"}, {"id", ""}, {"title", "N"}}, QStringLiteral("note"), QStringLiteral("N"), false},
             {{{"kind", "note"}, {"id", "n1"}}, QStringLiteral("note"), QStringLiteral("Workspace Item"), true},
             {{{"kind", "page"}, {"id", "p1"}}, QStringLiteral("page"), QStringLiteral("Workspace Item"), true},
             {{{"kind", "task"}, {"id", "t1"}}, QStringLiteral("task"), QStringLiteral("Workspace Item"), false},
             {{{"kind", 3}, {"title", 4}, {"id", "x"}}, QStringLiteral("item"), QStringLiteral("Workspace Item"), false}}) {
        const AssistantBubbleItem item{c.fields};
        EXPECT_EQ(item.kind(), c.kind) << c.fields.dump();
        EXPECT_EQ(item.title(), c.title) << c.fields.dump();
        EXPECT_EQ(item.canOpen(), c.canOpen) << c.fields.dump();
    }
}

TEST(AssistantBubbleMode, TextForm) {
    EXPECT_EQ(assistantModeText(AssistantMode::idle), QStringLiteral("AssistantMode.idle"));
    EXPECT_EQ(assistantModeText(AssistantMode::response), QStringLiteral("AssistantMode.response"));
}

// ---------------------------------------------------------------------------------------------

class AssistantBubbleStateTest : public testing::Test {
protected:
    VirtualClock clock;
    ScopedClock scoped{clock};
    FakeBackend backend;
    int closes = 0;
    std::unique_ptr<AssistantBubbleState> state =
        std::make_unique<AssistantBubbleState>(backend.services(), [this] { ++closes; });
};

TEST_F(AssistantBubbleStateTest, StartsReady) {
    EXPECT_EQ(state->mode(), AssistantMode::ready);
    EXPECT_FALSE(state->showsConversation());
    EXPECT_FALSE(state->error());
}

TEST_F(AssistantBubbleStateTest, EmptyComposerSendsNothing) {
    state->setText(QStringLiteral("   \n "));
    run(state->_sendText());
    EXPECT_TRUE(backend.calls.empty());
    EXPECT_EQ(state->mode(), AssistantMode::ready);
}

TEST_F(AssistantBubbleStateTest, TextTurnThinksThenAnswersAndContinuesTheRun) {
    backend.delay = 100ms;
    backend.answers.push_back(answerWith({{"runId", "run-7"}, {"confirmation", "Added it."}}));
    backend.answers.push_back(answerWith({{"transcript", "Again"}}));
    state->setText(QStringLiteral("  add milk  "));
    run(state->_sendText());
    EXPECT_EQ(state->text(), QString());
    EXPECT_EQ(state->mode(), AssistantMode::thinking);
    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0].text, QStringLiteral("add milk"));
    EXPECT_EQ(backend.calls[0].sessionId, std::nullopt);
    clock.advance(100ms);
    EXPECT_EQ(state->mode(), AssistantMode::response);
    EXPECT_EQ(state->reply(), QStringLiteral("Added it."));
    EXPECT_EQ(state->sessionId(), QStringLiteral("run-7"));

    state->setText(QStringLiteral("again"));
    run(state->_sendText());
    clock.advance(100ms);
    ASSERT_EQ(backend.calls.size(), 2u);
    EXPECT_EQ(backend.calls[1].sessionId, QStringLiteral("run-7"));  // the run's continue address
    EXPECT_EQ(state->sessionId(), QStringLiteral("run-7"));           // no new id: kept
}

TEST_F(AssistantBubbleStateTest, AFailureShowsTheBannerAndKeepsThePreviousReply) {
    backend.answers.push_back(answerWith({{"confirmation", "First"},
                                          {"ui", {{"items", json::array({json{{"kind", "task"}}})}}},
                                          {"undo", {{"runId", "r"}, {"turnIndex", 1}}}}));
    backend.answers.push_back([]() -> json { throw TamvoClientException(401, QStringLiteral("Not signed in")); });
    backend.answers.push_back(answerWith({{"confirmation", 5}}));
    state->setText(QStringLiteral("one"));
    run(state->_sendText());
    state->setText(QStringLiteral("two"));
    run(state->_sendText());
    EXPECT_EQ(state->mode(), AssistantMode::response);
    ASSERT_TRUE(state->error());
    EXPECT_TRUE(state->error()->startsWith(QStringLiteral("Could not process request: ")));
    EXPECT_TRUE(state->error()->contains(QStringLiteral("Not signed in")));
    EXPECT_EQ(state->reply(), QStringLiteral("First"));
    EXPECT_EQ(state->items().size(), 1u);
    EXPECT_TRUE(state->undo());

    state->setText(QStringLiteral("three"));
    run(state->_sendText());  // a wrongly typed answer is a failure too
    ASSERT_TRUE(state->error());
    EXPECT_TRUE(state->error()->startsWith(QStringLiteral("Could not process request: ")));
    EXPECT_EQ(state->reply(), QStringLiteral("First"));
}

TEST_F(AssistantBubbleStateTest, TheAnswerThatArrivesLastIsShown) {
    backend.answers.push_back(answerWith({{"confirmation", "slow"}}));
    backend.answers.push_back(answerWith({{"confirmation", "fast"}}));
    backend.delay = 200ms;
    state->setText(QStringLiteral("a"));
    run(state->_sendText());
    backend.delay = 50ms;
    state->setText(QStringLiteral("b"));
    run(state->_sendText());
    clock.advance(60ms);
    EXPECT_EQ(state->reply(), QStringLiteral("fast"));
    clock.advance(200ms);
    EXPECT_EQ(state->reply(), QStringLiteral("slow"));
}

TEST_F(AssistantBubbleStateTest, VoiceTakeOutcomes) {
    struct Case {
        std::function<bool()> start;
        std::function<AudioRecordResult()> stop;
        AssistantMode modeAfter;
        std::optional<QString> error;
        size_t requests;
    };
    const std::vector<Case> cases = {
        {[] { return true; }, [] { return AudioRecordResult{QByteArray("wav")}; }, AssistantMode::response, std::nullopt, 1},
        {[] { return true; }, [] { return AudioRecordResult{QByteArray()}; }, AssistantMode::ready,
         AssistantBubbleState::kNoSpeech, 0},
        {[] { return true; }, [] { return AudioRecordResult{std::nullopt}; }, AssistantMode::ready,
         AssistantBubbleState::kNoSpeech, 0},
        {[] { return true; }, []() -> AudioRecordResult { throw std::runtime_error("recorder gone"); },
         AssistantMode::ready, AssistantBubbleState::kStopError + QStringLiteral("recorder gone"), 0},
    };
    for (const Case& c : cases) {
        FakeBackend fake;
        fake.startAnswer = c.start;
        fake.stopAnswer = c.stop;
        AssistantBubbleState s(fake.services(), {});
        run(s._startVoice());
        EXPECT_EQ(s.mode(), AssistantMode::recording);
        EXPECT_TRUE(s.showsConversation());
        run(s._finishAndSendVoice());
        EXPECT_EQ(s.mode(), c.modeAfter);
        EXPECT_EQ(s.error(), c.error);
        ASSERT_EQ(fake.calls.size(), c.requests);
        if (c.requests) {
            EXPECT_EQ(fake.calls[0].text, std::nullopt);
            EXPECT_EQ(fake.calls[0].wav, QByteArray("wav"));
        }
    }
}

TEST_F(AssistantBubbleStateTest, AFailedMicrophoneStartReturnsToReady) {
    for (const std::function<bool()>& start :
         std::vector<std::function<bool()>>{[] { return false; }, []() -> bool { throw std::runtime_error("no mic"); }}) {
        FakeBackend fake;
        fake.startAnswer = start;
        AssistantBubbleState s(fake.services(), {});
        run(s._startVoice());
        EXPECT_EQ(s.mode(), AssistantMode::ready);
        EXPECT_EQ(s.error(), QStringLiteral("Microphone permission denied or unavailable."));
    }
}

TEST_F(AssistantBubbleStateTest, UndoOutcomes) {
    struct Case {
        std::function<int64_t()> answer;
        std::optional<QString> error;
        bool undoKept;
        size_t items;
    };
    const std::vector<Case> cases = {
        {[] { return int64_t{0}; }, QStringLiteral("Those changes were already undone."), false, 0},
        {[] { return int64_t{2}; }, std::nullopt, false, 0},
        {[]() -> int64_t { throw TamvoClientException(500, QStringLiteral("boom")); }, QStringLiteral("boom"), true, 1},
    };
    for (const Case& c : cases) {
        FakeBackend fake;
        fake.answers.push_back(answerWith({{"confirmation", "Done"},
                                           {"ui", {{"items", json::array({json{{"kind", "page"}, {"id", "p"}}})}}},
                                           {"undo", {{"runId", "run-1"}, {"turnIndex", 3}}}}));
        fake.undoAnswer = c.answer;
        AssistantBubbleState s(fake.services(), {});
        s.setText(QStringLiteral("x"));
        run(s._sendText());
        run(s._undoTurn());
        ASSERT_EQ(fake.undoCalls.size(), 1u);
        EXPECT_EQ(fake.undoCalls[0], std::make_pair(QStringLiteral("run-1"), int64_t{3}));
        EXPECT_FALSE(s.undoing());
        EXPECT_EQ(s.undo().has_value(), c.undoKept);
        EXPECT_EQ(s.items().size(), c.items);
        if (c.error && c.error->startsWith(QStringLiteral("Those"))) {
            EXPECT_EQ(s.error(), c.error);
        } else if (c.error) {
            ASSERT_TRUE(s.error());
            EXPECT_TRUE(s.error()->contains(*c.error));
            EXPECT_FALSE(s.error()->startsWith(QStringLiteral("Could not")));
        } else {
            EXPECT_FALSE(s.error());
        }
        EXPECT_EQ(s.reply(), QStringLiteral("Done"));
    }
}

TEST_F(AssistantBubbleStateTest, UndoNeedsRunAndIntegerTurnAndRunsOnce) {
    for (const json& undo : {json{{"runId", "r"}}, json{{"turnIndex", 1}}, json{{"runId", "r"}, {"turnIndex", "1"}},
                             json{{"runId", "r"}, {"turnIndex", 1.5}}}) {
        FakeBackend fake;
        fake.answers.push_back(answerWith({{"undo", undo}}));
        AssistantBubbleState s(fake.services(), {});
        s.setText(QStringLiteral("x"));
        run(s._sendText());
        run(s._undoTurn());
        EXPECT_TRUE(fake.undoCalls.empty()) << undo.dump();
    }
    backend.answers.push_back(answerWith({{"undo", {{"runId", "r"}, {"turnIndex", 1}}}}));
    state->setText(QStringLiteral("x"));
    run(state->_sendText());
    backend.delay = 100ms;
    run(state->_undoTurn());
    EXPECT_TRUE(state->undoing());
    run(state->_undoTurn());
    clock.advance(100ms);
    EXPECT_EQ(backend.undoCalls.size(), 1u);
    EXPECT_FALSE(state->undoing());
}

TEST_F(AssistantBubbleStateTest, AnswersAfterCloseAreDropped) {
    backend.delay = 100ms;
    backend.answers.push_back(answerWith({{"confirmation", "late"}}));
    state->setText(QStringLiteral("x"));
    run(state->_sendText());
    state.reset();
    EXPECT_EQ(backend.disposals, 1);  // the recorder goes with the state
    clock.advance(200ms);             // nothing left to touch
    EXPECT_EQ(backend.calls.size(), 1u);
}

TEST_F(AssistantBubbleStateTest, MascotStartsTheNativeAssistantOrFinishesATake) {
    state->_handleMascotClick();
    EXPECT_EQ(backend.nativeStarts, 1);
    run(state->_startVoice());
    state->_handleMascotClick();
    EXPECT_EQ(backend.nativeStarts, 1);
    EXPECT_EQ(backend.stops, 1);
    EXPECT_EQ(state->mode(), AssistantMode::response);
    state->_handleClose();
    EXPECT_EQ(closes, 1);
}

TEST_F(AssistantBubbleStateTest, AFailedNativeStartGoesToTheErrorHook) {
    std::vector<QString> reported;
    const auto previous = UncaughtErrors::handler();
    UncaughtErrors::setHandler([&reported](const QString& error, const QString&) {
        reported.push_back(error);
        return true;
    });
    AssistantBubbleServices services = backend.services();
    services.startNativeAssistant = []() -> QCoro::Task<void> {
        throw std::runtime_error("busy");
        co_return;
    };
    AssistantBubbleState s(std::move(services), {});
    s._handleMascotClick();
    QCoreApplication::processEvents();
    UncaughtErrors::setHandler(previous);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("busy")));
    EXPECT_FALSE(s.error());
}

// ---------------------------------------------------------------------------------------------

class AssistantBubbleViewTest : public testing::Test {
protected:
    VirtualClock clock;
    ScopedClock scoped{clock};
    FakeBackend backend;
    int closes = 0;
    QWidget desk;
    AssistantBubble* bubble = nullptr;

    void SetUp() override {
        desk.resize(1000, 760);
        bubble = new AssistantBubble(backend.services(), [this] { ++closes; }, &desk);
        desk.show();
        QCoreApplication::processEvents();
    }
    void send(const QString& text) {
        QTest::keyClicks(bubble->composer(), text);
        QTest::keyClick(bubble->composer(), Qt::Key_Return);
    }
};

TEST_F(AssistantBubbleViewTest, SitsAboveItsMascotInTheLowerRightCorner) {
    const QRect card(bubble->card()->mapTo(&desk, QPoint(0, 0)), bubble->card()->size());
    const QRect fab(bubble->mascot()->mapTo(&desk, QPoint(0, 0)), bubble->mascot()->size());
    EXPECT_EQ(card.width(), 380);
    EXPECT_LE(card.height(), 460);
    EXPECT_EQ(fab.size(), QSize(62, 62));
    EXPECT_EQ(fab.right(), 1000 - 24 - 1);
    EXPECT_EQ(fab.bottom(), 760 - 24 - 1);
    EXPECT_EQ(card.right(), fab.right());
    EXPECT_LT(card.bottom(), fab.top());
    EXPECT_EQ(bubble->mascot()->mode(), AssistantMode::ready);
    EXPECT_FALSE(bubble->conversationShown());
    EXPECT_EQ(bubble->composer()->placeholderText(), QStringLiteral("Type or click mic to speak..."));
    EXPECT_EQ(bubble->micButton()->toolTip(), QStringLiteral("Speak to Tamvo"));
    EXPECT_EQ(bubble->sendButton()->toolTip(), QStringLiteral("Send (Enter)"));
    QTRY_VERIFY(bubble->composer()->hasFocus() || !desk.isActiveWindow());
}

TEST_F(AssistantBubbleViewTest, EnterSendsShiftEnterBreaksTheLine) {
    QTest::keyClicks(bubble->composer(), QStringLiteral("first"));
    QTest::keyClick(bubble->composer(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bubble->composer()->toPlainText(), QStringLiteral("first\n"));
    EXPECT_TRUE(backend.calls.empty());
    QTest::keyClicks(bubble->composer(), QStringLiteral("second"));
    QTest::keyClick(bubble->composer(), Qt::Key_Return);
    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0].text, QStringLiteral("first\nsecond"));
    EXPECT_EQ(bubble->composer()->toPlainText(), QString());
}

TEST_F(AssistantBubbleViewTest, ResponseShowsReplyUndoAndItems) {
    backend.answers.push_back(answerWith(
        {{"confirmation", "**Done**: two items."},
         {"undo", {{"runId", "r"}, {"turnIndex", 0}}},
         {"ui",
          {{"items", json::array({json{{"kind", "task"}, {"title", "Buy milk"}, {"id", "t1"}},
                                  json{{"kind", "note"}, {"id", ""}}, json{{"kind", "page"}, {"title", "Plan"}, {"id", "p1"}}})}}}}));
    send(QStringLiteral("do it"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(bubble->conversationShown());
    ASSERT_NE(bubble->replyView(), nullptr);
    EXPECT_EQ(bubble->replyView()->plainText().trimmed(), QStringLiteral("Done: two items."));
    auto* undo = qobject_cast<QAbstractButton*>(bubble->undoButton());
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo changes"));
    const auto cards = bubble->itemCards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->openButton(), nullptr);  // a task
    EXPECT_EQ(cards[1]->openButton(), nullptr);  // a note without an id
    EXPECT_EQ(cards[1]->item().title(), QStringLiteral("Workspace Item"));
    ASSERT_NE(cards[2]->openButton(), nullptr);
    EXPECT_EQ(cards[2]->openButton()->toolTip(), QStringLiteral("Open Note"));
    EXPECT_EQ(bubble->mascot()->mode(), AssistantMode::response);

    backend.delay = 100ms;
    backend.undoAnswer = [] { return int64_t{0}; };
    undo->click();
    undo = qobject_cast<QAbstractButton*>(bubble->undoButton());
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QStringLiteral("Undoing"));
    EXPECT_FALSE(undo->isEnabled());
    clock.advance(100ms);
    EXPECT_EQ(bubble->undoButton(), nullptr);
    EXPECT_TRUE(bubble->itemCards().isEmpty());
    EXPECT_EQ(bubble->bannerText(), QStringLiteral("Those changes were already undone."));
    ASSERT_NE(bubble->replyView(), nullptr);
}

TEST_F(AssistantBubbleViewTest, StripsAndMicFollowTheTake) {
    backend.delay = 100ms;
    qobject_cast<QAbstractButton*>(bubble->micButton())->click();
    EXPECT_EQ(bubble->state().mode(), AssistantMode::recording);
    EXPECT_EQ(bubble->micButton()->toolTip(), QStringLiteral("Stop & send"));
    EXPECT_TRUE(bubble->mascot()->pulsing());
    QStringList strips;
    for (QWidget* w : bubble->conversationWidgets()) strips << w->accessibleName();
    EXPECT_TRUE(strips.contains(QStringLiteral("Recording... Tap mascot to send")));

    qobject_cast<QAbstractButton*>(bubble->micButton())->click();
    EXPECT_EQ(bubble->state().mode(), AssistantMode::thinking);
    strips.clear();
    for (QWidget* w : bubble->conversationWidgets()) strips << w->accessibleName();
    EXPECT_TRUE(strips.contains(QStringLiteral("Tamvo is thinking...")));
    EXPECT_TRUE(bubble->mascot()->pulsing());
    clock.advance(100ms);
    EXPECT_EQ(bubble->state().mode(), AssistantMode::response);
    EXPECT_FALSE(bubble->mascot()->pulsing());
}

TEST_F(AssistantBubbleViewTest, ALongReplyScrollsInsideACappedCard) {
    QString longReply;
    for (int i = 0; i < 60; ++i) longReply += QStringLiteral("Line %1 of a long answer.\n\n").arg(i);
    backend.answers.push_back(answerWith({{"confirmation", longReply.toStdString()}}));
    send(QStringLiteral("long"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(bubble->card()->height(), 460);
    EXPECT_EQ(bubble->mascot()->mapTo(&desk, QPoint(0, 0)).y(), 760 - 24 - 62);
}

TEST_F(AssistantBubbleViewTest, CloseRunsTheHandlerAfterTheClick) {
    qobject_cast<QAbstractButton*>(bubble->closeButton())->click();
    EXPECT_EQ(closes, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
}

}  // namespace test_assistant_bubble
}  // namespace tamvo
