#include "widgets/desk/checkable_button_accessible.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/pill_label.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/roving_focus.h"
#include "widgets/desk/sliding_pill_tabs.h"
#include "widgets/desk/status_pill.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_choice_group {

QAccessibleInterface* face(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// Three language pills after a field, in a shown, active window; the owner decides what is chosen.
struct Languages {
    QWidget window;
    QLineEdit* field = new QLineEdit;
    DeskChoice* arabic = new DeskChoice(QStringLiteral("Arabic"), false);
    DeskChoice* english = new DeskChoice(QStringLiteral("English"), true);
    DeskChoice* detect = new DeskChoice(QStringLiteral("Detect"), false);
    QStringList asked;

    Languages() {
        CheckableButtonAccessible::install();
        auto* row = new QHBoxLayout(&window);
        row->addWidget(field);
        for (DeskChoice* pill : {arabic, english, detect}) {
            row->addWidget(pill);
            QObject::connect(pill, &DeskChoice::clicked, &window, [this, pill] { asked << pill->label(); });
        }
        new ChoiceGroup(&window, {arabic, english, detect});
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace test_choice_group
using namespace test_choice_group;

TEST(ChoiceGroup, ChoicesAreRadioButtonsThatSayWhichIsChosen) {
    Languages l;
    for (DeskChoice* pill : {l.arabic, l.english, l.detect}) {
        ASSERT_NE(face(pill), nullptr);
        EXPECT_EQ(face(pill)->role(), QAccessible::RadioButton) << pill->label().toStdString();
        EXPECT_TRUE(face(pill)->state().checkable);
    }
    EXPECT_TRUE(face(l.english)->state().checked);
    EXPECT_FALSE(face(l.arabic)->state().checked);

    // A click asks; the pill changes only when the owner says so.
    QTest::mouseClick(l.arabic, Qt::LeftButton);
    EXPECT_EQ(l.asked, QStringList{"Arabic"});
    EXPECT_FALSE(l.arabic->selected());
    EXPECT_TRUE(l.english->isChecked());
    l.english->setSelected(false);
    l.arabic->setSelected(true);
    EXPECT_TRUE(face(l.arabic)->state().checked);
    EXPECT_FALSE(face(l.english)->state().checked);
    // A screen reader's press is a click, too.
    face(l.detect)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(l.asked, (QStringList{"Arabic", "Detect"}));

    // A pill alone (Focus Mode) is a toggle: a checkable button.
    DeskChoice alone(QStringLiteral("Focus Mode"), false);
    EXPECT_EQ(face(&alone)->role(), QAccessible::Button);
    alone.setSelected(true);
    EXPECT_TRUE(face(&alone)->state().checkable);
    EXPECT_TRUE(face(&alone)->state().checked);
}

TEST(ChoiceGroup, TheChoicesAreOneTabStopAtTheChosenOne) {
    Languages l;
    l.field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(l.field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), l.english) << "Tab enters at the chosen pill";
    QTest::keyClick(l.english, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), l.detect) << "Right goes to the next";
    EXPECT_TRUE(l.asked.isEmpty()) << "moving chooses nothing";
    QTest::keyClick(l.detect, Qt::Key_Space);
    EXPECT_EQ(l.asked, QStringList{"Detect"}) << "Space chooses";
    QTest::keyClick(l.detect, Qt::Key_Left);
    QTest::keyClick(l.english, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), l.arabic);
    QTest::keyClick(l.arabic, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), l.field) << "one Shift+Tab leaves the pills";

    // Chosen elsewhere (by the pointer, a load), Tab comes back to the new choice.
    l.english->setSelected(false);
    l.detect->setSelected(true);
    QTest::keyClick(l.field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), l.detect);
}

TEST(ChoiceGroup, SlidingTabsAreRadioButtonsToo) {
    SlidingPillTabs tabs({QStringLiteral("Summary"), QStringLiteral("Transcript")}, 0);
    tabs.resize(220, 40);
    QList<QAccessibleInterface*> cells;
    for (QWidget* w : tabs.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^tab\\d$")))) cells << face(w);
    ASSERT_EQ(cells.size(), 2);
    for (QAccessibleInterface* cell : cells) EXPECT_EQ(cell->role(), QAccessible::RadioButton);
    EXPECT_TRUE(cells[0]->state().checked);
    EXPECT_FALSE(cells[1]->state().checked);
    tabs.setSelectedIndex(1);
    EXPECT_FALSE(cells[0]->state().checked);
    EXPECT_TRUE(cells[1]->state().checked);
}

TEST(ChoiceGroup, PillsAndLabelsAreReadAsTheyShow) {
    StatusPill status(QStringLiteral("Todo"));
    ASSERT_NE(face(&status), nullptr);
    EXPECT_EQ(face(&status)->role(), QAccessible::StaticText);
    EXPECT_EQ(face(&status)->text(QAccessible::Name), QStringLiteral("Todo")) << "a pill is read by what it says";
    PrimaryButton next(QStringLiteral("Complete & Next"));
    EXPECT_EQ(face(&next)->text(QAccessible::Name), QStringLiteral("Complete & Next")) << "the & it draws is read too";
    next.setLabel(QStringLiteral("Saving…"));
    EXPECT_EQ(face(&next)->text(QAccessible::Name), QStringLiteral("Saving…"));
}

}  // namespace tamvo
