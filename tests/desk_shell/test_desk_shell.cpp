#include "widgets/note_editor/rich_block_field.h"
#include "screens/desk_shell/desk_shell.h"

#include "screens/boards/command_palette.h"
#include "screens/boards/desk_command_palette.h"

#include "desk_shell_fixture.h"
#include "os/fake/fake_url_opener.h"
#include "os/fake/fake_user_defaults.h"
#include "routes/desk_scope.h"
#include "screens/desk_shell/assistant_fab.h"
#include "screens/desk_shell/shell_view.h"
#include "widgets/desk/desktop_title_bar.h"
#include "widgets/desk/elided_label.h"
#include "widgets/desk/feedback_text_button.h"
#include "widgets/desk/nav_item.h"
#include "support/test_env.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_desk_shell {

using test::DeskShellTest;

// Sends one key press to `target` and reports whether anyone accepted it.
bool press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

QByteArray note(const char* id, const char* title, const char* parentId = nullptr, const char* source = "manual") {
    QByteArray json = QByteArray(R"({"id":")") + id + R"(","title":")" + title + R"(","body":"","source":")" + source +
                      R"(","version":1)";
    if (parentId) json += QByteArray(R"(,"parentId":")") + parentId + '"';
    return json + '}';
}

QByteArray notes(std::initializer_list<QByteArray> items) {
    QByteArray json = "[";
    for (const QByteArray& item : items) json += (json.size() > 1 ? "," : "") + item;
    return json + ']';
}

TEST_F(DeskShellTest, FindsItsControllerAndShowsItsNotes) {
    EXPECT_EQ(shell->desk(), desk.get());
    startSignedIn(notes({note("a", "Alpha"), note("m0", "Recorded", nullptr, "meeting")}));
    EXPECT_NE(find("noteRow:a"), nullptr) << "the notes list reaches the sidebar";
    EXPECT_EQ(find("noteRow:m0"), nullptr);
    WorkspaceNote meeting;
    meeting.id = QStringLiteral("m1");
    meeting.title = QStringLiteral("Weekly sync");
    meeting.source = QStringLiteral("meeting");
    desk->upsertNote(meeting);
    settle();
    EXPECT_EQ(find("noteRow:m1"), nullptr);
}

TEST_F(DeskShellTest, FollowsTheRouterAndKeepsCollapsedNotesAcrossPages) {
    startSignedIn(notes({note("p", "Parent"), note("c", "Child", "p")}));
    ASSERT_NE(find<QToolButton>("noteToggle:p"), nullptr);
    find<QToolButton>("noteToggle:p")->click();
    settle();
    EXPECT_EQ(find("noteRow:c"), nullptr);
    test::run(coordinator.replace(std::make_shared<TasksRoute>()));
    shell->setPage(new QLabel(QStringLiteral("tasks")));
    settle();
    EXPECT_EQ(shell->shellView()->titleBar()->breadcrumb(), QStringLiteral("Tasks"));
    EXPECT_TRUE(find<NavItem>("nav:tasks")->active());
    EXPECT_EQ(find("noteRow:c"), nullptr) << "still collapsed";
    test::run(coordinator.replace(std::make_shared<DeskNoteRoute>(QStringLiteral("c"))));
    settle();
    EXPECT_EQ(shell->shellView()->titleBar()->breadcrumb(), QStringLiteral("Notes  /  Child"));
    EXPECT_FALSE(find<NavItem>("nav:tasks")->active());
}

TEST_F(DeskShellTest, AccountTextsComeFromTheUserRecordThenTheSignIn) {
    startSignedIn(notes({note("a", "Alpha")}), uiengine::EncodableMap{{"displayName", "Ann from sign-in"}});
    // The user record has an e-mail but no display name.
    EXPECT_EQ(find<ElidedLabel>("accountName")->fullText(), QStringLiteral("Ann from sign-in"));
    EXPECT_EQ(find<ElidedLabel>("accountEmail")->fullText(), QStringLiteral("ann@example.com"));
}

struct ShellKeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool repeat;
    bool paletteOpenBefore;
    bool paletteOpenAfter;
    int assistantStarts;
    // The desk's own chords, and Esc that closes the palette, go no further: no field under them
    // acts on them as well. Every other key goes on.
    bool taken;
};

class DeskShellKeys : public DeskShellTest, public testing::WithParamInterface<ShellKeyCase> {};

TEST_P(DeskShellKeys, ActOnKeyDownAndTakeOnlyTheirOwnKeys) {
    const ShellKeyCase& c = GetParam();
    if (c.paletteOpenBefore) desk->toggleCommandPalette();
    ASSERT_EQ(desk->paletteOpen(), c.paletteOpenBefore);
    EXPECT_EQ(press(shell, c.key, c.modifiers, c.repeat), c.taken) << c.what;
    EXPECT_EQ(desk->paletteOpen(), c.paletteOpenAfter) << c.what;
    EXPECT_EQ(startAssistantCalls(), c.assistantStarts) << c.what;
}

constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kMeta = Qt::MetaModifier;
constexpr auto kShift = Qt::ShiftModifier;

INSTANTIATE_TEST_SUITE_P(
    Table, DeskShellKeys,
    testing::Values(ShellKeyCase{"Ctrl+K opens", Qt::Key_K, kCtrl, false, false, true, 0, true},
                    ShellKeyCase{"Meta+K opens", Qt::Key_K, kMeta, false, false, true, 0, true},
                    ShellKeyCase{"Ctrl+Shift+K opens", Qt::Key_K, kCtrl | kShift, false, false, true, 0, true},
                    ShellKeyCase{"Ctrl+K closes", Qt::Key_K, kCtrl, false, true, false, 0, true},
                    ShellKeyCase{"held Ctrl+K", Qt::Key_K, kCtrl, true, false, false, 0, true},
                    ShellKeyCase{"Ctrl+J", Qt::Key_J, kCtrl, false, false, false, 1, true},
                    ShellKeyCase{"Meta+J", Qt::Key_J, kMeta, false, false, false, 1, true},
                    ShellKeyCase{"held Ctrl+J", Qt::Key_J, kCtrl, true, false, false, 0, true},
                    ShellKeyCase{"Ctrl+Shift+A", Qt::Key_A, kCtrl | kShift, false, false, false, 1, true},
                    ShellKeyCase{"Shift+A", Qt::Key_A, kShift, false, false, false, 0, false},
                    ShellKeyCase{"Escape, open", Qt::Key_Escape, {}, false, true, false, 0, true},
                    ShellKeyCase{"Ctrl+Escape, open", Qt::Key_Escape, kCtrl, false, true, false, 0, true},
                    ShellKeyCase{"Escape, closed", Qt::Key_Escape, {}, false, false, false, 0, false}));

TEST_F(DeskShellTest, PressingCtrlKTwiceOpensAndCloses) {
    press(shell, Qt::Key_K, kCtrl);
    EXPECT_TRUE(desk->paletteOpen());
    press(shell, Qt::Key_K, kCtrl, true);
    EXPECT_TRUE(desk->paletteOpen()) << "a held key toggles once";
    press(shell, Qt::Key_K, kCtrl);
    EXPECT_FALSE(desk->paletteOpen());
}

TEST_F(DeskShellTest, KeysBubblingFromTheSidebarFilterReachTheShell) {
    auto* filter = find<QLineEdit>("notesFilter");
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter, QStringLiteral("abc"));
    filter->setCursorPosition(1);
    QTest::keyClick(filter, Qt::Key_K, kCtrl);
    EXPECT_TRUE(desk->paletteOpen());
    EXPECT_EQ(filter->text(), QStringLiteral("abc")) << "Ctrl+K left to the shell, not deleting text";
    QTest::keyClick(filter, 'A', kShift);
    EXPECT_EQ(filter->text(), QStringLiteral("aAbc")) << "Shift+A types";
    EXPECT_EQ(startAssistantCalls(), 0);
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_FALSE(desk->paletteOpen());
}

TEST_F(DeskShellTest, AssistantButtonStartsTheAssistant) {
    AssistantFab* fab = shell->assistantButton();
    ASSERT_NE(fab, nullptr);
    EXPECT_EQ(fab->mode(), AssistantMode::idle);
    EXPECT_EQ(fab->toolTip(), QStringLiteral("Tamvo Assistant (Ctrl+J)"));
    EXPECT_EQ(fab->geometry().right(), shell->width() - 24 - 1);
    EXPECT_EQ(fab->geometry().bottom(), shell->height() - 24 - 1);
    fab->click();
    EXPECT_EQ(startAssistantCalls(), 1);
}

TEST_F(DeskShellTest, FailedAssistantStartShowsNothing) {
    capture.answer([](const uiengine::MethodCall&, uiengine::MethodResult result) {
        result.error(QStringLiteral("busy"), QStringLiteral("A capture is running"));
    });
    press(shell, Qt::Key_J, kCtrl);
    EXPECT_EQ(startAssistantCalls(), 1);
    EXPECT_EQ(find<QWidget>("deskError"), nullptr);
}

TEST_F(DeskShellTest, PaletteSeamShowsTheFactoryOverlayOnlyWhileTheFlagIsSet) {
    press(shell, Qt::Key_K, kCtrl);
    EXPECT_EQ(shell->paletteOverlay(), nullptr) << "no palette in this build: nothing extra";
    press(shell, Qt::Key_K, kCtrl);

    int built = 0;
    DeskShell::setPaletteFactory([&](DeskController& controller, QWidget* parent) -> QWidget* {
        EXPECT_EQ(&controller, desk.get());
        ++built;
        auto* overlay = new QWidget(parent);
        overlay->setObjectName(QStringLiteral("paletteOverlay"));
        return overlay;
    });
    press(shell, Qt::Key_K, kCtrl);
    QPointer<QWidget> overlay = shell->paletteOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->geometry(), shell->rect()) << "stretched over the whole shell";
    desk->upsertNote(WorkspaceNote{});
    EXPECT_EQ(shell->paletteOverlay(), overlay) << "kept across rebuilds";
    press(shell, Qt::Key_Escape, {});
    EXPECT_EQ(shell->paletteOverlay(), nullptr);
    settle();
    EXPECT_FALSE(overlay) << "its state goes with it";
    press(shell, Qt::Key_K, kCtrl);
    EXPECT_NE(shell->paletteOverlay(), nullptr);
    EXPECT_EQ(built, 2) << "reopening starts afresh";
}

TEST_F(DeskShellTest, CtrlKOpensTheCommandPaletteWhichSearchesAndRunsAnEntry) {
    startSignedIn(notes({note("a", "Alpha plan")}));
    DeskShell::setPaletteFactory(&buildDeskCommandPalette);
    press(shell, Qt::Key_K, kCtrl);
    auto* palette = qobject_cast<CommandPalette*>(shell->paletteOverlay());
    ASSERT_NE(palette, nullptr);
    // The lists load (a list the backend does not serve leaves all three empty); the actions are there at once.
    ASSERT_TRUE(test::processEventsUntil([&] { return !palette->state().loading(); }, 100000));
    QTest::keyClicks(palette->searchField(), QStringLiteral("todo"));
    EXPECT_EQ(palette->rowTitles().value(0), QStringLiteral("Open Tasks Workspace"));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    EXPECT_EQ(shell->paletteOverlay(), nullptr) << "choosing an entry closes the palette";
    EXPECT_TRUE(test::processEventsUntil([&] { return uri() == u"/tasks"; })) << uri().toStdString();
    press(shell, Qt::Key_K, kCtrl);
    ASSERT_NE(shell->paletteOverlay(), nullptr);
    press(shell, Qt::Key_K, kCtrl);
    EXPECT_EQ(shell->paletteOverlay(), nullptr) << "Ctrl+K again closes it";
}

TEST_F(DeskShellTest, CtrlKWorksFromAnyFieldOfTheDeskIncludingThePalettesOwn) {
    startSignedIn(notes({note("a", "Alpha plan")}));
    DeskShell::setPaletteFactory(&buildDeskCommandPalette);
    // A board's search field, where Ctrl+K would otherwise delete to the end of the line.
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("boardSearch"));
    shell->setPage(search);
    settle();
    search->setText(QStringLiteral("abc"));
    search->setCursorPosition(1);
    search->setFocus();
    QTest::keyClick(search, Qt::Key_K, kCtrl);
    auto* palette = qobject_cast<CommandPalette*>(shell->paletteOverlay());
    ASSERT_NE(palette, nullptr) << "opened from a field of the page";
    EXPECT_EQ(search->text(), QStringLiteral("abc")) << "the field did not act on Ctrl+K too";
    QTest::keyClicks(palette->searchField(), QStringLiteral("pl"));
    palette->searchField()->setCursorPosition(0);
    QTest::keyClick(palette->searchField(), Qt::Key_K, kCtrl);
    EXPECT_EQ(shell->paletteOverlay(), nullptr) << "Ctrl+K in the palette's own field closes it";
    QTest::keyClick(search, Qt::Key_K, kCtrl);
    ASSERT_NE(shell->paletteOverlay(), nullptr);
    // Esc from a control of the desk outside the palette closes it as well.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(shell->paletteOverlay(), nullptr);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(shell->paletteOverlay(), nullptr) << "Esc with nothing open does nothing";
    EXPECT_EQ(search->text(), QStringLiteral("abc"));
}

// Closing the palette without going anywhere gives the keyboard back to the control that had it,
// with its text and caret as they were: a field of the page or the sidebar's filter.
TEST_F(DeskShellTest, EscGivesTheKeyboardBackWhereThePaletteWasOpened) {
    startSignedIn(notes({note("a", "Alpha plan")}));
    DeskShell::setPaletteFactory(&buildDeskCommandPalette);
    scope->activateWindow();
    QApplication::setActiveWindow(scope.get());
    auto* title = new QLineEdit;
    title->setObjectName(QStringLiteral("noteTitle"));
    shell->setPage(title);
    settle();
    title->setText(QStringLiteral("Groceries"));
    title->setFocus();
    title->setCursorPosition(3);
    QTest::keyClick(title, Qt::Key_K, kCtrl);
    auto* palette = qobject_cast<CommandPalette*>(shell->paletteOverlay());
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return palette->isAncestorOf(QApplication::focusWidget()); }))
        << "the palette takes the keyboard";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(shell->paletteOverlay(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), title) << "back in the title field";
    EXPECT_EQ(title->cursorPosition(), 3) << "at the caret it had";
    QTest::keyClicks(title, QStringLiteral("!"));
    EXPECT_EQ(title->text(), QStringLiteral("Gro!ceries")) << "what is typed next goes on there";

    auto* filter = shell->findChild<QLineEdit*>(QStringLiteral("notesFilter"));
    ASSERT_NE(filter, nullptr);
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_K, kCtrl);
    ASSERT_NE(shell->paletteOverlay(), nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] {
        return shell->paletteOverlay() && shell->paletteOverlay()->isAncestorOf(QApplication::focusWidget());
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, kCtrl);
    EXPECT_EQ(QApplication::focusWidget(), filter) << "Ctrl+K closing it gives it back too";
}

// A page that opens takes the keyboard on its first control once it shows one, unless the
// keyboard stays on a control of the frame; coming back to a page, the keyboard goes back to the
// control that opened the page left.
TEST_F(DeskShellTest, APageOpensOnItsFirstControlAndTheWayBackOnItsOpener) {
    startSignedIn(notes({note("a", "Alpha plan")}));
    scope->activateWindow();
    QApplication::setActiveWindow(scope.get());
    const auto board = [] {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        for (const char* name : {"first", "cardB", "cardC"}) {
            auto* button = new QPushButton(QString::fromLatin1(name));
            button->setObjectName(QString::fromLatin1(name));
            column->addWidget(button);
        }
        return page;
    };
    QWidget* meetings = board();
    test::run(desk->go(QStringLiteral("meetings")));
    shell->setPage(meetings);
    settle();
    meetings->findChild<QWidget*>(QStringLiteral("cardC"))->setFocus(Qt::TabFocusReason);

    // A page that loads: its control shows later.
    auto* detail = new QWidget;
    auto* column = new QVBoxLayout(detail);
    auto* spinner = new QLabel(QStringLiteral("Loading"));
    column->addWidget(spinner);
    auto* back = new QPushButton(QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("back"));
    back->hide();
    column->addWidget(back);
    test::run(desk->go(QStringLiteral("tasks")));
    shell->setPage(detail);
    settle();
    EXPECT_NE(QApplication::focusWidget(), back);
    back->show();
    EXPECT_TRUE(test::processEventsUntil([&] { return back->hasFocus(); })) << "the page's first control, once it shows";

    // Back: the page is built anew; the keyboard goes to the card that opened the other page.
    QWidget* again = board();
    test::run(desk->go(QStringLiteral("meetings")));
    shell->setPage(again);
    EXPECT_TRUE(test::processEventsUntil([&] { return again->findChild<QWidget*>(QStringLiteral("cardC"))->hasFocus(); }))
        << "now on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");

    // A page opened on top of the board (a meeting) starts at its first control, every time: the
    // control the keyboard was on when it was left before is for the way back only.
    QWidget* detailPage = board();
    test::run(desk->openMeeting(QStringLiteral("m1")));
    shell->setPage(detailPage);
    ASSERT_TRUE(test::processEventsUntil([&] { return detailPage->findChild<QWidget*>(QStringLiteral("first"))->hasFocus(); }));
    detailPage->findChild<QWidget*>(QStringLiteral("cardB"))->setFocus(Qt::TabFocusReason);
    QWidget* boardAgain = board();
    test::run(desk->go(QStringLiteral("meetings")));
    shell->setPage(boardAgain);
    EXPECT_TRUE(test::processEventsUntil([&] { return boardAgain->findChild<QWidget*>(QStringLiteral("cardC"))->hasFocus(); }))
        << "back on the card that opened the meeting";
    QWidget* detailAgain = board();
    test::run(desk->openMeeting(QStringLiteral("m1")));
    shell->setPage(detailAgain);
    EXPECT_TRUE(test::processEventsUntil([&] { return detailAgain->findChild<QWidget*>(QStringLiteral("first"))->hasFocus(); }))
        << "now on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    EXPECT_FALSE(detailAgain->findChild<QWidget*>(QStringLiteral("cardB"))->hasFocus());

    // From the sidebar the keyboard stays in the sidebar.
    auto* filter = shell->findChild<QLineEdit*>(QStringLiteral("notesFilter"));
    filter->setFocus(Qt::TabFocusReason);
    test::run(desk->go(QStringLiteral("tasks")));
    shell->setPage(board());
    settle();
    EXPECT_TRUE(filter->hasFocus());
}

// A desk brought to the front with the keyboard on no control gets its keys in the window itself:
// Ctrl+K and Esc work there as well; another window's keys stay its own.
TEST_F(DeskShellTest, CtrlKAndEscWorkWhileNoControlOfTheDeskHasTheKeyboard) {
    startSignedIn(notes({note("a", "Alpha plan")}));
    DeskShell::setPaletteFactory(&buildDeskCommandPalette);
    QWidget* window = shell->window();
    ASSERT_NE(window, shell) << "the shell sits inside a window, as in the app";
    QWidget other;
    press(&other, Qt::Key_K, kCtrl);
    EXPECT_EQ(shell->paletteOverlay(), nullptr) << "another window's Ctrl+K is its own";
    press(window, Qt::Key_K, kCtrl);
    ASSERT_NE(shell->paletteOverlay(), nullptr) << "Ctrl+K to the window opens the palette";
    press(&other, Qt::Key_Escape, {});
    EXPECT_NE(shell->paletteOverlay(), nullptr) << "another window's Esc is its own";
    press(window, Qt::Key_Escape, {});
    EXPECT_EQ(shell->paletteOverlay(), nullptr) << "Esc to the window closes the palette";
}

// In a note's body field, Ctrl+K over selected text is the editor's link key; with nothing
// selected it opens the palette as anywhere else.
TEST_F(DeskShellTest, CtrlKOverSelectedTextOfABodyFieldIsLeftToTheField) {
    startSignedIn(notes({note("a", "Alpha plan")}));
    DeskShell::setPaletteFactory(&buildDeskCommandPalette);
    auto* field = new QTextEdit;
    field->setProperty(note_editor::RichBlockField::kLinkKeyProperty, true);
    int linkKeys = 0;
    struct LinkKeys : QObject {
        int* count;
        explicit LinkKeys(int* c) : count(c) {}
        // Takes Ctrl+K over a selection, as the editor's link key does.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_K) return false;
            if (!static_cast<QTextEdit*>(watched)->textCursor().hasSelection()) return false;
            ++*count;
            return true;
        }
    } counter(&linkKeys);
    shell->setPage(field);
    settle();
    field->setPlainText(QStringLiteral("docs"));
    field->setFocus();
    field->installEventFilter(&counter);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_K, kCtrl);
    EXPECT_EQ(shell->paletteOverlay(), nullptr) << "the link key is not the palette's";
    EXPECT_EQ(linkKeys, 1) << "the field got its link key";
    QTextCursor cursor = field->textCursor();
    cursor.clearSelection();
    field->setTextCursor(cursor);
    QTest::keyClick(field, Qt::Key_K, kCtrl);
    EXPECT_NE(shell->paletteOverlay(), nullptr) << "without a selection Ctrl+K opens the palette";
    field->removeEventFilter(&counter);
}

TEST_F(DeskShellTest, SidebarActionsGoThroughTheController) {
    startSignedIn(notes({note("a", "Alpha")}));
    find<NavItem>("nav:tasks")->click();
    EXPECT_TRUE(test::processEventsUntil([&] { return uri() == u"/tasks"; })) << uri().toStdString();
    static_cast<QPushButton*>(shell->shellView()->titleBar()->brand())->click();
    EXPECT_TRUE(test::processEventsUntil([&] { return uri() == u"/"; })) << uri().toStdString();
}

TEST_F(DeskShellTest, FeedbackLinkOpensTheForum) {
    os::FakeUrlOpener opener;
    shell->setFeedbackForum(FeedbackForum(
        [] {
            auto store = std::make_unique<os::FakeUserDefaults>();
            store->set(FeedbackForum::kAddressKey, QStringLiteral("https://forum.example.org/feedback"));
            return std::unique_ptr<os::UserDefaults>(std::move(store));
        },
        opener));
    shell->shellView()->titleBar()->feedbackButton()->click();
    EXPECT_EQ(opener.opened(), QList<QUrl>{QUrl(QStringLiteral("https://forum.example.org/feedback"))});
}

}  // namespace
}  // namespace tamvo
