#include "setup_fixture.h"

#include "screens/setup/permission_items.h"
#include "screens/setup/permissions_state.h"

#include <gtest/gtest.h>

namespace tamvo::test {
namespace test_permissions_state {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

const QString kPermissions = QStringLiteral("permissions");
const QString kRequest = QStringLiteral("requestPermission");
const QString kRestart = QStringLiteral("restartAfterPermissions");
const QString kDrag = QStringLiteral("dragPermissionApp");

EncodableMap allFive(bool granted) {
    EncodableMap map;
    for (const PermissionItem& item : permissionItems()) map.set(item.key, granted);
    return map;
}

class PermissionsStateTest : public SetupTest {
protected:
    PermissionsStateTest() : state([this] { ++granted; }) {}

    void started() {
        state.start();
        waitUntil([this] { return pending(kPermissions) == 1; }, "the first read");
    }

    std::vector<PermissionStatus> rows() const { return state.statuses().value_or(std::vector<PermissionStatus>{}); }

    int granted = 0;
    PermissionsState state;
};

TEST_F(PermissionsStateTest, ListsTheReportedPermissionsInDisplayOrder) {
    started();
    EXPECT_TRUE(state.showsProgress());
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("accessibility"), false}, {QStringLiteral("microphone"), true}}));
    EXPECT_FALSE(state.showsProgress());
    EXPECT_EQ(rows(), (std::vector<PermissionStatus>{{QStringLiteral("microphone"), true},
                                                    {QStringLiteral("accessibility"), false}}));
    EXPECT_EQ(granted, 0);
}

TEST_F(PermissionsStateTest, TheTableHasFiveRowsWithTheirTexts) {
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("microphone"), QStringLiteral("Microphone")},
        {QStringLiteral("accessibility"), QStringLiteral("Accessibility")},
        {QStringLiteral("input"), QStringLiteral("Keyboard shortcuts")},
        {QStringLiteral("screen"), QStringLiteral("Meeting audio")},
        {QStringLiteral("notifications"), QStringLiteral("Notifications")}};
    ASSERT_EQ(permissionItems().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(permissionItems()[i].key, expected[i].first);
        EXPECT_EQ(permissionItems()[i].title, expected[i].second);
    }
    EXPECT_EQ(permissionItem(QStringLiteral("screen"))->explanation, QStringLiteral("Capture system audio for meeting notes."));
    EXPECT_EQ(permissionItem(QStringLiteral("input"))->explanation,
              QStringLiteral("Start capture and dismiss bubbles from any app."));
    EXPECT_EQ(permissionItem(QStringLiteral("camera")), nullptr);
}

TEST_F(PermissionsStateTest, AnUnlistedKeyIsHiddenButMustBeGrantedToo) {
    started();
    EncodableMap map = allFive(true);
    map.set(QStringLiteral("camera"), false);
    reply(kPermissions, snapshot(map));
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(granted, 0);
    EXPECT_TRUE(state.timerRunning());

    map.set(QStringLiteral("camera"), true);
    advance(PermissionsState::kRefreshInterval);
    reply(kPermissions, snapshot(map));
    EXPECT_EQ(granted, 1);
}

TEST_F(PermissionsStateTest, AnEmptyMapNeverGrantsAndReadingGoesOn) {
    started();
    reply(kPermissions, snapshot(EncodableMap{}));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(state.showsProgress());
    for (int tick = 2; tick <= 4; ++tick) {
        advance(PermissionsState::kRefreshInterval);
        EXPECT_EQ(calls(kPermissions), tick);
        reply(kPermissions, snapshot(EncodableMap{}));
    }
    EXPECT_EQ(granted, 0);
}

TEST_F(PermissionsStateTest, AllGrantedStopsTheTimerAndReportsOnce) {
    started();
    reply(kPermissions, snapshot(allFive(true)));
    EXPECT_EQ(granted, 1);
    EXPECT_FALSE(state.timerRunning());
    advance(PermissionsState::kRefreshInterval * 5);
    EXPECT_EQ(calls(kPermissions), 1);
    EXPECT_EQ(granted, 1);
    EXPECT_EQ(calls(kRestart), 0);
}

TEST_F(PermissionsStateTest, AllGrantedWithRestartRelaunchesInsteadOfReporting) {
    started();
    EXPECT_EQ(state.note(), PermissionsState::kNote);
    reply(kPermissions, snapshot(allFive(true), /*restart=*/true, /*canRestart=*/true));
    waitUntil([this] { return pending(kRestart) == 1; }, "the relaunch");
    EXPECT_TRUE(state.restarting());
    EXPECT_EQ(state.note(), QStringLiteral("Reopening Tamvo to refresh its access on this computer…"));
    EXPECT_FALSE(state.showsReopen());
    EXPECT_FALSE(state.allowEnabled());
    EXPECT_EQ(granted, 0);
    // The timer keeps running; its reads wait while the relaunch is asked for.
    EXPECT_TRUE(state.timerRunning());
    advance(PermissionsState::kRefreshInterval);
    EXPECT_EQ(calls(kPermissions), 1);
}

TEST_F(PermissionsStateTest, AFailedRelaunchShowsItsTextAndTheNextTickAsksAgain) {
    started();
    reply(kPermissions, snapshot(allFive(true), true, true));
    fail(kRestart, QStringLiteral("restart"), QStringLiteral("no installer"));
    EXPECT_FALSE(state.restarting());
    EXPECT_EQ(state.error(), QStringLiteral("Could not reopen Tamvo. Try again."));
    EXPECT_TRUE(state.showsReopen());

    advance(PermissionsState::kRefreshInterval);
    reply(kPermissions, snapshot(allFive(true), true, true));
    waitUntil([this] { return calls(kRestart) == 2; }, "the second relaunch");
    EXPECT_FALSE(state.error().has_value());
    EXPECT_EQ(granted, 0);
}

TEST_F(PermissionsStateTest, AResumeDuringAReadDropsItsAnswerAndReadsAgain) {
    started();
    resume();
    EXPECT_EQ(state.requestSeq(), 1);
    EXPECT_EQ(calls(kPermissions), 1);  // one read at a time
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), false}}));
    EXPECT_FALSE(state.statuses().has_value());
    waitUntil([this] { return pending(kPermissions) == 1; }, "the repeated read");
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), true}, {QStringLiteral("screen"), false}}));
    EXPECT_EQ(rows(), (std::vector<PermissionStatus>{{QStringLiteral("microphone"), true},
                                                    {QStringLiteral("screen"), false}}));
}

TEST_F(PermissionsStateTest, AllowDuringAReadDropsItAndTheReadAfterTheRequestShowsTheNewState) {
    started();
    state.allow(QStringLiteral("microphone"));
    settle();
    EXPECT_TRUE(state.requesting());
    EXPECT_FALSE(state.allowEnabled());
    EXPECT_FALSE(state.reopenEnabled());
    EXPECT_EQ(lastArguments(kRequest), EncodableValue(EncodableMap{{QStringLiteral("permission"), QStringLiteral("microphone")}}));

    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), false}}));
    EXPECT_FALSE(state.statuses().has_value());
    EXPECT_EQ(calls(kPermissions), 1);  // the repeat returned at once: the request still runs
    EXPECT_FALSE(state.refreshing());

    reply(kRequest);
    EXPECT_FALSE(state.requesting());
    waitUntil([this] { return pending(kPermissions) == 1; }, "the read after the request");
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), true}, {QStringLiteral("input"), false}}));
    EXPECT_EQ(rows().front(), (PermissionStatus{QStringLiteral("microphone"), true}));
    EXPECT_EQ(granted, 0);
}

TEST_F(PermissionsStateTest, AFailedRequestShowsTheNativeMessageOrItsOwnAndReadsNothing) {
    struct Case {
        std::optional<QString> message;
        QString shown;
    };
    const Case cases[] = {{QStringLiteral("Microphone access is blocked."), QStringLiteral("Microphone access is blocked.")},
                          {std::nullopt, QStringLiteral("Could not open permissions. Try again.")}};
    started();
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), false}}));
    for (const Case& c : cases) {
        state.allow(QStringLiteral("microphone"));
        fail(kRequest, QStringLiteral("denied"), c.message);
        EXPECT_EQ(state.error(), c.shown);
        EXPECT_FALSE(state.requesting());
        EXPECT_EQ(pending(kPermissions), 0);
    }
    EXPECT_EQ(calls(kPermissions), 1);
    // The periodic read still runs and its answer clears the text.
    advance(PermissionsState::kRefreshInterval);
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("microphone"), false}}));
    EXPECT_FALSE(state.error().has_value());
}

TEST_F(PermissionsStateTest, AFailedReadShowsItsTextAndReadingGoesOn) {
    struct Case {
        const char* name;
        std::function<void(PermissionsStateTest&)> answer;
    };
    const Case cases[] = {
        {"native error", [](PermissionsStateTest& t) { t.fail(kPermissions, QStringLiteral("boom")); }},
        {"no map", [](PermissionsStateTest& t) { t.reply(kPermissions, EncodableMap{{QStringLiteral("restart"), false}}); }},
        {"not a map", [](PermissionsStateTest& t) { t.reply(kPermissions, EncodableMap{{kPermissions, true}}); }},
        {"not booleans",
         [](PermissionsStateTest& t) {
             t.reply(kPermissions, t.snapshot(EncodableMap{{QStringLiteral("microphone"), QStringLiteral("yes")}}));
         }},
        {"nothing", [](PermissionsStateTest& t) { t.reply(kPermissions); }},
    };
    started();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.answer(*this);
        EXPECT_EQ(state.error(), QStringLiteral("Could not check access. Try again."));
        EXPECT_FALSE(state.refreshing());
        advance(PermissionsState::kRefreshInterval);
        reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("input"), false}}));
        EXPECT_FALSE(state.error().has_value());
        advance(PermissionsState::kRefreshInterval);
    }
    EXPECT_EQ(granted, 0);
}

TEST_F(PermissionsStateTest, TheDragTileFollowsTheSettingsGrants) {
    struct Case {
        const char* name;
        EncodableMap permissions;
        bool canDragApp;
        bool shown;
    };
    const Case cases[] = {
        {"input missing", EncodableMap{{QStringLiteral("microphone"), true}, {QStringLiteral("input"), false}}, true, true},
        {"accessibility missing", EncodableMap{{QStringLiteral("accessibility"), false}}, true, true},
        {"screen missing", EncodableMap{{QStringLiteral("screen"), false}}, true, true},
        {"microphone alone", EncodableMap{{QStringLiteral("microphone"), false}, {QStringLiteral("input"), true}}, true, false},
        {"notifications alone", EncodableMap{{QStringLiteral("notifications"), false}}, true, false},
        {"no drag", EncodableMap{{QStringLiteral("input"), false}}, false, false},
    };
    started();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply(kPermissions, snapshot(c.permissions, false, false, c.canDragApp));
        EXPECT_EQ(state.showsDragTile(), c.shown);
        advance(PermissionsState::kRefreshInterval);
    }
}

TEST_F(PermissionsStateTest, TheReopenButtonNeedsCanRestart) {
    started();
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("input"), false}}, false, /*canRestart=*/false));
    EXPECT_FALSE(state.showsReopen());
    EXPECT_TRUE(state.note().contains(QStringLiteral("Reopen and verify")));
    advance(PermissionsState::kRefreshInterval);
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("input"), false}}, false, /*canRestart=*/true));
    EXPECT_TRUE(state.showsReopen());
    EXPECT_TRUE(state.reopenEnabled());

    state.restart();
    waitUntil([this] { return pending(kRestart) == 1; }, "the reopen");
    EXPECT_TRUE(state.restarting());
    EXPECT_FALSE(state.showsReopen());
}

TEST_F(PermissionsStateTest, AFailedDragShowsItsTextWithoutClearingFirst) {
    started();
    reply(kPermissions, snapshot(EncodableMap{{QStringLiteral("input"), false}}, false, false, true));
    state.dragApp();
    settle();
    EXPECT_FALSE(state.error().has_value());
    fail(kDrag, QStringLiteral("drag"), QStringLiteral("Drag the Tamvo icon while holding the mouse button."));
    EXPECT_EQ(state.error(), QStringLiteral("Could not start dragging. Hold the icon and try again."));
}

TEST_F(PermissionsStateTest, NothingMovesOnceTheStepIsGone) {
    started();
    state.stop();
    EXPECT_FALSE(state.timerRunning());
    reply(kPermissions, snapshot(allFive(true)));
    EXPECT_FALSE(state.statuses().has_value());
    EXPECT_EQ(granted, 0);
    resume();
    advance(PermissionsState::kRefreshInterval * 3);
    EXPECT_EQ(calls(kPermissions), 1);
}

TEST_F(PermissionsStateTest, ARemovedScreenDropsTheAnswerInFlight) {
    auto owned = std::make_unique<PermissionsState>([this] { ++granted; });
    owned->start();
    waitUntil([this] { return pending(kPermissions) == 1; }, "the first read");
    owned.reset();
    reply(kPermissions, snapshot(allFive(true)));
    EXPECT_EQ(granted, 0);
}

}  // namespace
}  // namespace tamvo::test
