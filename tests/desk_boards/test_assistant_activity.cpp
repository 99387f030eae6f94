// The assistant activity page: its state against a loopback backend, its row texts, and the page
// drawn offscreen.

#include "screens/assistant/assistant_activity_page.h"
#include "screens/assistant/session_row.h"

#include "desk_backend.h"
#include "shot_checks.h"
#include "support/test_env.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_message.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_assistant_activity {

using test::DeskBackend;

constexpr int kBound = 10'000;  // ms; only a bound

const QByteArray kSessions = R"([
  {"id":"s1","title":"Plan the week","actionCount":2,"undoableCount":2,"updatedAt":"2026-03-05T09:05:00Z"},
  {"id":"s2","title":"Only talk","actionCount":0,"undoableCount":0},
  {"id":"s3","title":"  ","actionCount":1,"undoableCount":0,"updatedAt":"2026-03-04T18:00:00Z"}
])";

const QByteArray kActions = R"({"actions":[
  {"id":"a1","operation":"create","itemKind":"task","label":"Buy milk"},
  {"id":"a2","operation":"update","itemKind":"memory_pin","label":"Coffee","undoneAt":"2026-03-05T10:00:00Z"}
]})";

AssistantSessionSummary session(const AssistantActivityState& state, const char* id) {
    for (const AssistantSessionSummary& s : state.sessions())
        if (s.id == QLatin1String(id)) return s;
    throw std::runtime_error("no such session");
}

class ActivityStateTest : public ::testing::Test {
protected:
    ActivityStateTest() {
        backend.answer("GET", "/assistant/sessions", kSessions);
        backend.answer("GET", "/assistant/sessions/*", kActions);
        backend.answer("POST", "/assistant/sessions/*/undo", R"({"undoneCount":2})");
        backend.answer("POST", "/assistant/sessions/*/actions/*/undo", R"({"undoneCount":1})");
    }

    QStringList listedIds() const {
        QStringList out;
        for (const AssistantSessionSummary& s : state.listed()) out << s.id;
        return out;
    }

    DeskBackend backend;
    AssistantActivityState state{backend.client()};
};

TEST_F(ActivityStateTest, ListsOnlySessionsWithChanges) {
    EXPECT_TRUE(state.loading());
    test::run(state.load());
    EXPECT_FALSE(state.loading());
    EXPECT_EQ(listedIds(), (QStringList{"s1", "s3"}));
}

TEST_F(ActivityStateTest, ActionsAreFetchedOnTheFirstOpenOnly) {
    test::run(state.load());
    test::run(state.toggle(session(state, "s1")));
    EXPECT_EQ(state.openId(), QStringLiteral("s1"));
    ASSERT_TRUE(state.actions(QStringLiteral("s1")));
    EXPECT_EQ(state.actions(QStringLiteral("s1"))->size(), 2u);
    EXPECT_TRUE(state.actions(QStringLiteral("s1"))->at(1).undone);
    test::run(state.toggle(session(state, "s1")));
    EXPECT_FALSE(state.openId());
    test::run(state.toggle(session(state, "s1")));
    EXPECT_EQ(backend.requests("GET", "/assistant/sessions/s1").size(), 1);
    // Opening another closes the first.
    test::run(state.toggle(session(state, "s3")));
    EXPECT_EQ(state.openId(), QStringLiteral("s3"));
}

TEST_F(ActivityStateTest, UndoDisablesEveryUndoThenReloadsAndForgetsActions) {
    const struct {
        const char* name;
        std::function<QCoro::Task<void>(AssistantActivityState&)> undo;
        QByteArray path;
        const char* key;
    } cases[] = {
        {"action", [](AssistantActivityState& s) { return s.undoAction(QStringLiteral("s1"), QStringLiteral("a1")); },
         "/assistant/sessions/s1/actions/a1/undo", "a1"},
        {"session", [](AssistantActivityState& s) { return s.undoSession(QStringLiteral("s1")); }, "/assistant/sessions/s1/undo",
         "s1"},
    };
    for (const auto& c : cases) {
        AssistantActivityState fresh(backend.client());
        test::run(fresh.load());
        test::run(fresh.toggle(session(fresh, "s1")));
        ASSERT_TRUE(fresh.actions(QStringLiteral("s1")));
        backend.answer("GET", "/assistant/sessions",
                       R"([{"id":"s1","title":"Plan the week","actionCount":2,"undoableCount":1}])");
        QStringList keys;
        QObject::connect(&fresh, &AssistantActivityState::changed, [&] { keys << fresh.undoKey().value_or("-"); });
        const qsizetype undosBefore = backend.requests("POST", c.path).size();
        test::run(c.undo(fresh));
        EXPECT_EQ(backend.requests("POST", c.path).size(), undosBefore + 1) << c.name;
        EXPECT_EQ(backend.requests("POST", c.path).last().body, QByteArray("{}"));
        EXPECT_EQ(keys.first(), QLatin1String(c.key)) << c.name;
        EXPECT_EQ(keys.last(), QLatin1String("-"));
        EXPECT_FALSE(fresh.actions(QStringLiteral("s1"))) << "the open row waits for a new toggle";
        EXPECT_EQ(fresh.openId(), QStringLiteral("s1"));
        EXPECT_EQ(fresh.sessions().front().undoableCount, 1);
        backend.answer("GET", "/assistant/sessions", kSessions);
    }
}

TEST_F(ActivityStateTest, FailuresShowTheBackendsMessageAndKeepTheList) {
    test::run(state.load());
    backend.fail("POST", "/assistant/sessions/*/undo", "Changed since", 409);
    test::run(state.undoSession(QStringLiteral("s1")));
    EXPECT_EQ(state.error(), QStringLiteral("Changed since"));
    EXPECT_FALSE(state.undoKey());
    EXPECT_EQ(state.listed().size(), 2u);

    backend.fail("GET", "/assistant/sessions/*", "Not yours", 403);
    test::run(state.toggle(session(state, "s3")));
    EXPECT_EQ(state.error(), QStringLiteral("Not yours"));
    EXPECT_EQ(state.openId(), QStringLiteral("s3"));
    EXPECT_FALSE(state.actions(QStringLiteral("s3")));

    backend.fail("GET", "/assistant/sessions", "Down", 503);
    test::run(state.load());
    EXPECT_EQ(state.error(), QStringLiteral("Down"));
    EXPECT_EQ(state.listed().size(), 2u);
}

TEST_F(ActivityStateTest, AnAnswerAfterThePageClosedChangesNothing) {
    QCoro::Task<void> pending = state.load();
    QSignalSpy spy(&state, &AssistantActivityState::changed);
    state.dispose();
    test::run(std::move(pending));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(state.sessions().empty());
}

TEST(ActivityTexts, RowAndActionTexts) {
    const struct {
        const char* operation;
        const char* kind;
        const char* expected;
    } lines[] = {
        {"update", "memory_pin", "Updated memory: Coffee"},
        {"create", "event", "Created calendar event: Coffee"},
        {"delete", "task", "Deleted task: Coffee"},
        {"archive", "note", "Changed note: Coffee"},
        {"", "reminder", "Changed reminder: Coffee"},
    };
    for (const auto& l : lines) {
        AssistantAction a;
        a.operation = QString::fromLatin1(l.operation);
        a.itemKind = QString::fromLatin1(l.kind);
        a.label = QStringLiteral("Coffee");
        EXPECT_EQ(activitytext::actionLine(a), QLatin1String(l.expected));
    }
    EXPECT_EQ(activitytext::changes(0), QLatin1String("0 changes"));
    EXPECT_EQ(activitytext::changes(1), QLatin1String("1 change"));
    EXPECT_EQ(activitytext::changes(2), QLatin1String("2 changes"));
    AssistantSessionSummary blank;
    blank.title = QStringLiteral(" \t ");
    EXPECT_EQ(activitytext::title(blank), QLatin1String("Assistant session"));
    blank.title = QStringLiteral("<b>x</b>");
    EXPECT_EQ(activitytext::title(blank), QLatin1String("<b>x</b>"));
    test::ScopedTz tz("UTC");
    EXPECT_EQ(activitytext::when(QDateTime::fromString(QStringLiteral("2026-03-05T09:05:00Z"), Qt::ISODate)),
              QLatin1String("5/3/2026  09:05"));
    EXPECT_EQ(activitytext::when(std::nullopt), QString());
}

class ActivityPageTest : public ActivityStateTest {
protected:
    AssistantActivityPage& open() {
        page = std::make_unique<AssistantActivityPage>(backend.client());
        page->resize(900, 800);
        page->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->state().loading(); }, kBound));
        QCoreApplication::processEvents();
        return *page;
    }

    template <typename T>
    QList<T*> shown(const QString& name) const {
        QList<T*> out;
        for (T* w : page->findChildren<T*>(name))
            if (w->isVisibleTo(page.get())) out << w;
        return out;
    }

    std::unique_ptr<AssistantActivityPage> page;
};

TEST_F(ActivityPageTest, RowsOpenWithPlaceholdersThenActions) {
    open();
    EXPECT_EQ(shown<SessionRow>(QStringLiteral("sessionRow-s1")).size(), 1);
    EXPECT_TRUE(shown<SessionRow>(QStringLiteral("sessionRow-s2")).isEmpty());
    QStringList titles;
    for (QLabel* l : shown<QLabel>(QStringLiteral("sessionTitle"))) titles << l->text();
    EXPECT_EQ(titles, (QStringList{"Plan the week", "Assistant session"}));
    // The session with nothing left to undo reads "Undone" and cannot be pressed.
    auto* s3 = shown<SessionRow>(QStringLiteral("sessionRow-s3")).first();
    auto* undone = s3->findChild<QPushButton*>(QStringLiteral("undoSession"));
    EXPECT_EQ(undone->text(), QLatin1String("Undone"));
    EXPECT_FALSE(undone->isEnabled());

    page->state().toggle(session(page->state(), "s1"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown<QLabel>(QStringLiteral("actionLine")).isEmpty(); }, kBound));
    QStringList actions;
    for (QLabel* l : shown<QLabel>(QStringLiteral("actionLine"))) actions << l->text();
    EXPECT_EQ(actions, (QStringList{"Created task: Buy milk", "Updated memory: Coffee"}));
    auto* undoA2 = shown<QPushButton>(QStringLiteral("undoAction-a2")).first();
    EXPECT_EQ(undoA2->text(), QLatin1String("Undone"));
    EXPECT_FALSE(undoA2->isEnabled());

    // Undo one action: the list reloads, the row stays open with its placeholders.
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("undoAction-a1")).first(), Qt::LeftButton);
    ASSERT_EQ(page->state().undoKey(), QStringLiteral("a1"));
    int undoButtons = 0;
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->isVisibleTo(page.get()) && b->objectName().startsWith(QLatin1String("undo"))) {
            ++undoButtons;
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        }
    EXPECT_EQ(undoButtons, 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->state().undoKey() && !page->state().loading(); }, kBound));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<ActivityLoadingRows>(QStringLiteral("activityLoadingCompact")).size(), 1);
}

TEST_F(ActivityPageTest, NoChangesShowsTheEmptyState) {
    backend.answer("GET", "/assistant/sessions", R"([{"id":"s2","title":"Only talk","actionCount":0}])");
    open();
    EXPECT_EQ(shown<QWidget>(QStringLiteral("activityEmpty")).size(), 1);
    EXPECT_TRUE(shown<SessionRow>(QString()).isEmpty());
}

TEST_F(ActivityPageTest, Screenshot) {
    backend.fail("GET", "/assistant/sessions", "Down", 503);
    open();
    const QImage shot = page->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    auto* error = shown<DeskMessage>(QStringLiteral("activityError")).first();
    EXPECT_TRUE(test::pixelIs(shot, error->mapTo(page.get(), QPoint(6, error->height() / 2)),
                              test::over(error->fill(), QColor::fromRgba(Canvas::card))));
    EXPECT_TRUE(test::pixelIs(shot, QPoint(2, int(shot.height() / dpr) - 3), QColor::fromRgba(Canvas::paper)));
    auto* title = shown<QLabel>(QStringLiteral("activityTitle")).first();
    EXPECT_GE(title->height(), 24);
    // The failure stands alone where the list would be, with its Retry.
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("activityEmpty")).isEmpty());
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("activityRetry")).size(), 1);
    if (const QString dir = qEnvironmentVariable("TAMVO_SHOT_DIR"); !dir.isEmpty()) shot.save(dir + QStringLiteral("/activity.png"));
}

}  // namespace test_assistant_activity
}  // namespace tamvo
