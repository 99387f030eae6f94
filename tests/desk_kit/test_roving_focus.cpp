#include "widgets/desk/focus_keeper.h"
#include "widgets/desk/roving_focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_roving_focus {

// A field, a list of rows (each a button with a "Remove" button of its own) and a field after it,
// in a shown, active window.
struct Page {
    QWidget window;
    QLineEdit* before = new QLineEdit;
    QWidget* list = new QWidget;
    QLineEdit* after = new QLineEdit;
    RovingFocus* focus = nullptr;
    QList<QWidget*> rows;

    explicit Page(const QStringList& titles) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(list);
        column->addWidget(after);
        new QVBoxLayout(list);
        focus = new RovingFocus(list);
        setRows(titles);
        window.resize(300, 400);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The rows anew, as a board redraws them.
    void setRows(const QStringList& titles, const QString& preferred = {}) {
        for (QWidget* row : rows) delete row;
        rows.clear();
        QWidget* chosen = nullptr;
        for (const QString& title : titles) {
            auto* row = new QWidget(list);
            row->setObjectName(QStringLiteral("row:") + title);
            auto* line = new QVBoxLayout(row);
            auto* open = new QPushButton(title, row);
            open->setObjectName(QStringLiteral("open:") + title);
            auto* remove = new QPushButton(QStringLiteral("Remove"), row);
            remove->setObjectName(QStringLiteral("remove:") + title);
            line->addWidget(open);
            line->addWidget(remove);
            list->layout()->addWidget(row);
            row->show();
            rows.append(row);
            if (title == preferred) chosen = row;
        }
        focus->setItems(rows, chosen);
    }

    static QString focused() {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }
    static void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), modifiers);
    }
};

}  // namespace test_roving_focus
using namespace test_roving_focus;

TEST(RovingFocus, AListIsOneTabStopAtItsCurrentRow) {
    Page page({"alpha", "beta", "gamma"});
    page.before->setObjectName(QStringLiteral("before"));
    page.after->setObjectName(QStringLiteral("after"));
    page.before->setFocus(Qt::TabFocusReason);
    Page::key(Qt::Key_Tab);
    EXPECT_EQ(Page::focused(), QStringLiteral("open:alpha")) << "Tab enters at the first row";
    Page::key(Qt::Key_Tab);
    EXPECT_EQ(Page::focused(), QStringLiteral("remove:alpha")) << "then its own controls";
    Page::key(Qt::Key_Tab);
    EXPECT_EQ(Page::focused(), QStringLiteral("after")) << "and out of the list: the other rows are passed over";
    Page::key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Page::focused(), QStringLiteral("remove:alpha")) << "Shift+Tab comes back to the current row's last control";

    // The list keys move from row to row; the row the keyboard is on becomes the Tab stop.
    Page::key(Qt::Key_Down);
    EXPECT_EQ(Page::focused(), QStringLiteral("open:beta"));
    Page::key(Qt::Key_End);
    EXPECT_EQ(Page::focused(), QStringLiteral("open:gamma"));
    Page::key(Qt::Key_Down);
    EXPECT_EQ(Page::focused(), QStringLiteral("open:gamma")) << "at the end the keyboard stays";
    Page::key(Qt::Key_Home);
    EXPECT_EQ(Page::focused(), QStringLiteral("open:alpha"));
    Page::key(Qt::Key_Up);
    EXPECT_EQ(Page::focused(), QStringLiteral("open:alpha"));
    Page::key(Qt::Key_G);
    EXPECT_EQ(Page::focused(), QStringLiteral("open:gamma")) << "a typed letter: the next row whose name begins with it";
    // A letter nothing begins with moves nothing and goes on to what holds the list.
    struct KeysReaching : QObject {
        QList<int> keys;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) keys.append(static_cast<QKeyEvent*>(event)->key());
            return false;
        }
    } reaching;
    page.window.installEventFilter(&reaching);
    Page::key(Qt::Key_Z);
    EXPECT_EQ(Page::focused(), QStringLiteral("open:gamma"));
    EXPECT_EQ(reaching.keys, QList<int>{Qt::Key_Z}) << "the page holding the list gets the letter";
    Page::key(Qt::Key_G);
    EXPECT_EQ(reaching.keys, QList<int>{Qt::Key_Z}) << "a letter the list acts on stays there";
    page.window.removeEventFilter(&reaching);
    page.after->setFocus(Qt::TabFocusReason);
    Page::key(Qt::Key_Tab, Qt::ShiftModifier);
    Page::key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Page::focused(), QStringLiteral("open:gamma")) << "Tab comes back to the row the keyboard left";
}

TEST(RovingFocus, TheCurrentRowOutlivesARedrawOfTheRows) {
    Page page({"alpha", "beta", "gamma"});
    page.focus->focusItem(page.rows.at(1));
    EXPECT_EQ(Page::focused(), QStringLiteral("open:beta"));
    page.after->setFocus(Qt::TabFocusReason);
    page.setRows({"alpha", "beta", "gamma"});
    EXPECT_EQ(page.focus->currentItem()->objectName(), QStringLiteral("row:beta")) << "known again by its name";
    page.setRows({"delta", "gamma"}, QStringLiteral("gamma"));
    EXPECT_EQ(page.focus->currentItem()->objectName(), QStringLiteral("row:gamma")) << "gone: the preferred row";
    page.setRows({"delta", "epsilon"});
    EXPECT_EQ(page.focus->currentItem()->objectName(), QStringLiteral("row:delta")) << "else the first";
    page.rows.at(1)->setProperty("rovingKey", QStringLiteral("key-e"));
    page.focus->setItems(page.rows);
    page.focus->setCurrentItem(page.rows.at(1));
    page.rows.at(1)->setObjectName(QStringLiteral("renamed"));
    page.focus->setItems(page.rows);
    EXPECT_EQ(page.focus->currentItem(), page.rows.at(1)) << "a row with a key of its own is known by that";
}

TEST(RovingFocus, TabFollowsTheLayoutNotTheOrderWidgetsWereMade) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* top = new QPushButton(QStringLiteral("top"));
    top->setObjectName(QStringLiteral("top"));
    auto* bottom = new QPushButton(QStringLiteral("bottom"));
    bottom->setObjectName(QStringLiteral("bottom"));
    column->addWidget(top);
    column->addWidget(bottom);
    auto* list = new QWidget;
    new QVBoxLayout(list);
    auto* roving = new RovingFocus(list);
    auto* row = new QPushButton(QStringLiteral("row"), list);
    row->setObjectName(QStringLiteral("row"));
    list->layout()->addWidget(row);
    roving->setItems({row});
    // Made last, laid out between the two.
    column->insertWidget(1, list);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(FocusKeeper::readingOrder(&window).indexOf(list), 2);
    top->setFocus(Qt::TabFocusReason);
    QTest::keyClick(top, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), row) << "the rows come where they stand";
    QTest::keyClick(row, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), bottom);
}

TEST(RovingFocus, TabGoesRoundAWidgetThatHoldsIt) {
    Page page({"alpha"});
    auto* overlay = new QWidget(&page.window);
    overlay->setProperty("focusTrap", true);
    auto* column = new QVBoxLayout(overlay);
    auto* field = new QLineEdit(overlay);
    field->setObjectName(QStringLiteral("overlayField"));
    auto* close = new QPushButton(QStringLiteral("Close"), overlay);
    close->setObjectName(QStringLiteral("overlayClose"));
    column->addWidget(field);
    column->addWidget(close);
    overlay->show();
    field->setFocus(Qt::TabFocusReason);
    Page::key(Qt::Key_Tab);
    EXPECT_EQ(Page::focused(), QStringLiteral("overlayClose"));
    Page::key(Qt::Key_Tab);
    EXPECT_EQ(Page::focused(), QStringLiteral("overlayField")) << "round the overlay, never behind it";
}

TEST(RovingFocus, AFieldInARowKeepsItsOwnKeys) {
    Page page({"alpha", "beta"});
    auto* field = new QLineEdit(page.rows.at(0));
    field->setObjectName(QStringLiteral("field"));
    page.rows.at(0)->layout()->addWidget(field);
    field->show();
    field->setText(QStringLiteral("abc"));
    field->setFocus(Qt::OtherFocusReason);
    field->setCursorPosition(1);
    Page::key(Qt::Key_Home);
    EXPECT_EQ(Page::focused(), QStringLiteral("field")) << "Home moves the caret, not the list";
    EXPECT_EQ(field->cursorPosition(), 0);
    Page::key(Qt::Key_B);
    EXPECT_EQ(field->text(), QStringLiteral("babc")) << "a letter is typed";
}

}  // namespace tamvo
