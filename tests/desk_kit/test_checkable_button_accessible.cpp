#include "widgets/desk/checkable_button_accessible.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/desk_switch.h"

#include <QAccessible>
#include <QCheckBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_checkable_button_accessible {

// A button class of ours (the toolkit answers for its own classes first) that toggles.
struct Toggle {
    DeskSwitch button{false};
    int clicks = 0;
    int toggles = 0;

    Toggle() {
        button.setText(QStringLiteral("&Dictate enabled"));
        QObject::connect(&button, &QAbstractButton::clicked, [this] { ++clicks; });
        QObject::connect(&button, &QAbstractButton::toggled, [this] { ++toggles; });
    }
};

}  // namespace test_checkable_button_accessible
using namespace test_checkable_button_accessible;

TEST(CheckableButtonAccessible, TheToggleActionDoesWhatAClickDoes) {
    CheckableButtonAccessible::install();
    Toggle t;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&t.button);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    const QStringList actions = face->actionInterface()->actionNames();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first(), QAccessibleActionInterface::toggleAction()) << "the first action toggles";
    EXPECT_FALSE(face->state().checked);
    EXPECT_TRUE(face->state().checkable);

    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(t.clicks, 1) << "what is connected to clicked runs";
    EXPECT_EQ(t.toggles, 1);
    EXPECT_TRUE(t.button.isChecked());
    EXPECT_TRUE(face->state().checked);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(t.clicks, 2);
    EXPECT_FALSE(t.button.isChecked());

    t.button.setEnabled(false);
    EXPECT_FALSE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(t.clicks, 2) << "a disabled toggle does nothing";
}

TEST(CheckableButtonAccessible, NamesAndRoles) {
    CheckableButtonAccessible::install();
    Toggle t;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&t.button);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Dictate enabled")) << "from its text, without the mnemonic";
    t.button.setAccessibleName(QStringLiteral("Dictation"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Dictation"));

    DeskChoice iconOnly{QString(), false};
    iconOnly.setCheckable(true);
    iconOnly.setToolTip(QStringLiteral("Pin"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&iconOnly)->text(QAccessible::Name), QStringLiteral("Pin"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&iconOnly)->role(), QAccessible::Button);

    QCheckBox box(QStringLiteral("Strip silence"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&box)->role(), QAccessible::CheckBox);

    QPushButton plain(QStringLiteral("Save"));
    QAccessibleInterface* plainFace = QAccessible::queryAccessibleInterface(&plain);
    ASSERT_NE(plainFace, nullptr);
    EXPECT_EQ(dynamic_cast<CheckableButtonAccessible*>(plainFace), nullptr) << "a plain button keeps the toolkit's face";
}

// The toolkit's own push and tool buttons that toggle, with what they run connected to clicked
// (as a formatting bar's buttons are, whose state the selection also sets): the toggle action of
// a screen reader runs it, as a click does.
template <typename Button>
void expectToggleClicks(const char* what, bool polishedAfterCheckable) {
    SCOPED_TRACE(what);
    CheckableButtonAccessible::install();
    Button button;
    button.setText(QStringLiteral("Bold"));
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    if (polishedAfterCheckable) {
        button.setCheckable(true);
        button.ensurePolished();
    } else {
        // Made checkable after it was polished: its owner adopts it.
        button.ensurePolished();
        button.setCheckable(true);
        CheckableButtonAccessible::adopt(button);
    }
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks, 1) << "what is connected to clicked runs";
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(face->state().checked);
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(button.isChecked());
    // Asked again, the face is the same one.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&button), face);
}

TEST(CheckableButtonAccessible, TheToolkitsTogglingButtonsClickThroughTheToggleAction) {
    expectToggleClicks<QToolButton>("a tool button", true);
    expectToggleClicks<QPushButton>("a push button", true);
    expectToggleClicks<QToolButton>("a tool button made checkable later", false);
}

TEST(CheckableButtonAccessible, ButtonsThatDoNotToggleKeepTheToolkitsFace) {
    CheckableButtonAccessible::install();
    QToolButton tool;
    tool.setText(QStringLiteral("Copy"));
    tool.ensurePolished();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&tool);
    EXPECT_EQ(dynamic_cast<CheckableButtonAccessible*>(face), nullptr);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->state().checkable);
}
}  // namespace tamvo
