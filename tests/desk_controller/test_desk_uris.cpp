#include "routes/desk_controller.h"

#include <gtest/gtest.h>

#include <optional>

namespace tamvo {
namespace test_desk_uris {

TEST(DeskUris, ShellRouteKeys) {
    struct Case {
        const char* uri;
        const char* key;
    };
    const Case cases[] = {
        {"", "home"},
        {"/", "home"},
        {"/tasks", "tasks"},
        {"/automations", "automations"},
        {"/assistant-activity", "assistant-activity"},
        {"/reminders", "reminders"},
        {"/meetings", "meetings"},
        {"/notes", "notes"},
        {"/pages", "notes"},
        {"/graph", "graph"},
        {"/history", "history"},
        {"/meetings/m1", "meeting:m1"},
        {"/notes/n1", "note:n1"},
        {"/pages/n1", "note:n1"},
        {"/notes/", "note:"},
        {"/notes/a%20b", "note:a b"},
        {"/notes/a%2Fb", "note:a/b"},
        {"/settings", "settings"},
        {"/settings/memory", "settings"},
        {"/settings/memory/extra", "settings"},
        {"/meetings/m1/x", "home"},
        {"/notes/n1/x", "home"},
        {"/tasks/t1", "home"},
        {"/sign-in?redirect=%2Ftasks", "home"},
        {"/nowhere", "home"},
        {"/dictate", "home"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeskController::shellRouteKey(QString::fromUtf8(c.uri)), QString::fromUtf8(c.key)) << c.uri;
}

TEST(DeskUris, SelectedNoteIds) {
    struct Case {
        const char* uri;
        std::optional<QString> id;
    };
    const Case cases[] = {
        {"/notes/n1", QStringLiteral("n1")},
        {"/pages/n1", QStringLiteral("n1")},
        {"/notes/n1?from=palette", QStringLiteral("n1")},
        {"/notes/", QString()},
        {"/notes", std::nullopt},
        {"/pages", std::nullopt},
        {"/notes/n1/x", std::nullopt},
        {"/meetings/m1", std::nullopt},
        {"/", std::nullopt},
        {"/settings/you", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DeskController::selectedNoteId(QString::fromUtf8(c.uri)), c.id) << c.uri;
}

}  // namespace
}  // namespace tamvo
