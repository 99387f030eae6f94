#include "os/linux/tray_status_item.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo::os {
namespace test_tray_status_item {

MenuItem row(const QString& title, const QString& action) {
    MenuItem item;
    item.title = title;
    item.action = action;
    return item;
}

QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

enum class Choice { mouse, keyboard };

// Chooses a row the way a person does, so QMenu runs its own event handling around the action.
void choose(QMenu* menu, QAction* action, Choice how) {
    menu->popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    if (how == Choice::mouse) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    } else {
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
    }
}

class TrayMenuRebuild : public ::testing::TestWithParam<Choice> {};

// Choosing a row changes the app's state, and the new state brings a new menu from inside the
// row's own handler. The menu being chosen from must outlive its event.
TEST_P(TrayMenuRebuild, AHandlerThatReplacesTheMenuLeavesTheChosenMenuAliveUntilItsEventEnds) {
    TrayStatusItem item;
    item.install(QStringLiteral("Tamvo"));
    item.setMenu({row(QStringLiteral("Dictate"), QStringLiteral("dictateMenu"))});

    QStringList chosen;
    QObject::connect(&item, &StatusItem::triggered, &item, [&](const MenuItem& picked) {
        chosen << picked.action;
        if (picked.action == QLatin1String("dictateMenu"))
            item.setMenu({row(QStringLiteral("Finish"), QStringLiteral("finishDictateMenu")),
                          row(QStringLiteral("Cancel"), QStringLiteral("cancelCaptureMenu"))});
        else
            item.setMenu({row(QStringLiteral("Dictate"), QStringLiteral("dictateMenu"))});
    });

    // QMenu writes to itself after the action's signal returns, inside Qt's own (uninstrumented)
    // code, so the menu's lifetime is checked directly: never destroyed while being chosen from.
    bool choosing = false;
    bool destroyedWhileChoosing = false;
    const auto watch = [&](QMenu* menu) {
        QObject::connect(menu, &QObject::destroyed, [&] { destroyedWhileChoosing |= choosing; });
    };

    QPointer<QMenu> first = item.menu();
    ASSERT_TRUE(first);
    watch(first);
    choosing = true;
    choose(first, actionTitled(first, QStringLiteral("Dictate")), GetParam());
    choosing = false;
    EXPECT_FALSE(destroyedWhileChoosing);

    EXPECT_EQ(chosen, QStringList{QStringLiteral("dictateMenu")});
    ASSERT_NE(item.menu(), first.data());
    EXPECT_TRUE(actionTitled(item.menu(), QStringLiteral("Finish")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the replaced menu is deleted once its event is over";

    // The new menu works the same way: its own handler replaces it again.
    QPointer<QMenu> second = item.menu();
    watch(second);
    choosing = true;
    choose(second, actionTitled(second, QStringLiteral("Cancel")), GetParam());
    choosing = false;
    EXPECT_FALSE(destroyedWhileChoosing);
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("dictateMenu"), QStringLiteral("cancelCaptureMenu")}));
    EXPECT_TRUE(actionTitled(item.menu(), QStringLiteral("Dictate")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

INSTANTIATE_TEST_SUITE_P(Choices, TrayMenuRebuild, ::testing::Values(Choice::mouse, Choice::keyboard));

TEST(TrayStatusItemTest, TheSameRowsKeepTheMenuAndNewRowsWaitWhileItShows) {
    TrayStatusItem item;
    item.install(QStringLiteral("Tamvo"));
    const Menu ready{row(QStringLiteral("Open Desk…"), QStringLiteral("openDeskMenu"))};
    item.setMenu(ready);
    QPointer<QMenu> shown = item.menu();

    // Coming to the front refreshes the tray with the rows it already has.
    item.setMenu(ready);
    EXPECT_EQ(item.menu(), shown.data());

    // Rows that change while the user looks at the menu must not close it under the pointer.
    shown->popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    item.setMenu({row(QStringLiteral("Quit"), QStringLiteral("quitMenu"))});
    QCoreApplication::processEvents();
    EXPECT_EQ(item.menu(), shown.data());
    EXPECT_TRUE(shown->isVisible());

    shown->hide();
    QCoreApplication::processEvents();
    ASSERT_NE(item.menu(), shown.data());
    EXPECT_TRUE(actionTitled(item.menu(), QStringLiteral("Quit")));
    EXPECT_FALSE(actionTitled(item.menu(), QStringLiteral("Open Desk…")));
}

TEST(TrayStatusItemTest, ALeftClickOnTheIconOpensTheMenu) {
    TrayStatusItem item;
    item.install(QStringLiteral("Tamvo Assistant"));
    item.setMenu({row(QStringLiteral("Open Desk…"), QStringLiteral("openDeskMenu")), row(QStringLiteral("Quit"), QStringLiteral("quitMenu"))});
    ASSERT_NE(item.icon(), nullptr);
    ASSERT_FALSE(item.menu()->isVisible());
    emit item.icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(item.menu()->isVisible()) << "the first click opens it";
    EXPECT_TRUE(actionTitled(item.menu(), QStringLiteral("Open Desk…")));
    item.menu()->hide();
    // A right click is the desktop's own: it shows the context menu itself.
    emit item.icon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(item.menu()->isVisible());
}

TEST(TrayStatusItemTest, MenusReplacedWithoutAnEventLoopTurnAreFreedWithTheItem) {
    QPointer<QMenu> replaced;
    {
        TrayStatusItem item;
        item.install(QStringLiteral("Tamvo"));
        item.setMenu({row(QStringLiteral("Open Desk…"), QStringLiteral("openDeskMenu"))});
        replaced = item.menu();
        item.setMenu({row(QStringLiteral("Quit"), QStringLiteral("quitMenu"))});
        ASSERT_TRUE(replaced) << "still waiting for its deferred deletion";
    }
    EXPECT_TRUE(replaced.isNull());
}

}  // namespace
}  // namespace tamvo::os
