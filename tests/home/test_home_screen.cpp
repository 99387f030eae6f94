// The home page drawn offscreen: what it shows for the loaded lists, for empty lists and after a
// failed load, where its taps go, the capture controls and the two layouts.

#include "clock/virtual_clock.h"
#include "home_backend.h"
#include "platform/workspace_signals.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_state.h"
#include "widgets/desk/accent_date_badge.h"
#include "widgets/desk/app_row.h"
#include "widgets/desk/desk_page_frame.h"
#include "widgets/desk/elided_label.h"
#include "widgets/desk/empty_hint.h"
#include "widgets/desk/focus_hold.h"
#include "widgets/desk/metric_badge.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/status_pill.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace tamvo {
namespace test_home_screen {

using test::HomeBackend;

constexpr int kBound = 10'000;  // ms; only a bound

class HomeScreenTest : public ::testing::Test {
protected:
    HomeScreenTest() : clock(test::localTime(2026, 3, 10, 9, 0)), scoped(clock) {}

    HomeScreen& open(int width = 1200, QString name = QStringLiteral("Ada Lovelace")) {
        screen = std::make_unique<HomeScreen>(
            backend.client(),
            [this](QString key) {
                went << key;
                if (closeOnNavigation) screen.reset();
            },
            std::move(name),
            [this](QString id) {
                opened << id;
                if (closeOnNavigation) screen.reset();
            },
            test::homeZone());
        screen->resize(width, 900);
        screen->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading(); }, kBound));
        return *screen;
    }

    QStringList texts(const QString& name) const {
        QStringList out;
        for (const QLabel* l : screen->findChildren<QLabel*>(name)) out << l->text();
        return out;
    }
    QString text(const QString& name) const {
        const auto* l = screen->findChild<QLabel*>(name);
        if (const auto* h = qobject_cast<const EmptyHint*>(l)) return h->hint();
        return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
    }
    QList<AppRow*> rows(const QString& name) const { return screen->findChildren<AppRow*>(name); }
    QStringList noteTitles() const {
        QStringList out;
        for (const ElidedLabel* l : screen->findChildren<ElidedLabel*>(QStringLiteral("homeNoteTitle"))) out << l->fullText();
        return out;
    }
    QStringList statuses() const {
        QStringList out;
        for (const StatusPill* p : screen->findChildren<StatusPill*>(QStringLiteral("homeTaskStatus"))) out << p->label();
        return out;
    }
    MetricBadge* badge(const char* name) const { return screen->findChild<MetricBadge*>(QString::fromLatin1(name)); }
    PrimaryButton* captureButton() const { return screen->findChild<PrimaryButton*>(QStringLiteral("homeCaptureButton")); }
    QLineEdit* field(const char* name) const { return screen->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) const {
        return screen->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Navigation runs once the click has been handled, from the event loop.
    static void tap(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::processEvents();
    }

    VirtualClock clock;
    ScopedClock scoped;
    HomeBackend backend;
    std::unique_ptr<HomeScreen> screen;
    QStringList went;
    QStringList opened;
    bool closeOnNavigation = false;  // the desk replaces the page as it navigates
};

TEST_F(HomeScreenTest, ShowsOnlyTheSpinnerWhileTheFirstLoadRuns) {
    screen = std::make_unique<HomeScreen>(backend.client(), [](QString) {}, QStringLiteral("Ada"), [](QString) {},
                                          test::homeZone());
    screen->show();
    EXPECT_TRUE(screen->state().loading());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("homeLoading"))->isVisible());
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("homePage"))->isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading(); }, kBound));
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("homeLoading"))->isVisible());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("homePage"))->isVisible());
}

TEST_F(HomeScreenTest, LoadsOncePerShowing) {
    open();
    screen->hide();
    screen->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.server().requestsTo("GET", "/api/v1/workspace/tasks").size(), 1);
}

// A task the assistant just made shows without leaving the page, and the lists stay on screen
// while they load again.
TEST_F(HomeScreenTest, FollowsWhatTheAssistantChanges) {
    open();
    const auto taskRequests = [&] { return backend.server().requestsTo("GET", "/api/v1/workspace/tasks").size(); };
    ASSERT_EQ(taskRequests(), 1);
    backend.setTasks(R"([{"id":"t9","title":"Call Sam","status":"todo"}])");
    emit WorkspaceSignals::instance().workspaceChanged();
    EXPECT_FALSE(screen->state().loading()) << "no spinner in place of the page";
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("homePage"))->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return taskRequests() == 2 && !screen->state().tasks().empty(); }, kBound));
    EXPECT_EQ(screen->state().tasks().front().title, QStringLiteral("Call Sam"));
    // Two changes while a load runs: one more load after it, not two.
    emit WorkspaceSignals::instance().workspaceChanged();
    emit WorkspaceSignals::instance().workspaceChanged();
    emit WorkspaceSignals::instance().workspaceChanged();
    // A load that ends starts the one more at once: once the fourth has ended, none follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return taskRequests() == 4 && !screen->state().reloading(); }, kBound));
    EXPECT_EQ(taskRequests(), 4);
}

TEST_F(HomeScreenTest, HeaderGreetsAndCounts) {
    backend.setTasks(R"([{"id":"1","title":"a"},{"id":"2","title":"b","status":"done"},{"id":"3","title":"c"}])");
    backend.setNotes(R"([{"id":"1","title":"a"},{"id":"2","title":"b","source":"meeting"}])");
    open();
    EXPECT_EQ(text("homeGreeting"), QStringLiteral("Good morning, Ada."));
    EXPECT_EQ(text("homeSubtitle"),
              QStringLiteral("Here is your daily stationery overview across notes, tasks, and agenda."));
    EXPECT_EQ(badge("homeOpenTasks")->value(), QStringLiteral("2"));
    EXPECT_EQ(badge("homeOpenTasks")->caption(), QStringLiteral("open tasks"));
    EXPECT_EQ(badge("homeNotesCount")->value(), QStringLiteral("1"));
    EXPECT_EQ(badge("homeNotesCount")->caption(), QStringLiteral("notes"));
    const auto* date = screen->findChild<AccentDateBadge*>(QStringLiteral("homeDateBadge"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->top(), QStringLiteral("10"));
    EXPECT_EQ(date->middle(), QStringLiteral("Mar"));
    EXPECT_EQ(date->bottom(), QStringLiteral("Tue"));
    EXPECT_EQ(text("homeComingPanelTitle"), QStringLiteral("Coming up"));
    EXPECT_EQ(text("homeNotesPanelTitle"), QStringLiteral("Notes"));
    EXPECT_EQ(text("homeTasksPanelTitle"), QStringLiteral("Tasks"));
}

TEST_F(HomeScreenTest, AfternoonAndABlankNameUseTheFallback) {
    clock.setNow(test::localTime(2026, 3, 10, 12, 0));
    open(1200, QStringLiteral("  "));
    EXPECT_EQ(text("homeGreeting"), QStringLiteral("Good afternoon, there."));
}

TEST_F(HomeScreenTest, EmptyListsShowTheThreeHints) {
    open();
    EXPECT_EQ(text("homeComingEmpty"),
              QStringLiteral("Nothing on the calendar yet. Speak a reminder or an event into Tamvo and it will land here."));
    EXPECT_EQ(text("homeNotesEmpty"), QStringLiteral("Notes you file appear here."));
    EXPECT_EQ(text("homeTasksEmpty"), QStringLiteral("No tasks yet. Add one above, or speak it into Tamvo."));
    EXPECT_TRUE(rows(QStringLiteral("homeComingRow")).isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("homeNoteRow")).isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("homeTaskRow")).isEmpty());
    EXPECT_EQ(badge("homeOpenTasks")->value(), QStringLiteral("0"));
    EXPECT_EQ(badge("homeNotesCount")->value(), QStringLiteral("0"));
}

TEST_F(HomeScreenTest, AFailedLoadSaysSoWithARetryWhereTheListsWouldBe) {
    backend.setNotes(R"({"error":{"message":"Backend down"}})", 500);
    open();
    const auto* message = screen->findChild<QLabel*>(QStringLiteral("homeLoadError"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().startsWith(HomeState::kLoadFailed)) << message->text().toStdString();
    // No counters or empty panels that would pass for the user's data.
    for (const char* name : {"homeOpenTasks", "homeNotesCount"}) EXPECT_FALSE(badge(name)->isVisible()) << name;
    for (const char* name : {"homeComingPanel", "homeNotesPanel", "homeTasksPanel"})
        EXPECT_FALSE(screen->findChild<QWidget*>(QString::fromLatin1(name))->isVisible()) << name;

    // Retry loads again; with the backend back the lists show and the message goes.
    backend.setNotes(R"([{"id":"n1","title":"Back again","updatedAt":"2026-03-10T08:00:00Z"}])");
    auto* retry = screen->findChild<PrimaryButton*>(QStringLiteral("homeLoadRetry"));
    ASSERT_NE(retry, nullptr);
    tap(retry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading() && !screen->state().loadError(); }, kBound));
    EXPECT_FALSE(message->isVisible());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("homeNotesPanel"))->isVisible());
    EXPECT_EQ(noteTitles(), QStringList{"Back again"});
}

// A failed reload leaves the keyboard where the user is, as the desk keeps it on its pages: in the
// capture field, never on Retry or the control above the page; on Retry only when the user
// pressed it.
TEST_F(HomeScreenTest, AFailedReloadLeavesTheKeyboardWhereTheUserIs) {
    backend.setNotes(R"({"error":{"message":"Backend down"}})", 500);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* top = new QPushButton(QStringLiteral("Tamvo"));
    column->addWidget(top);
    auto* home = new HomeScreen(backend.client(), [](QString) {}, QStringLiteral("Ada"), [](QString) {}, test::homeZone());
    column->addWidget(home, 1);
    new FocusHold(home);
    window.resize(1200, 900);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->state().loading() && home->state().loadError(); }, kBound));
    const auto notesReads = [this] { return int(backend.server().requestsTo("GET", "/api/v1/workspace/notes").size()); };
    int onTop = 0;
    QObject::connect(qApp, &QApplication::focusChanged, &window, [&](QWidget*, QWidget* now) {
        if (now == top) ++onTop;
    });
    const auto reloadFails = [&] {
        const int before = notesReads();
        home->state().loadWorkspaceData();
        return QTest::qWaitFor([&] {
            return notesReads() > before && !home->state().loading() && home->state().loadError();
        }, kBound);
    };
    auto* field = home->findChild<QLineEdit*>(QStringLiteral("homeCaptureField"));
    auto* retry = home->findChild<PrimaryButton*>(QStringLiteral("homeLoadRetry"));
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(reloadFails());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, kBound)) << "back in the field";
    EXPECT_NE(QApplication::focusWidget(), retry);

    retry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(retry, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notesReads() >= 3; }, kBound));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->state().loading() && home->state().loadError(); }, kBound));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == retry; }, kBound)) << "back on Retry, pressed";
    EXPECT_EQ(onTop, 0) << "the keyboard was on the control above the page meanwhile";
}

TEST_F(HomeScreenTest, ComingUpRowsShowTitleAndTimeAndOnlyRemindersAreTappable) {
    backend.setReminders(R"([{"id":"r1","message":"Call Bo","remindAt":"2026-03-10T10:00:00Z","status":"pending"}])");
    backend.setEvents(R"([{"id":"e1","title":"Standup","startsAt":"2026-03-10T08:30:00Z"}])");
    open();
    EXPECT_EQ(texts(QStringLiteral("homeComingTitle")), (QStringList{"Standup", "Call Bo"}));
    EXPECT_EQ(texts(QStringLiteral("homeComingWhen")), (QStringList{"10 Mar 10:30 AM", "10 Mar 12:00 PM"}));
    QStringList icons;
    for (const QLabel* l : screen->findChildren<QLabel*>(QStringLiteral("homeComingIcon"))) icons << l->accessibleName();
    EXPECT_EQ(icons, (QStringList{"📅", "🔔"}));
    EXPECT_TRUE(screen->findChildren<EmptyHint*>(QStringLiteral("homeComingEmpty")).isEmpty());
    const QList<AppRow*> coming = rows(QStringLiteral("homeComingRow"));
    ASSERT_EQ(coming.size(), 2);
    EXPECT_FALSE(coming[0]->tappable());
    tap(coming[0]);
    EXPECT_TRUE(went.isEmpty());
    tap(coming[1]);
    EXPECT_EQ(went, QStringList{"reminders"});
}

TEST_F(HomeScreenTest, NotesPanelListsTheFourNewestPagesAndOpensThem) {
    backend.setNotes(R"([{"id":"a","title":"A","updatedAt":"2026-03-01T10:00:00Z"},
                         {"id":"b","title":"","updatedAt":"2026-03-09T10:00:00Z"},
                         {"id":"m","title":"Sync","source":"meeting","updatedAt":"2026-03-10T06:00:00Z"},
                         {"id":"c","title":"C","updatedAt":"","createdAt":"2026-02-01T10:00:00Z"},
                         {"id":"d","title":"D","updatedAt":"2026-03-05T10:00:00Z"},
                         {"id":"e","title":"E","updatedAt":"2026-03-02T10:00:00Z"}])");
    open();
    EXPECT_EQ(badge("homeNotesCount")->value(), QStringLiteral("5"));
    EXPECT_EQ(noteTitles(), (QStringList{"Untitled Note", "D", "E", "A"}));
    EXPECT_EQ(texts(QStringLiteral("homeNoteWhen")),
              (QStringList{"9 Mar 12:00 PM", "5 Mar 12:00 PM", "2 Mar 12:00 PM", "1 Mar 12:00 PM"}));
    const QList<AppRow*> notes = rows(QStringLiteral("homeNoteRow"));
    ASSERT_EQ(notes.size(), 4);
    tap(notes[1]);
    EXPECT_EQ(opened, QStringList{"d"});
    EXPECT_TRUE(went.isEmpty());
}

TEST_F(HomeScreenTest, ANoteWithoutUpdateTimeShowsItsCreationTime) {
    backend.setNotes(R"([{"id":"c","title":"C","createdAt":"2026-02-01T10:00:00Z"}])");
    open();
    EXPECT_EQ(texts(QStringLiteral("homeNoteWhen")), QStringList{"1 Feb 12:00 PM"});
}

TEST_F(HomeScreenTest, TasksPanelGroupsRowsWithStatusAndBody) {
    backend.setTasks(R"([{"id":"1","title":"Report","status":"in_progress","dueAt":"2026-03-10T12:00:00.000Z",
                          "body":"  first draft  "},
                         {"id":"2","title":"Milk","status":""},
                         {"id":"3","title":"Call","status":"todo","dueAt":"2026-03-10T15:00:00.000Z"}])");
    open();
    EXPECT_EQ(texts(QStringLiteral("homeTaskGroup")), (QStringList{"Today", "No date"}));
    EXPECT_EQ(texts(QStringLiteral("homeTaskTitle")), (QStringList{"Report", "Call", "Milk"}));
    EXPECT_EQ(statuses(), (QStringList{"In progress", "Todo", "Open"}));
    EXPECT_EQ(texts(QStringLiteral("homeTaskBody")), QStringList{"first draft"});
    const QList<AppRow*> tasks = rows(QStringLiteral("homeTaskRow"));
    ASSERT_EQ(tasks.size(), 3);
    tap(tasks[2]);
    EXPECT_EQ(went, QStringList{"tasks"});
}

// Beside the two stacked panels the Tasks card is taller than its rows: its heading stays at the
// top, level with the Coming up heading, with no empty band above it.
TEST_F(HomeScreenTest, TheTasksHeadingSitsAtTheTopOfItsCard) {
    backend.setTasks(R"([{"id":"1","title":"Report","dueAt":"2026-03-10T12:00:00.000Z"}])");
    open(1200);
    ASSERT_TRUE(screen->panelsSideBySide());
    QCoreApplication::processEvents();
    auto* tasks = screen->findChild<QLabel*>(QStringLiteral("homeTasksPanelTitle"));
    auto* coming = screen->findChild<QLabel*>(QStringLiteral("homeComingPanelTitle"));
    ASSERT_TRUE(tasks && coming);
    auto* tasksCard = screen->findChild<QWidget*>(QStringLiteral("homeTasksPanel"));
    auto* comingCard = screen->findChild<QWidget*>(QStringLiteral("homeComingPanel"));
    EXPECT_GT(tasksCard->height(), comingCard->height() + 40) << "the Tasks card spans both stacked panels";
    const int tasksTop = tasks->mapTo(tasksCard, QPoint()).y();
    const int comingTop = coming->mapTo(comingCard, QPoint()).y();
    EXPECT_LE(std::abs(tasksTop - comingTop), 4) << "the Tasks heading sits " << tasksTop << " px into its card";
    EXPECT_LE(tasks->height(), tasks->sizeHint().height() + 4) << "the heading takes no room of the rows";
}

TEST_F(HomeScreenTest, TheSearchFiltersTasksAndShowsTheHintWhenNothingMatches) {
    backend.setTasks(R"([{"id":"1","title":"Buy milk"},{"id":"2","title":"Report"}])");
    open();
    QLineEdit* search = field("homeTaskSearch");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search"));
    QTest::keyClicks(search, QStringLiteral("MILK"));
    EXPECT_EQ(screen->state().taskSearchText(), QStringLiteral("MILK"));
    EXPECT_EQ(texts(QStringLiteral("homeTaskTitle")), QStringList{"Buy milk"});
    QTest::keyClicks(search, QStringLiteral("shake"));
    EXPECT_TRUE(texts(QStringLiteral("homeTaskTitle")).isEmpty());
    EXPECT_EQ(text("homeTasksEmpty"), QStringLiteral("No tasks yet. Add one above, or speak it into Tamvo."));
    EXPECT_EQ(badge("homeOpenTasks")->value(), QStringLiteral("2"));  // the counter ignores the search
}

TEST_F(HomeScreenTest, NavigatingAwayFromARowClosesThePageSafely) {
    backend.setNotes(R"([{"id":"a","title":"A"}])");
    backend.setTasks(R"([{"id":"t","title":"T"}])");
    for (const char* rowName : {"homeNoteRow", "homeTaskRow"}) {
        open();
        closeOnNavigation = true;
        QList<AppRow*> found = rows(QString::fromLatin1(rowName));
        ASSERT_EQ(found.size(), 1) << rowName;
        tap(found[0]);
        EXPECT_EQ(screen, nullptr) << rowName;
        closeOnNavigation = false;
    }
    EXPECT_EQ(opened, QStringList{"a"});
    EXPECT_EQ(went, QStringList{"tasks"});
}

struct GoCase {
    const char* control;
    const char* key;
};
class HomeScreenGo : public HomeScreenTest, public ::testing::WithParamInterface<GoCase> {};

TEST_P(HomeScreenGo, ControlGoesToItsDeskKey) {
    open();
    QWidget* control = screen->findChild<QWidget*>(QString::fromLatin1(GetParam().control));
    ASSERT_NE(control, nullptr);
    tap(control);
    EXPECT_EQ(went, QStringList{QString::fromLatin1(GetParam().key)});
}

INSTANTIATE_TEST_SUITE_P(Controls, HomeScreenGo,
                         ::testing::Values(GoCase{"homeOpenTasks", "tasks"}, GoCase{"homeNotesCount", "graph"},
                                           GoCase{"homeNotesViewAll", "notes"}, GoCase{"homeTasksViewAll", "tasks"}),
                         [](const auto& info) { return std::string(info.param.control); });

TEST_F(HomeScreenTest, ViewAllLinksReadAsDesigned) {
    open();
    EXPECT_EQ(button("homeNotesViewAll")->text(), QStringLiteral("View all"));
    EXPECT_EQ(button("homeTasksViewAll")->text(), QStringLiteral("View all →"));
}

qreal opacity(QWidget* w) {
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

TEST_F(HomeScreenTest, TheCaptureButtonFollowsTheFieldAndIsInertWhenBlank) {
    open();
    QLineEdit* capture = field("homeCaptureField");
    PrimaryButton* go = captureButton();
    EXPECT_EQ(capture->placeholderText(), QStringLiteral("Type a new note title (or 'task: buy milk') and press Enter..."));
    EXPECT_EQ(go->label(), QStringLiteral("Capture"));
    EXPECT_FALSE(go->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(go), 0.4);

    QTest::keyClicks(capture, QStringLiteral("   "));
    EXPECT_FALSE(go->isEnabled());
    QTest::keyClick(capture, Qt::Key_Return);
    tap(go);
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend.posts("/workspace/tasks").isEmpty());
    EXPECT_TRUE(backend.posts("/workspace/notes").isEmpty());

    QTest::keyClicks(capture, QStringLiteral("x"));
    EXPECT_TRUE(go->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(go), 1.0);
}

TEST_F(HomeScreenTest, EnterOnATaskLineCreatesTheTaskAndStaysHome) {
    open();
    QLineEdit* capture = field("homeCaptureField");
    QTest::keyClicks(capture, QStringLiteral("task: buy milk"));
    QTest::keyClick(capture, Qt::Key_Return);
    // The request is out; the controls show the capture running.
    EXPECT_TRUE(screen->state().capturing());
    EXPECT_FALSE(capture->isEnabled());
    EXPECT_EQ(captureButton()->label(), QStringLiteral("Creating..."));
    EXPECT_FALSE(captureButton()->isEnabled());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().capturing(); }, kBound));
    ASSERT_EQ(backend.posts("/workspace/tasks").size(), 1);
    EXPECT_EQ(capture->text(), QString());
    EXPECT_TRUE(capture->isEnabled());
    EXPECT_EQ(captureButton()->label(), QStringLiteral("Capture"));
    EXPECT_EQ(texts(QStringLiteral("homeTaskTitle")), QStringList{"made"});
    EXPECT_EQ(badge("homeOpenTasks")->value(), QStringLiteral("1"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(went.isEmpty());
}

TEST_F(HomeScreenTest, TheCaptureButtonOnANoteLineCreatesAndOpensTheNote) {
    open();
    QTest::keyClicks(field("homeCaptureField"), QStringLiteral("Trip ideas"));
    tap(captureButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kBound));
    EXPECT_EQ(opened, QStringList{"n-new"});
    EXPECT_EQ(field("homeCaptureField")->text(), QString());
}

TEST_F(HomeScreenTest, AFailedCaptureLeavesTheTextForAnotherTry) {
    backend.setCreatedNote(R"({"error":"nope"})", 500);
    open();
    QTest::keyClicks(field("homeCaptureField"), QStringLiteral("Trip ideas"));
    QTest::keyClick(field("homeCaptureField"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().capturing(); }, kBound));
    EXPECT_EQ(field("homeCaptureField")->text(), QStringLiteral("Trip ideas"));
    EXPECT_TRUE(captureButton()->isEnabled());
    EXPECT_TRUE(opened.isEmpty());
}

struct WidthCase {
    int width;
    bool side;
};
class HomeScreenWidth : public HomeScreenTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(HomeScreenWidth, NarrowPagesStackThePanels) {
    open(GetParam().width);
    EXPECT_EQ(screen->panelsSideBySide(), GetParam().side);
    QWidget* coming = screen->findChild<QWidget*>(QStringLiteral("homeComingPanel"));
    QWidget* notes = screen->findChild<QWidget*>(QStringLiteral("homeNotesPanel"));
    QWidget* tasks = screen->findChild<QWidget*>(QStringLiteral("homeTasksPanel"));
    QCoreApplication::processEvents();
    EXPECT_GT(notes->y(), coming->y());
    // The content takes the page's width up to 1024.
    const int room = screen->findChild<DeskPageFrame*>()->viewport()->width() - 8 - 16;
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("homeCaptureCard"))->width(), std::min(1024, room));
    if (GetParam().side) {
        EXPECT_EQ(coming->width(), 352);
        EXPECT_GT(tasks->x(), coming->x() + coming->width() - 1);
        EXPECT_EQ(tasks->y(), coming->y());
    } else {
        EXPECT_EQ(tasks->x(), coming->x());
        EXPECT_GT(tasks->y(), notes->y());
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, HomeScreenWidth,
                         ::testing::Values(WidthCase{640, false}, WidthCase{899, false}, WidthCase{900, true},
                                           WidthCase{1400, true}),
                         [](const auto& info) { return std::to_string(info.param.width); });

// The desk at its smallest (960 by 640) leaves Home 636 points: the page fits that width, with
// the Capture button, the counters and the date badge whole.
TEST_F(HomeScreenTest, AtTheWindowsSmallestEverythingFitsTheWidth) {
    open(636, QStringLiteral("Maximilian Alexander Featherstonehaugh-Worthington"));
    screen->resize(636, 540);
    auto* frame = screen->findChild<DeskPageFrame*>();
    ASSERT_NE(frame, nullptr);
    QWidget* viewport = frame->viewport();
    const auto whole = [&](const char* name) {
        QWidget* w = screen->findChild<QWidget*>(QString::fromLatin1(name));
        if (!w || !w->isVisibleTo(screen.get())) return false;
        const QRect at(w->mapTo(viewport, QPoint(0, 0)), w->size());
        return at.left() >= 0 && at.right() < viewport->width();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return whole("homeCaptureButton"); }, kBound)) << "the Capture button";
    EXPECT_TRUE(whole("homeNotesCount")) << "the notes counter";
    EXPECT_TRUE(whole("homeOpenTasks")) << "the open tasks counter";
    EXPECT_TRUE(whole("homeDateBadge")) << "the date badge";
    EXPECT_EQ(frame->horizontalScrollBar()->maximum(), 0) << "nothing to scroll to sideways";
}

TEST_F(HomeScreenTest, CrossingTheWidthRearrangesThePanels) {
    open(1200);
    EXPECT_TRUE(screen->panelsSideBySide());
    screen->resize(899, 900);
    EXPECT_FALSE(screen->panelsSideBySide());
    screen->resize(900, 900);
    EXPECT_TRUE(screen->panelsSideBySide());
}

}  // namespace
}  // namespace tamvo
