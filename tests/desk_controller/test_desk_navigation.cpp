#include "desk_fixture.h"
#include "support/test_env.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_desk_navigation {

using test::run;
using test::ScriptedResponse;

class DeskNavigationTest : public test::DeskControllerTest {
protected:
    DeskNavigationTest() {
        server.route("GET", api("/workspace/notes/*"), [](const test::RecordedRequest& request) {
            const QByteArray id = request.path().mid(request.path().lastIndexOf('/') + 1);
            return ScriptedResponse::json(noteJson(id.constData(), "Fetched"));
        });
    }
    int noteFetches(const char* id) const {
        return static_cast<int>(server.requestsTo("GET", api("/workspace/notes/") + id).size());
    }
};

TEST_F(DeskNavigationTest, BoardKeysReplaceTheNavigation) {
    struct Case {
        const char* key;
        const char* uri;
        int updateChecks;
    };
    const Case cases[] = {
        {"tasks", "/tasks", 0},
        {"automations", "/automations", 0},
        {"assistant-activity", "/assistant-activity", 0},
        {"reminders", "/reminders", 0},
        {"meetings", "/meetings", 0},
        {"notes", "/notes", 0},
        {"pages", "/notes", 0},
        {"graph", "/graph", 0},
        {"history", "/history", 0},
        {"home", "/", 1},
        {"dictate", "/settings/dictate", 1},
        {"settings", "/settings/you", 1},
        {"somewhere-else", "/", 1},
        {"", "/", 1},
    };
    startDesk();
    for (const Case& c : cases) {
        // A meeting pushed over a board: replacing drops it and every other entry.
        run(coordinator.replace(std::make_shared<GraphRoute>()));
        run(coordinator.push(std::make_shared<MeetingDetailRoute>(QStringLiteral("m0"))));
        desk->toggleCommandPalette();
        const int checks = bootstrap.deskOpenChecks();
        run(desk->go(QString::fromUtf8(c.key)));
        EXPECT_EQ(uri(), QString::fromUtf8(c.uri)) << c.key;
        EXPECT_FALSE(desk->paletteOpen()) << c.key;
        EXPECT_EQ(bootstrap.deskOpenChecks() - checks, c.updateChecks) << c.key;
        EXPECT_FALSE(run(coordinator.pop())) << c.key << ": the route is the only entry";
        EXPECT_EQ(uri(), QString::fromUtf8(c.uri)) << c.key;
    }
    EXPECT_EQ(leaveAsked, 0) << "nothing unsaved, nothing asked";
}

TEST_F(DeskNavigationTest, PageAndNoteKeysOpenTheSameNote) {
    startDesk();
    run(coordinator.replace(std::make_shared<TasksRoute>()));
    run(desk->go(QStringLiteral("page:n1")));
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));
    EXPECT_EQ(noteFetches("n1"), 1);
    ASSERT_TRUE(desk->cachedNote(QStringLiteral("n1")).has_value());
    EXPECT_EQ(desk->cachedNote(QStringLiteral("n1"))->title, QStringLiteral("Fetched"));
    EXPECT_EQ(desk->notes().front().id, QStringLiteral("n1")) << "a fetched note goes first";

    run(coordinator.replace(std::make_shared<TasksRoute>()));
    run(desk->go(QStringLiteral("note:n1")));
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));
    EXPECT_EQ(noteFetches("n1"), 2);
    EXPECT_TRUE(run(coordinator.pop())) << "the note was pushed over the board";
    EXPECT_EQ(uri(), QStringLiteral("/tasks"));
    EXPECT_EQ(bootstrap.deskOpenChecks(), 0);
}

TEST_F(DeskNavigationTest, NoteKeyAloneOpensTheNoteWithTheEmptyId) {
    startDesk();
    run(desk->go(QStringLiteral("note:")));
    EXPECT_EQ(DeskController::selectedNoteId(uri()), QString());
    EXPECT_EQ(DeskController::shellRouteKey(uri()), QStringLiteral("note:"));
}

TEST_F(DeskNavigationTest, AFailedFetchStillOpensTheNote) {
    startDesk();
    server.route("GET", api("/workspace/notes/gone"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":{"message":"missing"}})", 404, "Not Found")});
    run(desk->openNote(QStringLiteral("gone")));
    EXPECT_EQ(uri(), QStringLiteral("/notes/gone"));
    EXPECT_FALSE(desk->cachedNote(QStringLiteral("gone")).has_value());
    EXPECT_EQ(noteIds(), QStringList{"a"});
}

TEST_F(DeskNavigationTest, UnknownKeyAsksAboutUnsavedEditsThenGoesHomeAndChecksForUpdates) {
    startDesk();
    showDirtyNote(QStringLiteral("n1"));
    answerLeave({false});
    run(desk->go(QStringLiteral("bogus")));
    EXPECT_EQ(leaveAsked, 1);
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));
    EXPECT_EQ(bootstrap.deskOpenChecks(), 0);

    answerLeave({true});
    run(desk->go(QStringLiteral("bogus")));
    EXPECT_EQ(leaveAsked, 2);
    EXPECT_EQ(uri(), QStringLiteral("/"));
    EXPECT_EQ(bootstrap.deskOpenChecks(), 1);
}

TEST_F(DeskNavigationTest, TasksKeyWithUnsavedEditsStaysOrLeavesByTheAnswer) {
    struct Case {
        const char* name;
        std::optional<bool> answer;
        bool installed;
        const char* uri;
        int asked;
    };
    const Case cases[] = {
        {"Stay", false, true, "/notes/n1", 1},
        {"dismissed", std::nullopt, true, "/notes/n1", 1},
        {"Leave", true, true, "/tasks", 1},
        {"nobody to ask", std::nullopt, false, "/tasks", 0},
    };
    startDesk();
    for (const Case& c : cases) {
        showDirtyNote(QStringLiteral("n1"));
        desk->toggleCommandPalette();
        leaveAsked = 0;
        answerLeave({c.answer});
        if (!c.installed) desk->setLeaveDialog({});
        run(desk->go(QStringLiteral("tasks")));
        EXPECT_EQ(uri(), QString::fromUtf8(c.uri)) << c.name;
        EXPECT_EQ(leaveAsked, c.asked) << c.name;
        EXPECT_FALSE(desk->paletteOpen()) << c.name << ": refused navigation leaves the palette closed";
    }
}

TEST_F(DeskNavigationTest, WithoutItsOwnQuestionTheDeskAsksTheRoutersOnItsNavigator) {
    startDesk();
    desk->setLeaveDialog({});
    int routerAsked = 0;
    coordinator.setLeaveDialog([&routerAsked]() -> QCoro::Task<std::optional<bool>> {
        ++routerAsked;
        co_return false;
    });
    showDirtyNote(QStringLiteral("n1"));
    run(desk->go(QStringLiteral("tasks")));
    EXPECT_EQ(uri(), QStringLiteral("/tasks")) << "no navigator context: nobody to ask";
    EXPECT_EQ(routerAsked, 0);

    QWidget navigator;
    coordinator.setNavigatorContext(&navigator);
    showDirtyNote(QStringLiteral("n1"));
    run(desk->go(QStringLiteral("tasks")));
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));
    EXPECT_EQ(routerAsked, 1);
    EXPECT_EQ(leaveAsked, 0);
    coordinator.setNavigatorContext(nullptr);
}

TEST_F(DeskNavigationTest, ANoteWithoutUnsavedEditsIsLeftWithoutAsking) {
    startDesk();
    showDirtyNote(QStringLiteral("n1"));
    *dirty = [] { return false; };
    run(desk->go(QStringLiteral("reminders")));
    EXPECT_EQ(uri(), QStringLiteral("/reminders"));
    EXPECT_EQ(leaveAsked, 0);
}

TEST_F(DeskNavigationTest, MeetingKeyPushesTheMeetingAndBackReturns) {
    startDesk();
    run(coordinator.replace(std::make_shared<MeetingsRoute>()));
    desk->toggleCommandPalette();
    run(desk->go(QStringLiteral("meeting:m1")));
    EXPECT_EQ(uri(), QStringLiteral("/meetings/m1"));
    EXPECT_FALSE(desk->paletteOpen());
    EXPECT_TRUE(run(coordinator.pop()));
    EXPECT_EQ(uri(), QStringLiteral("/meetings"));
}

TEST_F(DeskNavigationTest, OpeningAMeetingFromADirtyNoteAsksFirst) {
    startDesk();
    showDirtyNote(QStringLiteral("n1"));
    answerLeave({false, true});
    run(desk->openMeeting(QStringLiteral("m1")));
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));
    run(desk->openMeeting(QStringLiteral("m1")));
    EXPECT_EQ(uri(), QStringLiteral("/meetings/m1"));
    EXPECT_EQ(leaveAsked, 2);
}

TEST_F(DeskNavigationTest, OpeningAnotherNoteAsksButTheSameNoteDoesNot) {
    startDesk();
    showDirtyNote(QStringLiteral("n1"));
    answerLeave({false});
    run(desk->openPage(QStringLiteral("n2")));
    EXPECT_EQ(leaveAsked, 1);
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));
    EXPECT_EQ(noteFetches("n2"), 0) << "Stay: nothing fetched";

    run(desk->openNote(QStringLiteral("n1")));
    EXPECT_EQ(leaveAsked, 1) << "the note already shown";
    EXPECT_EQ(noteFetches("n1"), 1);
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));

    answerLeave({true});
    run(desk->openNote(QStringLiteral("n2")));
    EXPECT_EQ(leaveAsked, 2);
    EXPECT_EQ(uri(), QStringLiteral("/notes/n2"));
    EXPECT_EQ(noteFetches("n2"), 1);
}

TEST_F(DeskNavigationTest, ConfirmLeaveOnlyAsksOnANoteRouteWithUnsavedEdits) {
    startDesk();
    answerLeave({false});
    desk->registerNotePending(QStringLiteral("n1"), dirty);
    struct Case {
        AppRoutePtr route;
        bool answer;
    };
    const Case cases[] = {
        {std::make_shared<TasksRoute>(), true},
        {std::make_shared<NotesRoute>(), true},
        {std::make_shared<DeskNoteRoute>(QStringLiteral("other")), true},
        {std::make_shared<DeskNoteRoute>(QStringLiteral("n1")), false},
    };
    for (const Case& c : cases) {
        run(coordinator.replace(c.route));
        EXPECT_EQ(run(desk->confirmLeaveActiveNote()), c.answer) << uri().toStdString();
    }
    EXPECT_EQ(leaveAsked, 1);
}

TEST_F(DeskNavigationTest, SettingsReplaceTheTopWhenShowingAPaneAndEverythingOtherwise) {
    startDesk();
    // From a board with history: the whole navigation goes.
    run(coordinator.replace(std::make_shared<TasksRoute>()));
    run(coordinator.push(std::make_shared<MeetingDetailRoute>(QStringLiteral("m1"))));
    run(desk->openSettings(SettingsPaneTarget::memory));
    EXPECT_EQ(uri(), QStringLiteral("/settings/memory"));
    EXPECT_FALSE(run(coordinator.pop())) << "nothing below the pane";
    EXPECT_EQ(bootstrap.deskOpenChecks(), 1);

    // From a pane over a board: only the pane is swapped, the board stays below.
    run(coordinator.replace(std::make_shared<TasksRoute>()));
    run(coordinator.push(settingsRouteFor(SettingsPaneTarget::you)));
    run(desk->openSettings(SettingsPaneTarget::shortcuts));
    EXPECT_EQ(uri(), QStringLiteral("/settings/shortcuts"));
    EXPECT_TRUE(run(coordinator.pop()));
    EXPECT_EQ(uri(), QStringLiteral("/tasks"));
    EXPECT_EQ(bootstrap.deskOpenChecks(), 2);
}

TEST_F(DeskNavigationTest, SettingsAskAboutUnsavedEditsUnlessToldNotTo) {
    startDesk();
    showDirtyNote(QStringLiteral("n1"));
    answerLeave({false});
    run(desk->openSettings());
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));
    EXPECT_EQ(leaveAsked, 1);
    EXPECT_EQ(bootstrap.deskOpenChecks(), 0) << "refused before the update check";

    run(desk->openSettings(SettingsPaneTarget::dictionary, false));
    EXPECT_EQ(leaveAsked, 1);
    EXPECT_EQ(uri(), QStringLiteral("/settings/dictionary"));

    showDirtyNote(QStringLiteral("n1"));
    answerLeave({true});
    desk->toggleCommandPalette();
    run(desk->openUpdates());
    EXPECT_EQ(leaveAsked, 2);
    EXPECT_EQ(uri(), QStringLiteral("/settings/updates"));
    EXPECT_FALSE(desk->paletteOpen());
}

TEST_F(DeskNavigationTest, GoingHomeClosesThePaletteAndChecksWithoutAsking) {
    startDesk();
    showDirtyNote(QStringLiteral("n1"));
    desk->toggleCommandPalette();
    run(desk->goHome());
    EXPECT_EQ(uri(), QStringLiteral("/"));
    EXPECT_EQ(leaveAsked, 0);
    EXPECT_FALSE(desk->paletteOpen());
    EXPECT_EQ(bootstrap.deskOpenChecks(), 1);
}

TEST_F(DeskNavigationTest, ACheckThatThrowsReachesTheNavigatingCaller) {
    startDesk();
    run(coordinator.replace(std::make_shared<DeskNoteRoute>(QStringLiteral("n1"))));
    desk->registerNotePending(QStringLiteral("n1"), std::make_shared<std::function<bool()>>([]() -> bool {
        throw std::runtime_error("editor gone");
    }));
    EXPECT_THROW(run(desk->go(QStringLiteral("tasks"))), std::runtime_error);
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));
}

}  // namespace
}  // namespace tamvo
