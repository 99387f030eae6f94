#include "screens/desk_shell/account_avatar.h"
#include "screens/desk_shell/shell_view.h"
#include "screens/desk_shell/tree_item_row.h"
#include "widgets/desk/desktop_title_bar.h"
#include "widgets/desk/elided_label.h"
#include "widgets/desk/feedback_text_button.h"
#include "widgets/desk/nav_item.h"
#include "widgets/desk/roving_focus.h"

#include "shell_fixtures.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_shell_view {

using test::shellNote;

// Records every action the view runs.
struct Recorder {
    QStringList calls;

    ShellActions actions() {
        ShellActions a;
        a.go = [this](QString key) -> QCoro::Task<void> {
            calls << QStringLiteral("go ") + key;
            co_return;
        };
        a.openNote = [this](QString id) -> QCoro::Task<void> {
            calls << QStringLiteral("open ") + id;
            co_return;
        };
        a.createPage = [this](std::optional<QString> parent) -> QCoro::Task<void> {
            calls << QStringLiteral("create ") + parent.value_or(QStringLiteral("-"));
            co_return;
        };
        a.openSettings = [this]() -> QCoro::Task<void> {
            calls << QStringLiteral("settings");
            co_return;
        };
        a.feedback = [this] { calls << QStringLiteral("feedback"); };
        return a;
    }
};

ShellInputs inputs(QString routeKey, std::vector<WorkspaceNote> notes, std::optional<QString> selected = std::nullopt) {
    ShellInputs in;
    in.routeKey = std::move(routeKey);
    in.notes = std::move(notes);
    in.selectedNoteId = std::move(selected);
    in.displayName = QStringLiteral("Ada Lovelace");
    in.email = QStringLiteral("ada@example.com");
    return in;
}

std::vector<WorkspaceNote> treeNotes() {
    WorkspaceNote meeting = shellNote("m", "Weekly sync");
    meeting.source = QStringLiteral("meeting");
    return {shellNote("p", "Projects", std::nullopt, "2026-01-03T00:00:00Z"),
            shellNote("c", "Budget", QStringLiteral("p"), "2026-01-02T00:00:00Z"),
            shellNote("u", "", std::nullopt, "2026-01-01T00:00:00Z"), meeting};
}

class ShellViewTest : public testing::Test {
protected:
    ShellViewTest() : view(recorder.actions(), new QLabel(QStringLiteral("first page"))) {
        view.resize(1100, 760);
        view.show();
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        return view.findChild<T*>(name);
    }
    // Lets deferred deletions of rebuilt rows happen.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    QStringList rowTitles() const {
        QStringList titles;
        for (const ElidedLabel* label : view.findChildren<ElidedLabel*>()) {
            if (label->objectName().startsWith(u"noteTitle:") && label->isVisibleTo(&view)) titles << label->fullText();
        }
        return titles;
    }
    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
    }

    Recorder recorder;
    ShellView view;
};

TEST_F(ShellViewTest, SidebarListsNoteTitlesWithoutMeetingNotes) {
    view.setInputs(inputs("home", treeNotes()));
    settle();
    EXPECT_NE(find("noteRow:p"), nullptr);
    EXPECT_NE(find("noteRow:c"), nullptr) << "children show unless collapsed";
    EXPECT_EQ(find("noteRow:m"), nullptr) << "meeting notes are reached through the meetings screens";
    EXPECT_EQ(rowTitles(), QStringList({"Projects", "Budget", "Untitled"}));
    const auto* child = find<TreeItemRow>("noteRow:c");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->depth(), 1);
    EXPECT_EQ(child->row()->layout()->contentsMargins().left(), 12 * 1 + 6);
    EXPECT_EQ(find<TreeItemRow>("noteRow:p")->row()->layout()->contentsMargins().left(), 6);
}

TEST_F(ShellViewTest, RowsOpenTheirNoteAndOfferSubnotesWhileHovered) {
    view.setInputs(inputs("home", treeNotes()));
    settle();
    auto* row = find<TreeItemRow>("noteRow:c");
    ASSERT_NE(row, nullptr);
    click(row->titleLabel());
    auto* add = find<QToolButton>("noteAddChild:c");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isVisible());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(row->row(), &enter);
    EXPECT_TRUE(row->hovered());
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->toolTip(), QStringLiteral("Add subnote"));
    add->click();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row->row(), &leave);
    EXPECT_FALSE(row->hovered());
    EXPECT_FALSE(add->isVisible());
    EXPECT_EQ(recorder.calls, QStringList({"open c", "create c"}));
}

TEST_F(ShellViewTest, CollapsingHidesChildrenAndSurvivesAPageChange) {
    view.setInputs(inputs("home", treeNotes()));
    settle();
    auto* toggle = find<QToolButton>("noteToggle:p");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(find<QToolButton>("noteToggle:c"), nullptr) << "a note without children has no arrow";
    toggle->click();
    settle();
    EXPECT_EQ(find("noteRow:c"), nullptr);
    view.setInputs(inputs("tasks", treeNotes()));
    view.setPage(new QLabel(QStringLiteral("tasks page")));
    settle();
    EXPECT_EQ(find("noteRow:c"), nullptr) << "still collapsed on another page";
    find<QToolButton>("noteToggle:p")->click();
    settle();
    EXPECT_NE(find("noteRow:c"), nullptr);
    EXPECT_TRUE(recorder.calls.isEmpty()) << "toggling opens nothing";
}

// A list loaded again unchanged, or a move to another page, leaves the rows as they are (a reader
// keeps its place, thousands of rows are not made again); a list that changed is drawn anew.
TEST_F(ShellViewTest, RowsAreRebuiltOnlyWhenWhatTheyShowChanged) {
    view.setInputs(inputs("home", treeNotes()));
    settle();
    const QPointer<QWidget> row = find("noteRow:c");
    ASSERT_NE(row, nullptr);
    view.setInputs(inputs("home", treeNotes()));
    view.setInputs(inputs("tasks", treeNotes()));
    settle();
    EXPECT_EQ(find("noteRow:c"), row.data()) << "the same list was drawn again";
    // A failed load over the shown list says so above the rows, and goes, without touching them.
    ShellInputs failed = inputs("tasks", treeNotes());
    failed.notesError = QStringLiteral("Could not load your notes. Cannot reach the server.");
    view.setInputs(failed);
    settle();
    ASSERT_NE(find<QLabel>("notesErrorText"), nullptr);
    EXPECT_EQ(find<QLabel>("notesErrorText")->text(), *failed.notesError);
    EXPECT_TRUE(find("notesErrorText")->isVisibleTo(&view));
    view.setInputs(failed);
    view.setInputs(inputs("tasks", treeNotes()));
    settle();
    EXPECT_EQ(find("notesErrorText"), nullptr) << "the message stayed after a good load";
    EXPECT_EQ(find("noteRow:c"), row.data()) << "the failure rebuilt the rows";

    std::vector<WorkspaceNote> renamed = treeNotes();
    renamed[1].title = QStringLiteral("Budget 2026");
    view.setInputs(inputs("tasks", renamed));
    settle();
    EXPECT_TRUE(row.isNull()) << "a changed list kept its old rows";
    EXPECT_EQ(rowTitles(), QStringList({"Projects", "Budget 2026", "Untitled"}));
    const QPointer<QWidget> selectedBefore = find("noteRow:c");
    view.setInputs(inputs("note:c", renamed, QStringLiteral("c")));
    settle();
    EXPECT_TRUE(selectedBefore.isNull()) << "the open note's row is marked anew";
}

TEST_F(ShellViewTest, RowsAreReachedAndUsedFromTheKeyboard) {
    view.activateWindow();
    QApplication::setActiveWindow(&view);
    view.setInputs(inputs("home", treeNotes()));
    settle();
    QWidget* parent = find("noteRowSurface:p");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(find<QToolButton>("noteToggle:p")->accessibleName(), QStringLiteral("Collapse"));
    parent->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(parent->hasFocus());
    EXPECT_TRUE(find<QToolButton>("noteAddChild:p")->isVisible()) << "the keyboard's row offers its add button";

    QTest::keyClick(parent, Qt::Key_Left);
    settle();
    EXPECT_EQ(find("noteRow:c"), nullptr) << "Left collapses";
    QWidget* again = find("noteRowSurface:p");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->hasFocus()) << "the keyboard stays on its row across the rebuild";
    QTest::keyClick(again, Qt::Key_Left);
    settle();
    EXPECT_EQ(find("noteRow:c"), nullptr) << "Left on a collapsed row changes nothing";
    QTest::keyClick(find("noteRowSurface:p"), Qt::Key_Right);
    settle();
    ASSERT_NE(find("noteRow:c"), nullptr) << "Right expands";
    again = find("noteRowSurface:p");
    ASSERT_TRUE(again->hasFocus());
    QTest::keyClick(again, Qt::Key_Down);
    QWidget* child = find("noteRowSurface:c");
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->hasFocus()) << "Down goes to the next row";
    QTest::keyClick(child, Qt::Key_Return);
    QTest::keyClick(child, Qt::Key_Insert);
    QTest::keyClick(child, Qt::Key_Up);
    EXPECT_TRUE(find("noteRowSurface:p")->hasFocus()) << "Up goes back";
    EXPECT_EQ(recorder.calls, QStringList({"open c", "create c"}));
}

TEST_F(ShellViewTest, RowsAreTreeItemsWithTheirStateAndActions) {
    view.setInputs(inputs("home", treeNotes(), QStringLiteral("c")));
    settle();
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(find("notesRows"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::Tree);
    EXPECT_EQ(tree->text(QAccessible::Name), QStringLiteral("Note tree"));

    QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(find("noteRowSurface:p"));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->role(), QAccessible::TreeItem);
    EXPECT_EQ(parent->text(QAccessible::Name), QStringLiteral("Projects"));
    EXPECT_TRUE(parent->state().expandable);
    EXPECT_TRUE(parent->state().expanded);
    EXPECT_FALSE(parent->state().collapsed);
    EXPECT_FALSE(parent->state().selected);
    ASSERT_NE(parent->actionInterface(), nullptr);
    EXPECT_EQ(parent->actionInterface()->actionNames().first(), QAccessibleActionInterface::pressAction())
        << "the first action opens the note";
    EXPECT_TRUE(parent->actionInterface()->actionNames().contains(QStringLiteral("collapse")));
    EXPECT_FALSE(parent->actionInterface()->actionNames().contains(QStringLiteral("expand")));

    QAccessibleInterface* leaf = QAccessible::queryAccessibleInterface(find("noteRowSurface:c"));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->role(), QAccessible::TreeItem);
    EXPECT_FALSE(leaf->state().expandable) << "a note without subnotes does not expand";
    EXPECT_TRUE(leaf->state().selected) << "the open note";
    EXPECT_FALSE(leaf->actionInterface()->actionNames().contains(QStringLiteral("expand")));
    QAccessibleInterface* untitled = QAccessible::queryAccessibleInterface(find("noteRowSurface:u"));
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->text(QAccessible::Name), QStringLiteral("Untitled"));

    // A row's own parts are its buttons that show; the icon and the title are in its name.
    const auto childNames = [](QAccessibleInterface* row) {
        QStringList names;
        for (int i = 0; i < row->childCount(); ++i) {
            names << row->child(i)->text(QAccessible::Name);
            EXPECT_EQ(row->indexOfChild(row->child(i)), i);
        }
        return names;
    };
    EXPECT_EQ(childNames(parent), QStringList{"Collapse"});
    EXPECT_EQ(childNames(leaf), QStringList{});
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(find("noteRowSurface:c"), &enter);
    EXPECT_EQ(childNames(leaf), QStringList{"Add subnote"}) << "the button shows while the row is pointed at";

    // The actions do what the pointer does.
    parent->actionInterface()->doAction(QStringLiteral("collapse"));
    settle();
    EXPECT_EQ(find("noteRow:c"), nullptr) << "collapse hides the subnotes";
    parent = QAccessible::queryAccessibleInterface(find("noteRowSurface:p"));
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent->state().collapsed);
    EXPECT_FALSE(parent->state().expanded);
    EXPECT_TRUE(parent->actionInterface()->actionNames().contains(QStringLiteral("expand")));
    parent->actionInterface()->doAction(QStringLiteral("expand"));
    settle();
    EXPECT_NE(find("noteRow:c"), nullptr) << "expand shows them again";
    QAccessible::queryAccessibleInterface(find("noteRowSurface:c"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(recorder.calls, QStringList({"open c"}));
}

TEST_F(ShellViewTest, TheTreeIsOneTabStopWithItsOwnKeys) {
    view.activateWindow();
    QApplication::setActiveWindow(&view);
    std::vector<WorkspaceNote> notes = treeNotes();
    notes.push_back(shellNote("b2", "Backlog", QStringLiteral("p"), "2026-01-02T10:00:00Z"));
    notes.push_back(shellNote("z", "Zettel", std::nullopt, "2026-01-04T00:00:00Z"));
    view.setInputs(inputs("home", notes, QStringLiteral("c")));
    settle();
    QList<QWidget*> rows = view.treeFocus()->items();
    QStringList order;
    for (QWidget* row : rows) order << row->objectName().section(u':', 1);
    ASSERT_EQ(order.size(), 5) << order.join(u',').toStdString();

    // Tab from the filter lands on the open note's row and goes on past the tree.
    QLineEdit* filter = find<QLineEdit>("notesFilter");
    filter->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(filter->hasFocus());
    QTest::keyClick(filter, Qt::Key_Tab);
    QWidget* selected = find("noteRowSurface:c");
    ASSERT_TRUE(selected->hasFocus()) << "Tab enters the tree at the open note";
    QTest::keyClick(selected, Qt::Key_Tab);
    QWidget* after = QApplication::focusWidget();
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->objectName().startsWith(u"noteRowSurface:")) << "one Tab leaves the tree: " << after->objectName().toStdString();
    QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(find("noteRowSurface:c")->hasFocus()) << "Shift+Tab comes back to the same row";

    // Home and End, a typed letter, Right into the subnotes and Left back to the parent.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), rows.last());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), rows.first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("noteRowSurface:b2")) << "B: the first row after that reads B…";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("noteRowSurface:c")) << "…then the next one";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("noteRowSurface:p")) << "Left on a subnote: its parent";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_TRUE(QApplication::focusWidget()->objectName().startsWith(u"noteRowSurface:")) << "Right on an open parent: its first subnote";
    EXPECT_NE(QApplication::focusWidget()->objectName(), QStringLiteral("noteRowSurface:p"));
    EXPECT_TRUE(recorder.calls.isEmpty()) << "moving opens nothing: " << recorder.calls.join(u',').toStdString();

    // The row the keyboard left stays the tree's stop when the tree is built again.
    QWidget* last = QApplication::focusWidget();
    const QString lastName = last->objectName();
    filter->setFocus(Qt::TabFocusReason);
    view.setInputs(inputs("home", notes, QStringLiteral("c")));
    settle();
    QTest::keyClick(filter, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), lastName);
}

TEST_F(ShellViewTest, SetPageSwapsThePageAndDropsTheOldOne) {
    QPointer<QWidget> first = view.page();
    ASSERT_TRUE(first);
    auto* second = new QLabel(QStringLiteral("second"));
    view.setPage(second);
    EXPECT_EQ(view.page(), second);
    EXPECT_EQ(second->parentWidget(), &view);
    EXPECT_TRUE(second->isVisible());
    settle();
    EXPECT_FALSE(first) << "the old page is deleted";
}

TEST_F(ShellViewTest, FilterKeepsParentsOfMatchingChildren) {
    view.setInputs(inputs("home", treeNotes()));
    auto* filter = find<QLineEdit>("notesFilter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->placeholderText(), QStringLiteral("Filter notes…"));
    QTest::keyClicks(filter, QStringLiteral(" BUD "));
    settle();
    EXPECT_EQ(rowTitles(), QStringList({"Projects", "Budget"}));
    EXPECT_EQ(view.model().filterText(), QStringLiteral(" BUD "));
}

TEST_F(ShellViewTest, EmptyListOffersANewNote) {
    view.setInputs(inputs("home", {}));
    settle();
    auto* text = find<QLabel>("notesEmptyText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("No notes yet"));
    auto* link = find<QToolButton>("notesEmptyNewNote");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("New note"));
    link->click();
    EXPECT_EQ(recorder.calls, QStringList({"create -"}));
}

TEST_F(ShellViewTest, NoMatchSaysSoWithoutALink) {
    view.setInputs(inputs("home", treeNotes()));
    QTest::keyClicks(find<QLineEdit>("notesFilter"), QStringLiteral("zebra"));
    settle();
    auto* text = find<QLabel>("notesEmptyText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("No notes match your search."));
    EXPECT_EQ(find("notesEmptyNewNote"), nullptr);
    EXPECT_EQ(find("notesList"), nullptr);
}

// The notes header goes to the notes board and heads the tree: a screen reader hears whether the
// tree shows, its collapse and expand actions, Left and Right and the arrow beside it fold the tree
// away and back; the fold outlives a reload of the notes.
TEST_F(ShellViewTest, TheNotesHeaderSaysWhetherTheTreeShowsAndFoldsIt) {
    view.setInputs(inputs("home", treeNotes()));
    settle();
    auto* header = find<QToolButton>("notesHeader");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(header);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("NOTES"));
    EXPECT_TRUE(face->state().expandable);
    EXPECT_TRUE(face->state().expanded);
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_EQ(face->actionInterface()->actionNames().first(), QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QStringLiteral("collapse")));

    face->actionInterface()->doAction(QStringLiteral("collapse"));
    settle();
    EXPECT_EQ(find("noteRow:p"), nullptr) << "the tree folded away";
    EXPECT_TRUE(face->state().collapsed);
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QStringLiteral("expand")));
    view.setInputs(inputs("tasks", treeNotes()));
    settle();
    EXPECT_EQ(find("noteRow:p"), nullptr) << "folded across a page change and a reload";

    header->setFocus(Qt::TabFocusReason);
    QTest::keyClick(header, Qt::Key_Right);
    settle();
    EXPECT_NE(find("noteRow:p"), nullptr) << "Right shows the tree again";
    EXPECT_TRUE(face->state().expanded);
    QTest::keyClick(header, Qt::Key_Left);
    settle();
    EXPECT_EQ(find("noteRow:p"), nullptr) << "Left folds it";
    find<QToolButton>("notesFold")->click();
    settle();
    EXPECT_NE(find("noteRow:p"), nullptr) << "the arrow shows it again";
    EXPECT_TRUE(recorder.calls.isEmpty()) << "folding goes nowhere";
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(recorder.calls, QStringList({"go notes"}));
}

// A reload that failed over an older list says so above the rows with its Retry, out of the tree,
// whose rows are its notes alone.
TEST_F(ShellViewTest, AFailedReloadSaysSoAboveTheTreeNotInIt) {
    ShellInputs in = inputs("home", treeNotes());
    in.notesError = QStringLiteral("Could not load your notes.");
    view.setInputs(in);
    settle();
    auto* retry = find<QToolButton>("notesRetry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisibleTo(&view));
    ASSERT_NE(find("notesRows"), nullptr);
    EXPECT_FALSE(find("notesRows")->isAncestorOf(retry)) << "Retry is no row of the tree";
    EXPECT_NE(find("noteRow:p"), nullptr) << "the older rows still show";
}

TEST_F(ShellViewTest, ControlsRunTheirActions) {
    view.setInputs(inputs("home", treeNotes()));
    settle();
    for (const char* key : {"home", "tasks", "automations", "reminders", "meetings", "assistant-activity"}) {
        auto* nav = find<NavItem>(QStringLiteral("nav:") + QString::fromLatin1(key));
        ASSERT_NE(nav, nullptr) << key;
        nav->click();
    }
    find<QToolButton>("notesHeader")->click();
    find<QToolButton>("notesAdd")->click();
    find<QToolButton>("newNoteRow")->click();
    find<QToolButton>("accountSettings")->click();
    static_cast<QPushButton*>(view.titleBar()->brand())->click();
    view.titleBar()->feedbackButton()->click();
    EXPECT_EQ(recorder.calls,
              QStringList({"go home", "go tasks", "go automations", "go reminders", "go meetings",
                           "go assistant-activity", "go notes", "create -", "create -", "settings", "go home",
                           "feedback"}));
}

TEST_F(ShellViewTest, TitleBarAndNavigationFollowTheRoute) {
    view.setInputs(inputs("meeting:m", treeNotes()));
    EXPECT_EQ(view.titleBar()->breadcrumb(), QStringLiteral("Meeting Details"));
    for (const ShellNavItem& item : ShellViewModel::navItems()) {
        EXPECT_FALSE(find<NavItem>(QStringLiteral("nav:") + item.key)->active()) << item.key.toStdString();
    }
    view.setInputs(inputs("note:m", treeNotes(), QStringLiteral("m")));
    EXPECT_EQ(view.titleBar()->breadcrumb(), QStringLiteral("Notes  /  Weekly sync"));
    view.setInputs(inputs("tasks", treeNotes()));
    EXPECT_TRUE(find<NavItem>("nav:tasks")->active());
    EXPECT_FALSE(find<NavItem>("nav:home")->active());
}

TEST_F(ShellViewTest, SelectedRowIsMarked) {
    view.setInputs(inputs("note:c", treeNotes(), QStringLiteral("c")));
    settle();
    EXPECT_TRUE(find<TreeItemRow>("noteRow:c")->selected());
    EXPECT_FALSE(find<TreeItemRow>("noteRow:p")->selected());
    EXPECT_EQ(find<TreeItemRow>("noteRow:c")->titleLabel()->font().weight(), QFont::DemiBold);
}

TEST_F(ShellViewTest, RightToLeftTitlesAreLaidOutRightToLeft) {
    view.setInputs(inputs("home", {shellNote("h", QStringLiteral("שלום עולם")), shellNote("e", "Hello")}));
    settle();
    EXPECT_EQ(find<TreeItemRow>("noteRow:h")->titleLabel()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(find<TreeItemRow>("noteRow:e")->titleLabel()->layoutDirection(), Qt::LeftToRight);
}

TEST_F(ShellViewTest, AccountCardShowsNameEmailAndInitial) {
    ShellInputs in = inputs("home", {});
    in.displayName = QStringLiteral("   ");
    in.email = QStringLiteral(" bob@example.com ");
    view.setInputs(in);
    EXPECT_EQ(find<ElidedLabel>("accountName")->fullText(), QStringLiteral("bob@example.com"));
    EXPECT_EQ(find<ElidedLabel>("accountEmail")->fullText(), QStringLiteral("bob@example.com"));
    EXPECT_EQ(find<AccountAvatar>("accountAvatar")->initial(), QStringLiteral("B"));
    in.email.clear();
    view.setInputs(in);
    EXPECT_EQ(find<ElidedLabel>("accountName")->fullText(), QStringLiteral("Tamvo"));
    EXPECT_FALSE(find<ElidedLabel>("accountEmail")->isVisible());
    EXPECT_EQ(find<AccountAvatar>("accountAvatar")->initial(), QStringLiteral("T"));
}

// What a screen reader speaks for a control: its accessible name, else its text.
QString spokenName(const QAbstractButton* button) {
    const QString name = button->accessibleName().trimmed();
    return name.isEmpty() ? button->text().trimmed() : name;
}

TEST_F(ShellViewTest, EveryControlOnScreenHasANameAScreenReaderCanSpeak) {
    view.setInputs(inputs("home", {shellNote("n1", "Garden plan")}));
    view.resize(1200, 800);
    view.show();
    QStringList unnamed;
    for (const QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&view)) continue;
        const QString name = spokenName(button);
        // A lone symbol ("⚙", "+") is not a name.
        const bool speakable = std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); });
        if (!speakable) unnamed << button->objectName() + QStringLiteral(" \"") + name + QLatin1Char('"');
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(find<QToolButton>("accountSettings")->accessibleName(), QStringLiteral("Settings"));
}

TEST_F(ShellViewTest, LongBreadcrumbIsCutAndTheFeedbackLinkStaysRight) {
    view.resize(700, 600);
    view.setInputs(inputs("note:l", {shellNote("l", QString(400, u'x'))}, QStringLiteral("l")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.titleBar()->shownLabel().endsWith(QStringLiteral("…")));
    FeedbackTextButton* feedback = view.titleBar()->feedbackButton();
    EXPECT_EQ(feedback->geometry().right(), view.titleBar()->width() - 20 - 1);
}

TEST(AccountAvatar, ShowsTheImageOnceLoadedAndTheInitialOtherwise) {
    AccountAvatar avatar;
    QStringList asked;
    avatar.setLoader([&](QUrl url) -> QCoro::Task<QImage> {
        asked << url.toString();
        if (url.host() == u"broken.example") throw std::runtime_error("offline");
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        co_return url.host() == u"empty.example" ? QImage() : image;
    });
    avatar.setAccount(QStringLiteral("A"), QString());
    EXPECT_FALSE(avatar.showsImage());
    EXPECT_TRUE(asked.isEmpty()) << "no address, no load";
    avatar.setAccount(QStringLiteral("A"), QStringLiteral("https://img.example/a.png"));
    EXPECT_TRUE(test::processEventsUntil([&] { return avatar.showsImage(); }));
    avatar.setAccount(QStringLiteral("A"), QStringLiteral("https://img.example/a.png"));
    EXPECT_EQ(asked.size(), 1) << "the same address loads once";
    avatar.setAccount(QStringLiteral("A"), QStringLiteral("https://broken.example/a.png"));
    EXPECT_FALSE(avatar.showsImage()) << "a failed load shows the initial";
    avatar.setAccount(QStringLiteral("A"), QStringLiteral("https://empty.example/a.png"));
    EXPECT_FALSE(avatar.showsImage());
}

TEST(AccountAvatar, DefaultLoaderFetchesOnlyWebAddresses) {
    for (const char* url : {"file:///etc/passwd", "ftp://example.com/a.png", "not a url"}) {
        EXPECT_TRUE(test::run(AccountAvatar::fetchImage(QUrl(QString::fromLatin1(url)))).isNull()) << url;
    }
}

}  // namespace
}  // namespace tamvo
