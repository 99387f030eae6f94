#include "desk_fixture.h"
#include "screens/desk_pages/desk_page_context.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace tamvo::test {
namespace test_page_context {

class PageContext : public DeskControllerTest {
protected:
    PageContext() {
        server.route("GET", api("/workspace/notes/*"), [](const RecordedRequest& request) {
            const QByteArray id = request.path().mid(request.path().lastIndexOf('/') + 1);
            return ScriptedResponse::json(noteJson(id.constData(), "Fetched"));
        });
    }
    DeskPageContext context{coordinator, desk.get()};
};

TEST_F(PageContext, HandsOutTheDesksSessionAndClient) {
    startDesk();
    EXPECT_EQ(context.session(), session.get());
    EXPECT_EQ(context.client(), session->client());
    DeskPageContext outside(coordinator);
    EXPECT_EQ(outside.session(), nullptr);
    EXPECT_EQ(outside.client(), nullptr);
    EXPECT_EQ(outside.displayName(), QString());
}

TEST_F(PageContext, TheDisplayNameFallsBackOnTheAuthSnapshot) {
    startDesk();
    ASSERT_TRUE(session->me());
    EXPECT_EQ(context.displayName(), QString()) << "neither the user record nor the snapshot has one";
    uiengine::EncodableMap named = authMap(true);
    named.set(QStringLiteral("displayName"), QStringLiteral("Ann Auth"));
    authEvents.send(named);
    waitFor([this] { return session->auth() && session->auth()->displayName == QStringLiteral("Ann Auth"); },
            "the named snapshot");
    EXPECT_EQ(context.displayName(), QStringLiteral("Ann Auth"));
}

TEST_F(PageContext, ActionsNavigateThroughTheDesk) {
    startDesk();
    context.goAction()(QStringLiteral("tasks"));
    waitFor([this] { return uri() == QStringLiteral("/tasks"); }, "the tasks board");
    context.openMeetingAction()(QStringLiteral("m1"));
    waitFor([this] { return uri() == QStringLiteral("/meetings/m1"); }, "the meeting");
    EXPECT_EQ(coordinator.history().size(), 2u) << "a meeting opens on top";
    context.openNoteAction()(QStringLiteral("n1"));
    waitFor([this] { return uri() == QStringLiteral("/notes/n1"); }, "the note");
    context.replaceAction([] { return std::make_shared<GraphRoute>(); })();
    waitFor([this] { return uri() == QStringLiteral("/graph"); }, "the graph");
    EXPECT_EQ(coordinator.history().size(), 1u);
}

TEST_F(PageContext, ActionsDoNothingOnceTheDeskIsGone) {
    startDesk();
    const auto go = context.goAction();
    desk.reset();
    go(QStringLiteral("tasks"));
    settle();
    EXPECT_EQ(uri(), QStringLiteral("/"));
}

TEST_F(PageContext, PostFrameDefaultsToTheNextLoopTurnAndCanBeReplaced) {
    bool ran = false;
    context.postFrame()([&ran] { ran = true; });
    EXPECT_FALSE(ran);
    waitFor([&ran] { return ran; }, "the posted callback");
    std::vector<std::function<void()>> queued;
    context.setPostFrame([&queued](std::function<void()> run) { queued.push_back(std::move(run)); });
    int count = 0;
    context.postFrame()([&count] { ++count; });
    EXPECT_EQ(count, 0);
    ASSERT_EQ(queued.size(), 1u);
    queued.front()();
    EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace tamvo::test
