// A title with characters that draw nothing (a bell, a line break) reads the same in a list as in
// the title field: the rows show what a one-line field shows, never a box.

#include "platform/labels.h"
#include "screens/boards/palette_rows.h"
#include "screens/boards/reminder_row.h"
#include "screens/boards/task_row.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_one_line_titles {

using Json = nlohmann::ordered_json;

const QString kTitles[] = {
    QStringLiteral("Plain title"),
    QStringLiteral("Bell\u0007 and escape\u001b[31m red"),
    QStringLiteral("Two\nlines\rand a\u2028separator\u2029end"),
    QStringLiteral("Tab\tkept"),
    QStringLiteral("<b>not</b> &amp; markup"),
    QStringLiteral("עברית \u0001 mixed"),
    QString(QChar(0)) + QStringLiteral("nul first"),
    QStringLiteral("emoji 🌱\u0008"),
};

TEST(OneLineTitles, ListsShowWhatTheTitleFieldShows) {
    for (const QString& title : kTitles) {
        QLineEdit field(title);
        const QString shown = oneLineDisplay(title);
        EXPECT_EQ(shown, field.displayText()) << title.toStdString();
        EXPECT_EQ(shown.size(), title.size()) << "one blank for each such character";

        TaskRow task(WorkspaceTask::fromJson(Json{{"id", "t"}, {"title", title.toStdString()}, {"status", "todo"}}), {},
                     QTimeZone::utc());
        EXPECT_EQ(task.findChild<QLabel*>(QStringLiteral("taskRowTitle"))->text(), shown);
        ReminderRow reminder(WorkspaceReminder::fromJson(Json{{"id", "r"},
                                                               {"message", title.toStdString()},
                                                               {"remindAt", "2026-03-03T09:00:00Z"},
                                                               {"status", "pending"}}),
                             {}, QTimeZone::utc());
        EXPECT_EQ(reminder.findChild<QLabel*>(QStringLiteral("reminderMessage"))->text(), shown);
        PaletteItem item;
        item.title = title;
        item.category = PaletteCategory::notes;
        PaletteListModel palette;
        palette.setEntries({item});
        EXPECT_EQ(palette.data(palette.indexOfEntry(0), Qt::AccessibleTextRole).toString(), shown);
    }
}

}  // namespace test_one_line_titles
}  // namespace tamvo
