// The task and reminder rows drawn offscreen: a right-to-left line starts at the row's right edge,
// a left-to-right one at its left edge, whatever direction the board around it has.

#include "screens/boards/reminder_row.h"
#include "screens/boards/task_row.h"

#include "../desk_boards/shot_checks.h"

#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_row_direction {

using Json = nlohmann::ordered_json;

struct Edges {
    int left;
    int right;
    int labelLeft;
    int labelRight;
};

// Where the ink of `label` starts and ends inside its own box, in the window's coordinates.
Edges inkOf(QWidget& window, QLabel& label) {
    window.resize(560, window.sizeHint().height());
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    QCoreApplication::processEvents();
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    const QRect box(label.mapTo(&window, QPoint()), label.size());
    return {test::inkLeftEdge(shot, box), test::inkRightEdge(shot, box), box.left(), box.right()};
}

const struct {
    const char* text;
    bool rtl;
} kLines[] = {
    {"اشتر الحليب", true},
    {"مراجعة الخطة مع Acme", true},
    {"Buy milk", false},
    {"Call Acme about مراجعة", false},
};

void expectStartEdge(const Edges& e, bool rtl, const char* text) {
    ASSERT_GE(e.left, 0) << text << ": nothing drawn";
    if (rtl) {
        EXPECT_GE(e.right, e.labelRight - 8) << text << ": right-to-left text must end at the right edge";
        EXPECT_GT(e.left, e.labelLeft + 60) << text;
    } else {
        EXPECT_LE(e.left, e.labelLeft + 8) << text << ": left-to-right text must start at the left edge";
        EXPECT_LT(e.right, e.labelRight - 60) << text;
    }
}

TEST(RowDirection, TaskTitleStartsAtItsDirectionsEdge) {
    for (const Qt::LayoutDirection around : {Qt::LeftToRight, Qt::RightToLeft})
        for (const auto& line : kLines) {
            QWidget window;
            window.setLayoutDirection(around);
            auto* column = new QVBoxLayout(&window);
            auto* row = new TaskRow(WorkspaceTask::fromJson(Json{{"id", "t"}, {"title", line.text}, {"status", "todo"}}), {},
                                    QTimeZone::utc());
            column->addWidget(row);
            auto* title = row->findChild<QLabel*>(QStringLiteral("taskRowTitle"));
            ASSERT_TRUE(title);
            expectStartEdge(inkOf(window, *title), line.rtl, line.text);
        }
}

TEST(RowDirection, ReminderMessageStartsAtItsDirectionsEdge) {
    for (const auto& line : kLines) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* row = new ReminderRow(
            WorkspaceReminder::fromJson(Json{{"id", "r"}, {"message", line.text}, {"remindAt", "2026-03-03T09:00:00Z"}, {"status", "pending"}}),
            {}, QTimeZone::utc());
        column->addWidget(row);
        QLabel* message = nullptr;
        for (QLabel* l : row->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(line.text)) message = l;
        ASSERT_TRUE(message) << line.text;
        expectStartEdge(inkOf(window, *message), line.rtl, line.text);
        // The time under it starts at the same edge (it takes the room its words need).
        auto* when = row->findChild<QLabel*>(QStringLiteral("reminderWhen"));
        ASSERT_TRUE(when);
        const QRect time(when->mapTo(&window, QPoint()), when->size());
        const QRect text(message->mapTo(&window, QPoint()), message->size());
        ASSERT_LT(time.width(), text.width() / 2) << line.text;
        if (line.rtl) EXPECT_GE(time.right(), text.right() - 8) << line.text << ": the time must end at the right edge";
        else EXPECT_LE(time.left(), text.left() + 8) << line.text << ": the time must start at the left edge";
    }
}

}  // namespace test_row_direction
}  // namespace tamvo
