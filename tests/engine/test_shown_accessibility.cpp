#include "engine/shown_accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace uiengine {
namespace test_shown_accessibility {

// The names a screen reader would find below `widget`, depth first.
QStringList names(QObject* object) {
    QStringList found;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(object);
    if (!node) return found;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
        if (const QString name = at->text(QAccessible::Name); !name.isEmpty()) found << name;
        for (int i = 0; i < at->childCount(); ++i) {
            QAccessibleInterface* child = at->child(i);
            ASSERT_NE(child, nullptr) << i;
            EXPECT_EQ(at->indexOfChild(child), i);
            walk(child);
        }
    };
    walk(node);
    return found;
}

class ShownAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override { exposeOnlyShownWidgets(); }
};

// A sign-in page as the user sees it: its own button, a bar whose "Sign out" it hides, a banner
// hidden with its buttons, and a stack whose other page holds recording controls.
TEST_F(ShownAccessibilityTest, HiddenControlsAndWhatTheyHoldAreLeftOut) {
    QWidget page;
    page.setWindowTitle(QStringLiteral("Desk"));
    auto* layout = new QVBoxLayout(&page);
    auto* bar = new QFrame(&page);
    auto* barLayout = new QVBoxLayout(bar);
    auto* signOut = new QPushButton(QStringLiteral("Sign out"), bar);
    barLayout->addWidget(new QLabel(QStringLiteral("Tamvo"), bar));
    barLayout->addWidget(signOut);
    signOut->hide();
    layout->addWidget(bar);
    auto* banner = new QWidget(&page);
    auto* bannerLayout = new QVBoxLayout(banner);
    bannerLayout->addWidget(new QPushButton(QStringLiteral("Download"), banner));
    bannerLayout->addWidget(new QPushButton(QStringLiteral("Later"), banner));
    banner->hide();
    layout->addWidget(banner);
    auto* stack = new QStackedWidget(&page);
    stack->addWidget(new QPushButton(QStringLiteral("Sign in with Browser")));
    stack->addWidget(new QPushButton(QStringLiteral("Done speaking")));
    layout->addWidget(stack);
    page.show();

    EXPECT_EQ(names(&page), (QStringList{QStringLiteral("Desk"), QStringLiteral("Tamvo"), QStringLiteral("Sign in with Browser")}));

    // Shown again, they come back where they stand.
    signOut->show();
    banner->show();
    stack->setCurrentIndex(1);
    EXPECT_EQ(names(&page), (QStringList{QStringLiteral("Desk"), QStringLiteral("Sign out"), QStringLiteral("Tamvo"),
                                         QStringLiteral("Download"), QStringLiteral("Later"), QStringLiteral("Done speaking")}));
}

TEST_F(ShownAccessibilityTest, WindowsNotShownAreNotTheApplicationsChildren) {
    QWidget desk;
    desk.setWindowTitle(QStringLiteral("Desk window"));
    desk.show();
    QWidget panel;
    panel.setWindowTitle(QStringLiteral("Recording panel"));
    panel.winId();  // created, as the panels are, but not shown
    const QStringList shown = names(qApp);
    EXPECT_TRUE(shown.contains(QStringLiteral("Desk window")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Recording panel")));
    panel.show();
    EXPECT_TRUE(names(qApp).contains(QStringLiteral("Recording panel")));
    desk.hide();
    EXPECT_FALSE(names(qApp).contains(QStringLiteral("Desk window")));
}

}  // namespace test_shown_accessibility
}  // namespace uiengine
