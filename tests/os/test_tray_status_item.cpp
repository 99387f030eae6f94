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

    QPointer<QMenu> menu = item.menu();
    ASSERT_TRUE(menu);
    watch(menu);
    choosing = true;
    choose(menu, actionTitled(menu, QStringLiteral("Dictate")), GetParam());
    choosing = false;
    EXPECT_FALSE(destroyedWhileChoosing);

    EXPECT_EQ(chosen, QStringList{QStringLiteral("dictateMenu")});
    // The new rows take the place of the old once the chosen row's event is over.
    QCoreApplication::processEvents();
    ASSERT_EQ(item.menu(), menu.data()) << "the icon keeps its menu";
    EXPECT_TRUE(actionTitled(menu, QStringLiteral("Finish")));
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("Dictate")));

    // The rebuilt rows work the same way: their own handler changes them again.
    choosing = true;
    choose(menu, actionTitled(menu, QStringLiteral("Cancel")), GetParam());
    choosing = false;
    EXPECT_FALSE(destroyedWhileChoosing);
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("dictateMenu"), QStringLiteral("cancelCaptureMenu")}));
    QCoreApplication::processEvents();
    EXPECT_EQ(item.menu(), menu.data());
    EXPECT_TRUE(actionTitled(menu, QStringLiteral("Dictate")));
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("Finish")));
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

    EXPECT_TRUE(actionTitled(shown, QStringLiteral("Open Desk…"))) << "the rows stay while it shows";

    shown->hide();
    QCoreApplication::processEvents();
    ASSERT_EQ(item.menu(), shown.data());
    EXPECT_TRUE(actionTitled(item.menu(), QStringLiteral("Quit")));
    EXPECT_FALSE(actionTitled(item.menu(), QStringLiteral("Open Desk…")));
}

// A status area that draws the menu itself (StatusNotifierItem) reads the menu the icon was
// given and follows that menu's changes; a menu object swapped in later stays unknown to it, and
// its first right-click would show the rows it read at launch (none). So the icon keeps the one
// menu it was given, and every change of rows happens in it.
TEST(TrayStatusItemTest, TheIconKeepsTheMenuItWasGivenAndItsRowsFollow) {
    TrayStatusItem item;
    item.install(QStringLiteral("Tamvo"));
    ASSERT_NE(item.icon(), nullptr);
    const QPointer<QMenu> given = item.icon()->contextMenu();
    ASSERT_TRUE(given);
    MenuItem presets = row(QStringLiteral("Active preset"), QString());
    presets.submenu = {row(QStringLiteral("Email"), QStringLiteral("presetMenu"))};
    const Menu states[] = {
        {row(QStringLiteral("Open Desk…"), QStringLiteral("openDeskMenu")), row(QStringLiteral("Quit"), QStringLiteral("quitMenu"))},
        {row(QStringLiteral("Open Desk…"), QStringLiteral("openDeskMenu")), presets},
        {row(QStringLiteral("Finish"), QStringLiteral("finishDictateMenu"))},
    };
    for (const Menu& rows : states) {
        item.setMenu(rows);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(item.icon()->contextMenu(), given.data());
        EXPECT_EQ(item.menu(), given.data());
        ASSERT_EQ(given->actions().size(), qsizetype(rows.size()));
        for (qsizetype i = 0; i < given->actions().size(); ++i)
            EXPECT_EQ(given->actions().at(i)->text(), rows[size_t(i)].title);
        // A replaced submenu goes with its rows.
        EXPECT_EQ(given->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), &rows == &states[1] ? 1 : 0);
    }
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

TEST(TrayStatusItemTest, SubmenusReplacedWithoutAnEventLoopTurnAreFreedWithTheItem) {
    QPointer<QMenu> replaced;
    {
        TrayStatusItem item;
        item.install(QStringLiteral("Tamvo"));
        MenuItem presets = row(QStringLiteral("Active preset"), QString());
        presets.submenu = {row(QStringLiteral("Email"), QStringLiteral("presetMenu"))};
        item.setMenu({presets});
        replaced = item.menu()->findChild<QMenu*>();
        ASSERT_TRUE(replaced);
        item.setMenu({row(QStringLiteral("Quit"), QStringLiteral("quitMenu"))});
        ASSERT_TRUE(replaced) << "still waiting for its deferred deletion";
    }
    EXPECT_TRUE(replaced.isNull());
}

}  // namespace
}  // namespace tamvo::os
