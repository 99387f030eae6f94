#include "assistant_fixture.h"

namespace tamvo::test {
namespace test_assistant_actions {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

const QString kShowing = QStringLiteral("showingReply");
const QString kTyping = QStringLiteral("typing");
const QString kLoading = QStringLiteral("loading");
const QString kAction = QStringLiteral("workspaceAction");
const QString kUndo = QStringLiteral("undoAssistantTurn");
const QString kSend = QStringLiteral("runAssistantText");

EncodableMap taskCard(const QString& id, const QString& title, const QString& status) {
    return EncodableMap{{QStringLiteral("kind"), QStringLiteral("task")},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("title"), title},
                        {QStringLiteral("status"), status}};
}

EncodableMap reminderCard(const QString& id, const QString& status) {
    return EncodableMap{{QStringLiteral("kind"), QStringLiteral("reminder")},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("message"), QStringLiteral("Call Ana")},
                        {QStringLiteral("remindAt"), QStringLiteral("2026-12-16T09:00:00Z")},
                        {QStringLiteral("status"), status}};
}

EncodableMap eventCard(const QString& id) {
    return EncodableMap{{QStringLiteral("kind"), QStringLiteral("event")},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("title"), QStringLiteral("Standup")},
                        {QStringLiteral("startsAt"), QStringLiteral("2026-12-16T10:00:00Z")}};
}

EncodableMap pageCard(const QString& id) {
    return EncodableMap{{QStringLiteral("kind"), QStringLiteral("page")},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("title"), QStringLiteral("Notes")}};
}

// Five cards: a task to do, a pending reminder, an event, a finished task and a page; the turn
// can be undone.
EncodableMap replyWithCards() {
    const EncodableList items{taskCard(QStringLiteral("t1"), QStringLiteral("Write report"), QStringLiteral("todo")),
                              reminderCard(QStringLiteral("r1"), QStringLiteral("pending")),
                              eventCard(QStringLiteral("e1")),
                              taskCard(QStringLiteral("t2"), QStringLiteral("Send invoice"), QStringLiteral("done")),
                              pageCard(QStringLiteral("p1"))};
    return EncodableMap{{QStringLiteral("confirmation"), QStringLiteral("Planned your day.")},
                        {QStringLiteral("ui"), EncodableMap{{QStringLiteral("items"), items}}},
                        {QStringLiteral("undo"), EncodableMap{{QStringLiteral("runId"), QStringLiteral("run-1")},
                                                              {QStringLiteral("turnIndex"), int64_t(0)},
                                                              {QStringLiteral("actionCount"), int64_t(2)}}}};
}

BubbleItem card(const EncodableMap& map) {
    const std::optional<BubbleItem> item = BubbleItem::parse(EncodableValue(map));
    EXPECT_TRUE(item.has_value());
    return item.value_or(BubbleItem(BubblePage{QStringLiteral("?"), QStringLiteral("?")}));
}

// The cards as "kind:id:status" ("kind:id" without a status).
QStringList describe(const std::vector<BubbleItem>& items) {
    QStringList list;
    for (const BubbleItem& item : items) {
        QString text = item.id();
        if (const BubbleTask* task = item.task()) text += QLatin1Char(':') + task->status;
        if (const BubbleReminder* reminder = item.reminder()) text += QLatin1Char(':') + reminder->status;
        list << text;
    }
    return list;
}

class AssistantActionsTest : public AssistantFixture {
public:
    AssistantActionsTest() { answerAssistantCalls(); }

    // A new session whose reply shows the five cards.
    void showCards() {
        engine->hardCancel();
        ASSERT_TRUE(typedTurn(QStringLiteral("plan my day"), replyWithCards()));
    }
    QStringList shownCards() const { return describe(engine->replies()[static_cast<size_t>(engine->replyIndex())].ui.items); }
    // A key-down of `keyCode` with `flags`; true when it reached its destination.
    bool keyDown(quint16 keyCode, quint64 flags, os::FakeEventTap::Destination destination) {
        os::InputEvent down;
        down.type = os::InputEventType::keyDown;
        down.keyCode = keyCode;
        down.flags = flags;
        down.characters = QStringLiteral("1");
        const bool delivered = events.inject(down, destination);
        settle();
        return delivered;
    }
};

const QStringList kFiveCards{QStringLiteral("task:t1:todo"), QStringLiteral("reminder:r1:pending"), QStringLiteral("event:e1"),
                             QStringLiteral("task:t2:done"), QStringLiteral("page:p1")};

TEST_F(AssistantActionsTest, OptimisticCards) {
    const std::vector<BubbleItem> items{card(taskCard(QStringLiteral("t1"), QStringLiteral("A"), QStringLiteral("todo"))),
                                        card(reminderCard(QStringLiteral("r1"), QStringLiteral("pending"))),
                                        card(taskCard(QStringLiteral("t2"), QStringLiteral("B"), QStringLiteral("done"))),
                                        card(eventCard(QStringLiteral("e1")))};
    struct Case {
        const char* kind;
        const char* id;
        const char* op;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"task", "t1", "complete", {"task:t1:done", "reminder:r1:pending", "task:t2:done", "event:e1"}},
        {"task", "t1", "doing", {"task:t1:doing", "reminder:r1:pending", "task:t2:done", "event:e1"}},
        {"task", "t2", "reopen", {"task:t1:todo", "reminder:r1:pending", "task:t2:todo", "event:e1"}},
        {"task", "t1", "done", {"task:t1:todo", "reminder:r1:pending", "task:t2:done", "event:e1"}},
        {"reminder", "r1", "done", {"task:t1:todo", "reminder:r1:done", "task:t2:done", "event:e1"}},
        {"reminder", "r1", "complete", {"task:t1:todo", "reminder:r1:pending", "task:t2:done", "event:e1"}},
        {"reminder", "r1", "snooze", {"task:t1:todo", "reminder:r1:pending", "task:t2:done", "event:e1"}},
        {"task", "t1", "open", {"task:t1:todo", "reminder:r1:pending", "task:t2:done", "event:e1"}},
        {"task", "t2", "delete", {"task:t1:todo", "reminder:r1:pending", "event:e1"}},
        {"event", "e1", "delete", {"task:t1:todo", "reminder:r1:pending", "task:t2:done"}},
        {"task", "T1", "complete", {"task:t1:todo", "reminder:r1:pending", "task:t2:done", "event:e1"}},
        {"reminder", "t1", "delete", {"task:t1:todo", "reminder:r1:pending", "task:t2:done", "event:e1"}},
    };
    for (const Case& c : cases) {
        const std::vector<BubbleItem> changed = capture::AssistantEngine::optimisticItems(
            items, QString::fromUtf8(c.kind), QString::fromUtf8(c.id), QString::fromUtf8(c.op));
        EXPECT_EQ(describe(changed), c.expected) << c.kind << ' ' << c.id << ' ' << c.op;
    }
}

// Command and a digit acts on that card's first verb, in this application (the key is then
// consumed) and in others (the key still arrives there); anything else passes the key on.
TEST_F(AssistantActionsTest, CardChords) {
    using Destination = os::FakeEventTap::Destination;
    constexpr quint64 command = os::EventFlags::command;
    struct Case {
        quint16 keyCode;
        quint64 flags;
        Destination destination;
        QString op;  // empty: nothing happens
        QString cardId;
        QStringList cardsAfter;
    };
    const QStringList t1Done{QStringLiteral("task:t1:done"), kFiveCards[1], kFiveCards[2], kFiveCards[3], kFiveCards[4]};
    const QStringList r1Done{kFiveCards[0], QStringLiteral("reminder:r1:done"), kFiveCards[2], kFiveCards[3], kFiveCards[4]};
    const QStringList t2Todo{kFiveCards[0], kFiveCards[1], kFiveCards[2], QStringLiteral("task:t2:todo"), kFiveCards[4]};
    const std::vector<Case> cases{
        {18, command, Destination::thisApplication, QStringLiteral("complete"), QStringLiteral("t1"), t1Done},
        {18, command | os::EventFlags::capsLock, Destination::thisApplication, QStringLiteral("complete"), QStringLiteral("t1"), t1Done},
        {18, command | os::EventFlags::shift, Destination::thisApplication, {}, {}, kFiveCards},
        {18, os::EventFlags::option, Destination::thisApplication, {}, {}, kFiveCards},
        {18, command | os::EventFlags::control, Destination::thisApplication, {}, {}, kFiveCards},
        {18, 0, Destination::thisApplication, {}, {}, kFiveCards},
        {19, command, Destination::otherApplication, QStringLiteral("done"), QStringLiteral("r1"), r1Done},
        {20, command, Destination::thisApplication, {}, {}, kFiveCards},
        {21, command, Destination::otherApplication, QStringLiteral("reopen"), QStringLiteral("t2"), t2Todo},
        {21, command, Destination::thisApplication, QStringLiteral("reopen"), QStringLiteral("t2"), t2Todo},
        {23, command, Destination::thisApplication, {}, {}, kFiveCards},
        {22, command, Destination::thisApplication, {}, {}, kFiveCards},
        {25, command, Destination::thisApplication, {}, {}, kFiveCards},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        showCards();
        ASSERT_TRUE(engine->cardChordsInstalled());
        const int actions = product->count(kAction);
        const bool delivered = keyDown(c.keyCode, c.flags, c.destination);
        run(5);
        EXPECT_EQ(shownCards(), c.cardsAfter);
        if (c.op.isEmpty()) {
            EXPECT_TRUE(delivered);
            EXPECT_EQ(product->count(kAction), actions);
            continue;
        }
        EXPECT_EQ(delivered, c.destination == Destination::otherApplication);
        ASSERT_EQ(product->count(kAction), actions + 1);
        const EncodableMap arguments = lastArguments(kAction);
        EXPECT_EQ(arguments.getString(QStringLiteral("op")), c.op);
        EXPECT_EQ(arguments.getString(QStringLiteral("id")), c.cardId);
        EXPECT_EQ(arguments.find(QStringLiteral("body")), nullptr);
        EXPECT_FALSE(engine->actionBusy());
    }
}

TEST_F(AssistantActionsTest, CardChordsLiveOnlyWhileAReplyShows) {
    showCards();
    EXPECT_TRUE(engine->cardChordsInstalled());
    engine->typeFromDock();  // the composer, the reply still in the panel
    settle();
    ASSERT_EQ(engine->state(), kTyping);
    EXPECT_FALSE(engine->cardChordsInstalled());
    EXPECT_TRUE(keyDown(18, os::EventFlags::command, os::FakeEventTap::Destination::thisApplication));
    EXPECT_EQ(product->count(kAction), 0);

    showCards();
    engine->hardCancel();
    EXPECT_FALSE(engine->cardChordsInstalled());
    EXPECT_TRUE(keyDown(18, os::EventFlags::command, os::FakeEventTap::Destination::thisApplication));
    EXPECT_EQ(product->count(kAction), 0);
}

// The backend's answer to a card action: a card replaces it, "deleted" removes it, anything else
// leaves the change made before the answer.
TEST_F(AssistantActionsTest, TheAnswerSettlesTheCard) {
    struct Case {
        const char* name;
        QString op;
        EncodableMap answer;
        QStringList cards;
        QString firstTitle;
    };
    const QStringList rest{kFiveCards[1], kFiveCards[2], kFiveCards[3], kFiveCards[4]};
    const std::vector<Case> cases{
        {"updated card", QStringLiteral("complete"),
         taskCard(QStringLiteral("t1"), QStringLiteral("Write the report"), QStringLiteral("done")),
         QStringList{QStringLiteral("task:t1:done")} + rest, QStringLiteral("Write the report")},
        {"deleted", QStringLiteral("complete"), EncodableMap{{QStringLiteral("deleted"), true}}, rest, QString()},
        {"deleted as text", QStringLiteral("complete"), EncodableMap{{QStringLiteral("deleted"), QStringLiteral("yes")}}, rest,
         QString()},
        {"empty answer", QStringLiteral("complete"), EncodableMap{}, QStringList{QStringLiteral("task:t1:done")} + rest,
         QStringLiteral("Write report")},
        {"card of another kind", QStringLiteral("complete"), eventCard(QStringLiteral("t1")),
         QStringList{QStringLiteral("event:t1")} + rest, QString()},
        {"open", QStringLiteral("open"), taskCard(QStringLiteral("t1"), QStringLiteral("Changed"), QStringLiteral("done")),
         kFiveCards, QStringLiteral("Write report")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showCards();
        product->answers[kAction] = c.answer;
        engine->workspaceAction(QStringLiteral("task"), QStringLiteral("t1"), c.op, std::nullopt);
        settle();
        run(5);
        EXPECT_EQ(shownCards(), c.cards);
        EXPECT_FALSE(engine->actionBusy());
        EXPECT_EQ(lastArguments(kAction).getString(QStringLiteral("op")), c.op);
        const BubbleTask* first = engine->replies().back().ui.items.front().task();
        if (!c.firstTitle.isEmpty()) {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->title, c.firstTitle);
        }
    }
}

TEST_F(AssistantActionsTest, AnActionWithABodyPassesItOn) {
    showCards();
    const EncodableMap body{{QStringLiteral("minutes"), int64_t(10)}};
    engine->workspaceAction(QStringLiteral("reminder"), QStringLiteral("r1"), QStringLiteral("snooze"), body);
    settle();
    const EncodableMap arguments = lastArguments(kAction);
    EXPECT_EQ(arguments.getString(QStringLiteral("kind")), QStringLiteral("reminder"));
    ASSERT_NE(arguments.find(QStringLiteral("body")), nullptr);
    EXPECT_EQ(arguments.find(QStringLiteral("body"))->toMap().getInt(QStringLiteral("minutes")), 10);
    EXPECT_EQ(shownCards(), kFiveCards);
}

TEST_F(AssistantActionsTest, AFailedDeleteBringsTheCardBackInItsPlace) {
    showCards();
    product->holding.insert(kAction);
    const int shows = hosts.shows;
    engine->workspaceAction(QStringLiteral("event"), QStringLiteral("e1"), QStringLiteral("delete"), std::nullopt);
    EXPECT_EQ(shownCards(), (QStringList{kFiveCards[0], kFiveCards[1], kFiveCards[3], kFiveCards[4]}));
    EXPECT_TRUE(engine->actionBusy());
    EXPECT_GT(hosts.shows, shows);
    EXPECT_FALSE(hosts.model->cardActionsEnabled);
    settle();
    ASSERT_EQ(product->heldCount(kAction), 1);
    product->release(kAction, {}, QStringLiteral("Could not delete the event"));
    settle();
    EXPECT_EQ(shownCards(), kFiveCards);
    EXPECT_EQ(notes.last(), QStringLiteral("Could not delete the event"));
    EXPECT_FALSE(engine->actionBusy());
    EXPECT_TRUE(hosts.model->cardActionsEnabled);
    EXPECT_EQ(hosts.model->replies.back().ui.items.size(), 5u);
}

// While an action runs, and while a turn loads, the reply's actions are refused; so is a card the
// reply does not have.
TEST_F(AssistantActionsTest, ActionsAreRefusedWhileBusyOrLoading) {
    showCards();
    product->holding.insert(kAction);
    engine->workspaceAction(QStringLiteral("task"), QStringLiteral("t1"), QStringLiteral("complete"), std::nullopt);
    settle();
    ASSERT_EQ(product->count(kAction), 1);
    engine->workspaceAction(QStringLiteral("reminder"), QStringLiteral("r1"), QStringLiteral("done"), std::nullopt);
    EXPECT_TRUE(keyDown(19, os::EventFlags::command, os::FakeEventTap::Destination::thisApplication));
    engine->undoCurrentReply();
    settle();
    EXPECT_EQ(product->count(kAction), 1);
    EXPECT_EQ(product->count(kUndo), 0);
    EXPECT_EQ(shownCards()[1], QStringLiteral("reminder:r1:pending"));
    product->release(kAction, EncodableMap{});
    settle();
    EXPECT_FALSE(engine->actionBusy());
    product->holding.remove(kAction);

    // Unknown cards.
    engine->workspaceAction(QStringLiteral("task"), QStringLiteral("nope"), QStringLiteral("complete"), std::nullopt);
    engine->workspaceAction(QStringLiteral("reminder"), QStringLiteral("t1"), QStringLiteral("delete"), std::nullopt);
    settle();
    EXPECT_EQ(product->count(kAction), 1);
    EXPECT_FALSE(engine->actionBusy());

    // A turn loading.
    product->holding.insert(kSend);
    sendTyped(QStringLiteral("more"));
    ASSERT_EQ(engine->state(), kLoading);
    engine->workspaceAction(QStringLiteral("reminder"), QStringLiteral("r1"), QStringLiteral("done"), std::nullopt);
    engine->undoCurrentReply();
    settle();
    EXPECT_EQ(product->count(kAction), 1);
    EXPECT_EQ(product->count(kUndo), 0);
    EXPECT_FALSE(engine->actionBusy());
}

// An action changes the reply it started on, whichever reply shows when the answer arrives.
TEST_F(AssistantActionsTest, TheAnswerChangesTheReplyTheActionStartedOn) {
    showCards();
    ASSERT_TRUE(typedTurn(QStringLiteral("and tomorrow"), replyWithCards()));
    ASSERT_EQ(engine->replyIndex(), 1);
    product->holding.insert(kAction);
    engine->workspaceAction(QStringLiteral("task"), QStringLiteral("t1"), QStringLiteral("complete"), std::nullopt);
    settle();
    engine->showPreviousReply();
    ASSERT_EQ(engine->replyIndex(), 0);
    product->release(kAction, taskCard(QStringLiteral("t1"), QStringLiteral("Changed"), QStringLiteral("done")));
    settle();
    EXPECT_EQ(engine->replies()[1].ui.items[0].task()->title, QStringLiteral("Changed"));
    EXPECT_EQ(engine->replies()[0].ui.items[0].task()->title, QStringLiteral("Write report"));
    EXPECT_EQ(describe(engine->replies()[0].ui.items), kFiveCards);
    EXPECT_EQ(engine->replyIndex(), 0);
}

// Undo works from the composer too; once done the reply has no cards and cannot be undone again.
TEST_F(AssistantActionsTest, UndoRevertsTheTurnAndClearsItsCards) {
    showCards();
    engine->typeFromDock();
    settle();
    ASSERT_EQ(engine->state(), kTyping);
    EXPECT_FALSE(engine->replies().back().undone);
    product->holding.insert(kUndo);
    const auto undo = hosts.model->onUndo;
    undo();
    EXPECT_TRUE(engine->actionBusy());
    EXPECT_FALSE(hosts.model->cardActionsEnabled);
    settle();
    ASSERT_EQ(product->count(kUndo), 1);
    const EncodableMap arguments = lastArguments(kUndo);
    EXPECT_EQ(arguments.getString(QStringLiteral("runId")), QStringLiteral("run-1"));
    EXPECT_EQ(arguments.getInt(QStringLiteral("turnIndex"), -1), 0);
    product->release(kUndo, EncodableMap{});
    settle();
    const AssistantReply& reply = engine->replies().back();
    EXPECT_TRUE(reply.ui.items.empty());
    EXPECT_EQ(reply.undoActionCount, 0);
    EXPECT_FALSE(reply.canUndo());
    EXPECT_EQ(reply.confirmation, QStringLiteral("Planned your day."));
    EXPECT_TRUE(reply.undone) << "its text stays, marked undone";
    EXPECT_FALSE(engine->actionBusy());
    EXPECT_EQ(engine->state(), kTyping);
    EXPECT_TRUE(hosts.model->replies.back().ui.items.empty());

    engine->undoCurrentReply();
    settle();
    EXPECT_EQ(product->count(kUndo), 1) << "nothing left to undo";
}

TEST_F(AssistantActionsTest, AFailedUndoChangesNothing) {
    showCards();
    product->errors[kUndo] = QStringLiteral("Could not undo");
    engine->undoCurrentReply();
    settle();
    ASSERT_EQ(product->count(kUndo), 1);
    EXPECT_EQ(notes.last(), QStringLiteral("Could not undo"));
    EXPECT_EQ(shownCards(), kFiveCards);
    EXPECT_TRUE(engine->replies().back().canUndo());
    EXPECT_FALSE(engine->actionBusy());
}

TEST_F(AssistantActionsTest, AReplyWithoutAnUndoHandleCannotBeUndone) {
    EncodableMap result = replyWithCards();
    result.set(QStringLiteral("undo"), EncodableMap{{QStringLiteral("runId"), QStringLiteral("run-1")},
                                                    {QStringLiteral("turnIndex"), int64_t(0)}});
    ASSERT_TRUE(typedTurn(QStringLiteral("plan"), result));
    engine->undoCurrentReply();
    settle();
    EXPECT_EQ(product->count(kUndo), 0);
    EXPECT_FALSE(engine->actionBusy());
}

// An undo or action answering after its session closed and a new one began leaves the new one alone.
TEST_F(AssistantActionsTest, AnAnswerFromAnEndedSessionChangesNothing) {
    for (const QString& method : {kUndo, kAction}) {
        SCOPED_TRACE(method.toStdString());
        showCards();
        product->holding.insert(method);
        if (method == kUndo) engine->undoCurrentReply();
        else engine->workspaceAction(QStringLiteral("task"), QStringLiteral("t1"), QStringLiteral("delete"), std::nullopt);
        settle();
        ASSERT_EQ(product->heldCount(method), 1);
        showCards();
        ASSERT_FALSE(engine->actionBusy());
        const std::vector<AssistantReply> before = engine->replies();
        if (method == kUndo) product->release(method, EncodableMap{});
        else product->release(method, EncodableMap{{QStringLiteral("deleted"), true}});
        settle();
        product->holding.remove(method);
        EXPECT_EQ(engine->replies(), before);
        EXPECT_TRUE(engine->replies().back().canUndo());
        EXPECT_FALSE(engine->actionBusy());
        EXPECT_EQ(engine->state(), kShowing);
    }
}

}  // namespace test_assistant_actions
}  // namespace tamvo::test
