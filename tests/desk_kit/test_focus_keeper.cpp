#include "widgets/desk/focus_keeper.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_focus_keeper {

// A page that builds its content anew at every redraw, as the boards do: a row per task (a status
// button and an Edit button), in one of two columns.
struct Board {
    QWidget window;
    QVBoxLayout* column = new QVBoxLayout(&window);
    QPointer<QWidget> content;

    Board() {
        window.resize(300, 300);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Rows of (task id, status) in a column named `columnName`.
    void redraw(const QString& columnName, const QList<std::pair<QString, QString>>& tasks) {
        delete content;
        content = new QWidget;
        content->setObjectName(columnName);
        auto* rows = new QVBoxLayout(content);
        for (const auto& [id, status] : tasks) {
            auto* row = new QWidget;
            row->setProperty("focusKey", QStringLiteral("task:") + id);
            auto* line = new QVBoxLayout(row);
            auto* check = new QPushButton(status);
            check->setObjectName(QStringLiteral("check"));
            auto* edit = new QPushButton(QStringLiteral("Edit"));
            edit->setObjectName(QStringLiteral("edit"));
            line->addWidget(check);
            line->addWidget(edit);
            rows->addWidget(row);
        }
        column->addWidget(content);
        content->show();
    }

    QPushButton* control(const QString& taskId, const QString& name) const {
        for (QPushButton* b : content->findChildren<QPushButton*>(name))
            if (b->parentWidget()->property("focusKey") == QStringLiteral("task:") + taskId) return b;
        return nullptr;
    }
};

}  // namespace test_focus_keeper
using namespace test_focus_keeper;

TEST(FocusKeeper, TheKeyboardStaysOnItsControlAcrossARedraw) {
    Board board;
    board.redraw(QStringLiteral("todo"), {{"a", "To do"}, {"b", "To do"}});
    board.control("b", "check")->setFocus(Qt::OtherFocusReason);
    {
        // The task's status steps on: it is drawn in the other column, its button named anew.
        FocusKeeper keep(&board.window);
        EXPECT_TRUE(keep.held());
        board.redraw(QStringLiteral("doing"), {{"a", "To do"}, {"b", "In progress"}});
        EXPECT_TRUE(keep.restore());
    }
    EXPECT_EQ(QApplication::focusWidget(), board.control("b", "check")) << "the same task's status, wherever it is now";

    board.control("a", "edit")->setFocus(Qt::OtherFocusReason);
    {
        FocusKeeper keep(&board.window);
        board.redraw(QStringLiteral("todo"), {{"a", "To do"}, {"b", "In progress"}});
        keep.restore();
    }
    EXPECT_EQ(QApplication::focusWidget(), board.control("a", "edit"));

    // Its task gone, the keyboard goes to what the page offers in its place.
    QPushButton* fallback = nullptr;
    {
        FocusKeeper keep(&board.window);
        board.redraw(QStringLiteral("todo"), {{"b", "In progress"}});
        fallback = board.control("b", "check");
        EXPECT_TRUE(keep.restore(fallback));
    }
    EXPECT_EQ(QApplication::focusWidget(), fallback);

    // A keeper made while the keyboard was elsewhere gives nothing back.
    auto* outside = new QLineEdit;
    board.column->addWidget(outside);
    outside->show();
    outside->setFocus(Qt::OtherFocusReason);
    FocusKeeper away(board.content);
    EXPECT_FALSE(away.held());
    EXPECT_FALSE(away.restore());
    EXPECT_EQ(QApplication::focusWidget(), outside);
}

TEST(FocusKeeper, APageOpensOnItsFirstMeaningfulControl) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* area = new QScrollArea;
    area->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(area);
    auto* off = new QPushButton(QStringLiteral("Off"));
    off->setEnabled(false);
    column->addWidget(off);
    auto* back = new QPushButton(QStringLiteral("Back"));
    column->addWidget(back);
    auto* field = new QLineEdit;
    column->addWidget(field);
    page.show();
    EXPECT_EQ(FocusKeeper::firstControl(&page), back) << "no scroll area, nothing disabled";
    field->setProperty("initialFocus", true);
    EXPECT_EQ(FocusKeeper::firstControl(&page), field) << "the page's own choice first";
    field->hide();
    EXPECT_EQ(FocusKeeper::firstControl(&page), back);
    QWidget empty;
    EXPECT_EQ(FocusKeeper::firstControl(&empty), nullptr);
}

}  // namespace tamvo
