// The command palette: its entries for a query, its keys, and the overlay driven with keys.

#include "screens/boards/command_palette.h"
#include "screens/boards/command_palette_state.h"
#include "screens/boards/palette_rows.h"

#include "boards_backend.h"
#include "support/test_env.h"
#include "theme/canvas.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_command_palette {

using test::BoardsBackend;
using Key = CommandPaletteState::Key;

constexpr int kBound = 10'000;  // ms; only a bound, the waits end as soon as the answer is in

WorkspaceNote note(const char* id, const char* title, const char* parent = nullptr, const char* path = "") {
    WorkspaceNote n;
    n.id = QString::fromLatin1(id);
    n.title = QString::fromUtf8(title);
    if (parent) n.parentId = QString::fromLatin1(parent);
    n.path = QString::fromLatin1(path);
    n.source = QStringLiteral("manual");
    n.updatedAt = QStringLiteral("2026-03-01T10:00:00Z");
    return n;
}

WorkspaceTask task(int i, const char* status = "todo") {
    WorkspaceTask t;
    t.id = QStringLiteral("t%1").arg(i);
    t.title = QStringLiteral("Task %1").arg(i);
    t.status = QString::fromLatin1(status);
    return t;
}

WorkspaceReminder reminder(int i) {
    WorkspaceReminder r;
    r.id = QStringLiteral("r%1").arg(i);
    r.message = QStringLiteral("Reminder %1").arg(i);
    return r;
}

struct Calls {
    QStringList log;
    PaletteActions actions() {
        return {.close = [this] { log << QStringLiteral("close"); },
                .openNote = [this](QString id) { log << QStringLiteral("note ") + id; },
                .go = [this](QString key) { log << QStringLiteral("go ") + key; },
                .createPage = [this] { log << QStringLiteral("create"); }};
    }
};

QStringList titles(const std::vector<PaletteItem>& items) {
    QStringList out;
    for (const PaletteItem& i : items) out << QString(int(i.depth) * 2, u' ') + i.title;
    return out;
}

class PaletteState : public ::testing::Test {
protected:
    PaletteState() : state(nullptr, calls.actions()) {
        WorkspaceNote meeting = note("m", "Standup");
        meeting.source = QStringLiteral("meeting");
        state.setLists({note("p", "Projects", nullptr, "Projects"), note("a", "Alpha todo", "p", "Projects/Alpha todo"),
                        note("b", "Beta", "a", "Projects/Alpha todo/Beta"), note("e", ""), note("s", "  "), meeting},
                       {task(1), task(2, "done"), task(3), task(4), task(5)}, {reminder(1), reminder(2), reminder(3), reminder(4)});
    }
    Calls calls;
    CommandPaletteState state;
};

TEST_F(PaletteState, EntriesForAQuery) {
    const struct {
        const char* query;
        QStringList titles;
    } cases[] = {
        {"",
         {"Create New Note", "Open Knowledge Graph", "Open Tasks Workspace", "Open Automations", "Open Reminders Workspace",
          "Open Settings", "Projects", "Untitled", "  ", "Task 1", "Task 2", "Task 3", "Task 4", "Reminder 1", "Reminder 2",
          "Reminder 3"}},
        // Keywords match as one text; a query lists only the notes that match, flat, a note that
        // matches by its path alone after those whose title matches.
        {" TODO ", {"Open Tasks Workspace", "Alpha todo", "Beta"}},
        {"brief", {"Open Automations"}},
        {"network", {"Open Knowledge Graph"}},
        {"beta", {"Beta"}},
        // The first four matching tasks, not the first four tasks.
        {"task 5", {"Task 5"}},
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        state.setQuery(QString::fromLatin1(c.query));
        EXPECT_EQ(titles(state.buildItems()).join(u'|').toStdString(), c.titles.join(u'|').toStdString()) << c.query;
    }
}

// Notes with subnotes are listed for a query only when they match themselves, and the best match
// comes first, so that Enter opens it.
TEST(PaletteSearch, OnlyMatchingNotesBestFirst) {
    Calls calls;
    CommandPaletteState state(nullptr, calls.actions());
    std::vector<WorkspaceNote> notes{
        note("ideas", "Ideas", nullptr, "Ideas"),
        note("i4", "Idea ops 4", "ideas", "Ideas/Idea ops 4"),
        note("i48", "Idea ops 48", "ideas", "Ideas/Idea ops 48"),
        note("i480", "Idea ops 480", "i48", "Ideas/Idea ops 48/Idea ops 480"),
        note("big", "Big idea ops 48 plan", "ideas", "Ideas/Big idea ops 48 plan"),
        note("mid", "Bideaops idea ops 48x", nullptr, "Bideaops idea ops 48x"),
        note("inner", "Xidea ops 48", "ideas", "Ideas/Xidea ops 48"),
        note("child", "Roadmap", "i48", "Ideas/Idea ops 48/Roadmap"),
        note("work", "Work", nullptr, "Work"),
        note("q3", "Q3", "work", "Work/Q3"),
        note("q3a", "Q3 launch", "q3", "Work/Q3/Q3 launch"),
    };
    // Many notes with subnotes, none of which matches anything below.
    for (int i = 0; i < 30; ++i) {
        const QByteArray parent = "p" + QByteArray::number(i);
        notes.push_back(note(parent.constData(), "Folder", nullptr, "Folder"));
        notes.push_back(note(("c" + QByteArray::number(i)).constData(), "Page", parent.constData(), "Folder/Page"));
    }
    state.setLists(notes, {}, {});
    const struct {
        const char* query;
        QStringList notes;
    } cases[] = {
        {"zzqqxxjj", {}},
        // The whole title, its start, the start of a word in it, elsewhere in it; then the path.
        {"idea ops 48", {"Idea ops 48", "Idea ops 480", "Big idea ops 48 plan", "Bideaops idea ops 48x", "Xidea ops 48",
                         "Roadmap"}},
        {"IDEA OPS 4", {"Idea ops 4", "Idea ops 48", "Idea ops 480", "Big idea ops 48 plan", "Bideaops idea ops 48x",
                        "Xidea ops 48", "Roadmap"}},
        {"roadmap", {"Roadmap"}},
        {"q3", {"Q3", "Q3 launch"}},
        {"launch", {"Q3 launch"}},
        {"work", {"Work", "Q3", "Q3 launch"}},
    };
    for (const auto& c : cases) {
        state.setQuery(QString::fromLatin1(c.query));
        QStringList listed;
        for (const PaletteItem& item : state.items()) {
            if (item.category != PaletteCategory::notes) continue;
            listed << item.title;
            EXPECT_EQ(item.depth, 0) << "a search lists notes flat";
            EXPECT_FALSE(item.hasChildren) << "and opens no subtree";
        }
        EXPECT_EQ(listed.join(u'|').toStdString(), c.notes.join(u'|').toStdString()) << c.query;
    }
    // The exact title is the first entry of all, and Enter opens it.
    state.setQuery(QStringLiteral("Idea ops 48"));
    EXPECT_EQ(state.items().front().noteId, QStringLiteral("i48"));
    state.handleKey(CommandPaletteState::Key::enter);
    EXPECT_EQ(calls.log, (QStringList{"close", "note i48"}));
    // A note below the top level shows where it sits.
    EXPECT_TRUE(state.items().front().nested);
    state.setQuery(QStringLiteral("work"));
    EXPECT_FALSE(state.items().front().nested);
}

TEST_F(PaletteState, ArrowsWrapEnterRunsAndArrowsSideToggle) {
    const int n = int(state.buildItems().size());
    EXPECT_TRUE(state.handleKey(Key::up));
    EXPECT_EQ(state.selectedIndex(), n - 1);
    EXPECT_TRUE(state.handleKey(Key::down));
    EXPECT_EQ(state.selectedIndex(), 0);
    // "Projects" is the seventh entry; Right opens it, Left closes it again.
    for (int i = 0; i < 6; ++i) state.handleKey(Key::down);
    EXPECT_TRUE(state.handleKey(Key::right));
    EXPECT_EQ(titles(state.buildItems())[7], QLatin1String("  Alpha todo"));
    EXPECT_TRUE(state.handleKey(Key::left));
    EXPECT_EQ(titles(state.buildItems())[7], QLatin1String("Untitled"));
    // Side arrows on an entry without children stay with the search field.
    state.setSelectedIndex(0);
    EXPECT_FALSE(state.handleKey(Key::right));
    EXPECT_FALSE(state.handleKey(Key::other));
    state.setSelectedIndex(6);
    state.handleKey(Key::enter);
    state.setSelectedIndex(9);
    state.handleKey(Key::enter);
    state.setSelectedIndex(0);
    state.handleKey(Key::enter);
    state.handleKey(Key::escape);
    EXPECT_EQ(calls.log, (QStringList{"close", "note p", "close", "go tasks", "close", "create", "close"}));
}

TEST_F(PaletteState, NoEntriesLeaveEveryKeyToTheDesk) {
    CommandPaletteState empty(nullptr, calls.actions());
    empty.setLists({}, {}, {});
    empty.setQuery(QStringLiteral("nothing matches"));
    EXPECT_TRUE(empty.buildItems().empty());
    for (Key k : {Key::down, Key::up, Key::enter, Key::escape, Key::right}) EXPECT_FALSE(empty.handleKey(k));
    EXPECT_TRUE(calls.log.isEmpty());
    EXPECT_EQ(empty.noResultsText(), QStringLiteral("No results for \"nothing matches\""));
    // While loading the six actions are already there.
    CommandPaletteState loading(nullptr, calls.actions());
    EXPECT_TRUE(loading.loading());
    EXPECT_EQ(loading.buildItems().size(), 6u);
}

TEST(CommandPaletteOverlay, TypingAndKeysRunAnEntry) {
    BoardsBackend backend;
    backend.answer("GET", "/workspace/notes", R"([{"id":"n1","title":"Weekly todo list","source":"manual"}])");
    backend.answer("GET", "/workspace/tasks", R"([{"id":"t1","title":"todo: call bank","status":"doing"}])");
    Calls calls;
    QWidget desk;
    desk.resize(1000, 800);
    desk.show();
    auto* palette = new CommandPalette(backend.client(), calls.actions(), &desk);
    palette->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !palette->state().loading(); }, kBound));
    QLineEdit* search = palette->searchField();
    QTest::keyClicks(search, QStringLiteral("todo"));
    EXPECT_EQ(palette->rowTitles(), (QStringList{"Open Tasks Workspace", "Weekly todo list", "todo: call bank"}));
    EXPECT_EQ(palette->sectionTitles(), (QStringList{"ACTIONS", "NOTES", "TASKS"}));
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(palette->selectedRow(), 1);
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(calls.log, (QStringList{"close", "note n1"}));
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(calls.log.last(), QLatin1String("close"));
    search->clear();
    QTest::keyClicks(search, QStringLiteral("qqq"));
    const auto* none = palette->findChild<QLabel*>(QStringLiteral("paletteNoResults"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isVisibleTo(palette));
    EXPECT_EQ(none->text(), QStringLiteral("No results for \"qqq\""));
}

}  // namespace test_command_palette
}  // namespace tamvo

namespace tamvo {
namespace test_command_palette {

TEST(CommandPaletteOverlay, AnArrowKeyMovesTheSelectionWithoutBuildingTheListAgain) {
    BoardsBackend backend;
    QByteArray notes = "[";
    for (int i = 0; i < 300; ++i) notes += (i ? "," : "") + QStringLiteral(R"({"id":"n%1","title":"Note %1","source":"manual"})").arg(i).toUtf8();
    notes += "]";
    backend.answer("GET", "/workspace/notes", notes);
    Calls calls;
    QWidget desk;
    desk.resize(1000, 800);
    desk.show();
    auto* palette = new CommandPalette(backend.client(), calls.actions(), &desk);
    palette->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !palette->state().loading(); }, kBound));
    QCoreApplication::processEvents();
    const int builds = palette->state().buildCount();
    QListView* view = palette->resultsView();
    QSignalSpy resets(palette->resultsModel(), &QAbstractItemModel::modelReset);
    QSignalSpy selections(view->selectionModel(), &QItemSelectionModel::selectionChanged);
    QLineEdit* search = palette->searchField();
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(palette->selectedRow(), 2);
    EXPECT_EQ(palette->state().buildCount(), builds) << "the list is not built again for an arrow";
    EXPECT_EQ(resets.count(), 0) << "the view keeps its rows";
    // Each key deselects one row and selects the next: the two rows the view draws anew.
    ASSERT_EQ(selections.count(), 2);
    for (const QList<QVariant>& change : selections) {
        EXPECT_EQ(change[0].value<QItemSelection>().indexes().size(), 1);
        EXPECT_EQ(change[1].value<QItemSelection>().indexes().size(), 1);
    }
    // The list's selection is the palette's, so a screen reader reads the selected entry.
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data(Qt::AccessibleTextRole).toString(), QStringLiteral("Open Tasks Workspace"));
    QTest::keyClick(search, Qt::Key_Up);
    EXPECT_EQ(palette->selectedRow(), 1);
    EXPECT_EQ(palette->state().buildCount(), builds);
    // Typing builds it once per change.
    QTest::keyClicks(search, QStringLiteral("note 2"));
    EXPECT_EQ(palette->state().buildCount(), builds + 6);
    EXPECT_EQ(palette->selectedRow(), 0);
}

TEST(CommandPaletteState, EveryEntryHasAnIconForItsTile) {
    CommandPaletteState state(nullptr, {});
    WorkspaceNote note;
    note.id = QStringLiteral("n1");
    note.title = QStringLiteral("Plan");
    WorkspaceTask task;
    task.id = QStringLiteral("t1");
    task.title = QStringLiteral("Call");
    WorkspaceReminder reminder;
    reminder.id = QStringLiteral("r1");
    reminder.message = QStringLiteral("Stretch");
    state.setLists({note}, {task}, {reminder});
    for (const PaletteItem& item : state.items()) EXPECT_FALSE(item.icon.isEmpty()) << item.title.toStdString();
}

}  // namespace test_command_palette
}  // namespace tamvo

namespace tamvo {
namespace test_command_palette {

// The rows are drawn by the list, not made of widgets: the pointer selects a row it enters, a
// click on a row runs its entry and a click on a note's arrow opens its children. The section
// headers are drawn above their first rows, no rows of their own: a screen reader meets the
// results alone, the first of a section telling its section, and a click on a header runs nothing.
TEST(CommandPaletteOverlay, ThePointerSelectsRunsAndTogglesRows) {
    Calls calls;
    QWidget desk;
    desk.resize(1000, 800);
    auto* palette = new CommandPalette(nullptr, calls.actions(), &desk);
    palette->state().setLists({note("p", "Projects", nullptr, "Projects"), note("a", "Alpha", "p", "Projects/Alpha")}, {}, {});
    desk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));
    QListView* view = palette->resultsView();
    PaletteListModel* model = palette->resultsModel();
    EXPECT_EQ(palette->sectionTitles(), (QStringList{"ACTIONS", "NOTES"}));
    EXPECT_EQ(model->rowCount(), palette->rowTitles().size()) << "one row per result";
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex row = model->index(i);
        EXPECT_TRUE(row.flags() & Qt::ItemIsSelectable) << i;
        EXPECT_NE(row.data(Qt::AccessibleTextRole).toString(), QStringLiteral("NOTES")) << "no header reads as a result";
    }
    EXPECT_EQ(model->index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Create New Note"));
    EXPECT_EQ(model->index(0).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Actions"));
    EXPECT_EQ(model->index(1).data(Qt::AccessibleDescriptionRole).toString(), QString()) << "only a section's first row tells it";

    const int projects = int(palette->rowTitles().indexOf(QStringLiteral("Projects")));
    ASSERT_GE(projects, 0);
    QRect row = view->visualRect(model->indexOfEntry(projects));
    ASSERT_TRUE(view->viewport()->rect().contains(row.center()));
    QTest::mouseMove(view->viewport(), row.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette->selectedRow() == projects; }, kBound)) << palette->selectedRow();

    // The NOTES header above the note's row runs nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(row.center().x(), row.top() + 2));
    QCoreApplication::processEvents();
    EXPECT_FALSE(palette->rowTitles().contains(QStringLiteral("Alpha")));
    EXPECT_TRUE(calls.log.isEmpty()) << "a click on a section's header";
    const QRect entry = PaletteRowDelegate::entryRect(row, *model->row(model->rowOfEntry(projects)));
    EXPECT_EQ(entry.top(), row.top() + PaletteRowDelegate::headerHeight());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, PaletteRowDelegate::arrowRect(entry, 0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette->rowTitles().contains(QStringLiteral("Alpha")); }, kBound));
    EXPECT_TRUE(calls.log.isEmpty()) << "the arrow only opens the note's children";
    EXPECT_EQ(model->indexOfEntry(projects).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Notes, open note, expanded"));
    EXPECT_EQ(model->indexOfEntry(projects + 1).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("open note, Projects/Alpha"));

    row = view->visualRect(model->indexOfEntry(projects));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.log.isEmpty(); }, kBound));
    EXPECT_EQ(calls.log, (QStringList{"close", "note p"}));
}

// The selected row is tinted and its icon sits on an accent tile; the others' tiles are quiet.
TEST(CommandPaletteOverlay, TheSelectedRowDrawsItsTileInTheAccent) {
    QWidget desk;
    desk.resize(1000, 800);
    auto* palette = new CommandPalette(nullptr, {}, &desk);
    palette->state().setLists({}, {task(1)}, {});
    desk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));
    QTest::keyClick(palette->searchField(), Qt::Key_Down);
    QListView* view = palette->resultsView();
    const QImage shot = view->viewport()->grab().toImage();
    const auto tileEdge = [&](int entry) {
        const QRect row = view->visualRect(palette->resultsModel()->indexOfEntry(entry));
        // Just inside the tile's left edge, clear of the glyph in its middle.
        const QRectF tile = PaletteRowDelegate::tileRect(row, 0);
        return shot.pixelColor(QPoint(int(tile.left()) + 3, int(tile.center().y()))).rgb();
    };
    EXPECT_EQ(tileEdge(1), QColor::fromRgba(Canvas::accent).rgb());
    EXPECT_EQ(tileEdge(0), QColor::fromRgba(Canvas::line).rgb());
    EXPECT_EQ(tileEdge(6), QColor::fromRgba(Canvas::line).rgb()) << "the task's row has its tile too";
}

}  // namespace test_command_palette
}  // namespace tamvo
