#include "widgets/desk/field_names.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_field_names {

struct Case {
    const char* placeholder;
    const char* ownName;
    const char* expected;
};

}  // namespace test_field_names
using namespace test_field_names;

TEST(FieldNames, UnnamedFieldsAreNamedByTheirPlaceholder) {
    FieldNames::installForApplication();
    FieldNames::installForApplication();
    const Case cases[] = {
        {"Search reminders...", "", "Search reminders"},
        {"Notes\u2026", "", "Notes"},
        {"  Remind me to  ", "", "Remind me to"},
        {"Search tasks, notes, #tags...", "Search tasks", "Search tasks"},
        {"", "", ""},
        {"<b>not markup</b>", "", "<b>not markup</b>"},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* line = new QLineEdit;
        line->setPlaceholderText(QString::fromUtf8(c.placeholder));
        if (*c.ownName) line->setAccessibleName(QString::fromUtf8(c.ownName));
        auto* plain = new QPlainTextEdit;
        plain->setPlaceholderText(QString::fromUtf8(c.placeholder));
        layout->addWidget(line);
        layout->addWidget(plain);
        window.show();
        EXPECT_EQ(line->accessibleName(), QString::fromUtf8(c.expected)) << c.placeholder;
        if (!*c.ownName) {
            EXPECT_EQ(plain->accessibleName(), QString::fromUtf8(c.expected)) << c.placeholder;
        }
    }
}
}  // namespace tamvo
