#include "widgets/desk/focus_hold.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_focus_hold {

constexpr int kBound = 5000;

// A window with a title bar's button first (where the toolkit sends the keyboard when its control
// goes), then a page that builds its content anew as the panes and boards do: the old content
// leaves at once and goes later, the new one is added to the layout and shows on the next turn
// of the loop.
struct HoldWindow {
    QWidget window;
    QPushButton* top = new QPushButton(QStringLiteral("Tamvo"));
    QWidget* page = new QWidget;
    QVBoxLayout* column = nullptr;
    QPointer<QWidget> content;
    FocusHold* hold = nullptr;

    HoldWindow() {
        top->setObjectName(QStringLiteral("top"));
        auto* outer = new QVBoxLayout(&window);
        outer->addWidget(top);
        outer->addWidget(page);
        column = new QVBoxLayout(page);
        hold = new FocusHold(page);
        rebuild({"English", "Arabic"});
        window.resize(300, 300);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    // One button per choice in a row named `row`, and a field.
    void rebuild(const QStringList& choices, bool enabled = true) {
        if (content) {
            content->hide();
            content->setParent(nullptr);
            content->deleteLater();
        }
        content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        auto* row = new QWidget;
        row->setProperty("focusKey", QStringLiteral("languages"));
        auto* line = new QVBoxLayout(row);
        for (const QString& choice : choices) {
            auto* button = new QPushButton(choice);
            button->setEnabled(enabled);
            line->addWidget(button);
        }
        rows->addWidget(row);
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("field"));
        rows->addWidget(field);
        column->addWidget(content);
    }

    QPushButton* choice(const QString& name) const {
        for (QPushButton* b : content->findChildren<QPushButton*>())
            if (b->text() == name) return b;
        return nullptr;
    }
    static QWidget* focus() { return QApplication::focusWidget(); }
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    static bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, kBound); }
};

}  // namespace test_focus_hold
using namespace test_focus_hold;

TEST(FocusHold, TheKeyboardStaysOnTheChoiceTheUserMadeAcrossARebuild) {
    HoldWindow w;
    w.choice("Arabic")->setFocus(Qt::TabFocusReason);
    // The choice is saved: the pane is built anew, its controls disabled while it saves, then again.
    w.rebuild({"English", "Arabic"}, false);
    EXPECT_NE(HoldWindow::focus(), w.top) << "never at the top of the window meanwhile";
    HoldWindow::settle();
    EXPECT_NE(HoldWindow::focus(), w.top);
    EXPECT_TRUE(w.hold->waiting());
    w.rebuild({"English", "Arabic"});
    ASSERT_TRUE(HoldWindow::until([&] { return HoldWindow::focus() == w.choice("Arabic"); }))
        << "on " << (HoldWindow::focus() ? HoldWindow::focus()->objectName().toStdString() : "nothing");
    EXPECT_FALSE(w.hold->waiting());
    // The next key acts there.
    QTest::keyClick(HoldWindow::focus(), Qt::Key_Tab);
    EXPECT_EQ(HoldWindow::focus()->objectName(), QStringLiteral("field"));
}

TEST(FocusHold, AControlDisabledWhileItSavesGetsTheKeyboardBack) {
    HoldWindow w;
    QPushButton* english = w.choice("English");
    english->setFocus(Qt::TabFocusReason);
    english->setEnabled(false);
    HoldWindow::settle();
    EXPECT_NE(HoldWindow::focus(), w.top);
    EXPECT_TRUE(w.page->isAncestorOf(HoldWindow::focus()) || HoldWindow::focus() == w.page) << "waiting on the page";
    english->setEnabled(true);
    ASSERT_TRUE(HoldWindow::until([&] { return HoldWindow::focus() == english; }));
}

TEST(FocusHold, AReloadThatHidesThePageWhileItLoadsGivesTheKeyboardBack) {
    HoldWindow w;
    auto* field = w.content->findChild<QLineEdit*>(QStringLiteral("field"));
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, QStringLiteral("abc"));
    w.content->hide();
    HoldWindow::settle();
    EXPECT_NE(HoldWindow::focus(), w.top);
    w.content->show();
    ASSERT_TRUE(HoldWindow::until([&] { return HoldWindow::focus() == field; }));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
}

TEST(FocusHold, ThePagesOwnChoiceAndTheUsersKeysStand) {
    HoldWindow w;
    w.choice("Arabic")->setFocus(Qt::TabFocusReason);
    // The page puts the keyboard where it wants as it rebuilds (a neighbour of a deleted row).
    w.rebuild({"English"});
    auto* field = w.content->findChild<QLineEdit*>(QStringLiteral("field"));
    HoldWindow::settle();
    field->setFocus(Qt::OtherFocusReason);
    HoldWindow::settle();
    EXPECT_EQ(HoldWindow::focus(), field);
    EXPECT_FALSE(w.hold->waiting());

    // The control went for good, and none of the others stands for it: the keyboard waits on the
    // page; a key of the user ends the wait.
    w.choice("English")->setFocus(Qt::TabFocusReason);
    w.rebuild({"French", "German"});
    HoldWindow::settle();
    EXPECT_TRUE(w.hold->waiting());
    EXPECT_TRUE(HoldWindow::focus() == w.page || w.page->isAncestorOf(HoldWindow::focus()));
    QTest::keyClick(HoldWindow::focus(), Qt::Key_Tab);
    EXPECT_FALSE(w.hold->waiting());
    auto* after = qobject_cast<QPushButton*>(HoldWindow::focus());
    ASSERT_TRUE(after) << "Tab went on into the page's choices";
    const QString tabbedTo = after->text();
    w.rebuild({"French", "German", "English"});
    ASSERT_TRUE(HoldWindow::until([&] { return w.choice(tabbedTo) && w.choice(tabbedTo)->isVisible(); }));
    HoldWindow::settle();
    EXPECT_EQ(HoldWindow::focus(), w.choice(tabbedTo)) << "the control showing again after the user acted takes nothing from them";
}

// A control whose name follows its state ("Focus Mode", "Exit Focus") is the only one of its kind:
// the keyboard goes to it under its new name.
TEST(FocusHold, TheOnlyControlOfItsKindStandsForOneRenamed) {
    HoldWindow w;
    w.rebuild({"Focus Mode"});
    ASSERT_TRUE(HoldWindow::until([&] { return w.choice("Focus Mode") && w.choice("Focus Mode")->isVisible(); }));
    w.choice("Focus Mode")->setFocus(Qt::TabFocusReason);
    w.rebuild({"Exit Focus"});
    ASSERT_TRUE(HoldWindow::until([&] { return HoldWindow::focus() == w.choice("Exit Focus"); }));
}

TEST(FocusHold, AfterADialogTheKeyboardComesBackToTheControlRebuiltMeanwhile) {
    HoldWindow w;
    w.choice("Arabic")->setFocus(Qt::TabFocusReason);
    auto* dialog = new QDialog(&w.window);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    dialog->show();
    dialog->activateWindow();
    QApplication::setActiveWindow(dialog);
    ok->setFocus();
    ASSERT_TRUE(HoldWindow::until([&] { return HoldWindow::focus() == ok; }));
    // The row is built anew while the dialog has the keyboard.
    w.rebuild({"English", "Arabic"});
    HoldWindow::settle();
    dialog->hide();
    dialog->deleteLater();
    w.window.activateWindow();
    QApplication::setActiveWindow(&w.window);
    ASSERT_TRUE(HoldWindow::until([&] { return HoldWindow::focus() == w.choice("Arabic"); }))
        << "on " << (HoldWindow::focus() ? HoldWindow::focus()->objectName().toStdString() : "nothing");
}

}  // namespace tamvo

namespace tamvo {

// Several controls alike (every block of a note reads "Block text") stand for none of them: the
// keyboard is not put on another one; and a part of the page that puts the keyboard back itself
// is left to do so.
TEST(FocusHold, NoneOfSeveralAlikeIsTakenForAnotherAndAnOwnerKeepsItsKeyboard) {
    HoldWindow w;
    w.rebuild({"Block text", "Block text"});
    ASSERT_TRUE(HoldWindow::until([&] { return w.choice("Block text") && w.choice("Block text")->isVisible(); }));
    w.content->findChildren<QPushButton*>().last()->setFocus(Qt::TabFocusReason);
    w.rebuild({"Block text", "Block text"});
    ASSERT_TRUE(HoldWindow::until([&] { return w.choice("Block text") && w.choice("Block text")->isVisible(); }));
    HoldWindow::settle();
    EXPECT_TRUE(HoldWindow::focus() == w.page || w.page->isAncestorOf(HoldWindow::focus()));
    EXPECT_FALSE(qobject_cast<QPushButton*>(HoldWindow::focus())) << "no block taken for the one that went";

    // The part keeps its own keyboard: nothing waits, nothing is moved for it.
    w.rebuild({"English", "Arabic"});
    ASSERT_TRUE(HoldWindow::until([&] { return w.choice("Arabic") && w.choice("Arabic")->isVisible(); }));
    w.content->setProperty(FocusHold::kOwnFocusProperty, true);
    w.choice("Arabic")->setFocus(Qt::TabFocusReason);
    w.rebuild({"English", "Arabic"});
    HoldWindow::settle();
    EXPECT_FALSE(w.hold->waiting());
    EXPECT_NE(HoldWindow::focus(), w.choice("Arabic")) << "left to the part, which puts it back itself";
}

}  // namespace tamvo
