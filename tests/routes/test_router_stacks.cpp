#include "routes/app_coordinator.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_router_stacks {

using test::run;

// A route whose guards the test scripts.
class ScriptedRoute final : public AppRoute {
public:
    ScriptedRoute(QString uri, std::function<AppRoutePtr()> redirect = {}, bool leave = true)
        : _uri(std::move(uri)), _redirect(std::move(redirect)), _leave(leave) {}
    RouteKind kind() const override { return RouteKind::NotFound; }
    QString toUri() const override { return _uri; }
    bool operator==(const AppRoute& other) const override { return other.toUri() == _uri; }
    bool redirects() const override { return static_cast<bool>(_redirect); }
    QCoro::Task<AppRoutePtr> redirectWith(AppCoordinator&) const override { co_return _redirect(); }
    QCoro::Task<bool> popGuardWith(AppCoordinator&) const override {
        ++asked;
        co_return _leave;
    }
    mutable int asked = 0;

private:
    QString _uri;
    std::function<AppRoutePtr()> _redirect;
    bool _leave;
};

QStringList uris(const std::vector<AppRoutePtr>& routes) {
    QStringList list;
    for (const AppRoutePtr& route : routes) list.append(route->toUri());
    return list;
}

class Router : public ::testing::Test {
protected:
    Router() { AuthGate::isSignedIn = [] { return true; }; }
    ~Router() override { AuthGate::isSignedIn = {}; }

    AppCoordinator coordinator;
    QSignalSpy changes{&coordinator, &AppCoordinator::changed};
};

TEST_F(Router, NothingShownIsTheHomeUri) {
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/"));
    EXPECT_EQ(coordinator.currentPath(), QStringLiteral("/"));
    EXPECT_EQ(coordinator.currentRoute(), nullptr);
    EXPECT_EQ(coordinator.activeStack(), RouteStack::Root);
}

TEST_F(Router, PushStacksAndPopReturns) {
    run(coordinator.replace(std::make_shared<MeetingsRoute>()));
    run(coordinator.push(std::make_shared<MeetingDetailRoute>(QStringLiteral("m1"))));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/meetings/m1"));
    EXPECT_EQ(uris(coordinator.stackOf(RouteStack::Desk)), (QStringList{"/meetings", "/meetings/m1"}));
    EXPECT_TRUE(run(coordinator.pop()));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/meetings"));
    EXPECT_FALSE(run(coordinator.pop())) << "the last route stays";
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/meetings"));
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(Router, ReplaceClearsEveryStack) {
    run(coordinator.replace(std::make_shared<TasksRoute>()));
    run(coordinator.push(std::make_shared<DeskNoteRoute>(QStringLiteral("n1"))));
    run(coordinator.push(settingsRouteFor(SettingsPaneTarget::memory)));
    run(coordinator.push(std::make_shared<SignInRoute>()));
    ASSERT_EQ(coordinator.history().size(), 4u);
    EXPECT_EQ(coordinator.activeStack(), RouteStack::Root);
    run(coordinator.replace(std::make_shared<GraphRoute>()));
    EXPECT_EQ(uris(coordinator.history()), QStringList{"/graph"});
    EXPECT_TRUE(coordinator.stackOf(RouteStack::Settings).empty());
    EXPECT_TRUE(coordinator.stackOf(RouteStack::Root).empty());
    EXPECT_EQ(changes.count(), 5);
}

TEST_F(Router, SettingsPanesLiveInTheSettingsStackAboveTheDesk) {
    run(coordinator.replace(std::make_shared<HomeRoute>()));
    run(coordinator.push(settingsRouteFor(SettingsPaneTarget::you)));
    EXPECT_EQ(coordinator.activeStack(), RouteStack::Settings);
    EXPECT_EQ(uris(coordinator.stackOf(RouteStack::Desk)), QStringList{"/"});
    EXPECT_EQ(uris(coordinator.stackOf(RouteStack::Settings)), QStringList{"/settings/you"});
    // Replace-top inside the settings stack swaps the pane.
    run(coordinator.pushReplacement(settingsRouteFor(SettingsPaneTarget::shortcuts)));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/settings/shortcuts"));
    EXPECT_EQ(uris(coordinator.stackOf(RouteStack::Settings)), QStringList{"/settings/shortcuts"});
    EXPECT_EQ(uris(coordinator.stackOf(RouteStack::Desk)), QStringList{"/"});
    EXPECT_TRUE(run(coordinator.pop()));
    EXPECT_EQ(coordinator.activeStack(), RouteStack::Desk);
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/"));
}

TEST_F(Router, PushReplacementOnNothingShowsTheRoute) {
    run(coordinator.pushReplacement(std::make_shared<HistoryRoute>()));
    EXPECT_EQ(uris(coordinator.history()), QStringList{"/history"});
    run(coordinator.pushReplacement(std::make_shared<RemindersRoute>()));
    EXPECT_EQ(uris(coordinator.history()), QStringList{"/reminders"});
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(Router, EveryNavigationRedirectsFirst) {
    AuthGate::isSignedIn = [] { return false; };
    run(coordinator.push(std::make_shared<TasksRoute>()));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/sign-in?redirect=%2Ftasks"));
    run(coordinator.pushReplacement(std::make_shared<GraphRoute>()));
    EXPECT_EQ(uris(coordinator.history()), QStringList{"/sign-in?redirect=%2Fgraph"});
}

TEST_F(Router, ARedirectAnsweringNoneCancelsTheNavigation) {
    run(coordinator.replace(std::make_shared<TasksRoute>()));
    run(coordinator.push(std::make_shared<ScriptedRoute>(QStringLiteral("/x"), [] { return AppRoutePtr(); })));
    run(coordinator.replace(std::make_shared<ScriptedRoute>(QStringLiteral("/y"), [] { return AppRoutePtr(); })));
    EXPECT_EQ(uris(coordinator.history()), QStringList{"/tasks"});
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(Router, ARedirectChainIsResolvedToTheEnd) {
    // /a redirects to /b, which redirects to the signed-out guard of /tasks.
    AuthGate::isSignedIn = [] { return false; };
    const auto b = std::make_shared<ScriptedRoute>(QStringLiteral("/b"), [] { return std::make_shared<TasksRoute>(); });
    run(coordinator.replace(std::make_shared<ScriptedRoute>(QStringLiteral("/a"), [b] { return b; })));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/sign-in?redirect=%2Ftasks"));
}

TEST_F(Router, ARefusingPopGuardKeepsTheRoute) {
    run(coordinator.replace(std::make_shared<TasksRoute>()));
    const auto stubborn = std::make_shared<ScriptedRoute>(QStringLiteral("/stay"), nullptr, false);
    run(coordinator.push(stubborn));
    EXPECT_FALSE(run(coordinator.pop()));
    EXPECT_EQ(stubborn->asked, 1);
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/stay"));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(Router, ANoteRoutePopsFreelyWithoutANavigator) {
    run(coordinator.replace(std::make_shared<NotesRoute>()));
    run(coordinator.push(std::make_shared<DeskNoteRoute>(QStringLiteral("n1"))));
    bool asked = false;
    coordinator.setLeaveDialog([&asked]() -> QCoro::Task<std::optional<bool>> {
        asked = true;
        co_return false;
    });
    EXPECT_TRUE(run(coordinator.pop())) << "no navigator context: nothing to ask on";
    EXPECT_FALSE(asked);
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/notes"));
}

TEST_F(Router, ANoteRoutePopsFreelyOutsideTheDesk) {
    QWidget context;
    coordinator.setNavigatorContext(&context);
    bool asked = false;
    coordinator.setLeaveDialog([&asked]() -> QCoro::Task<std::optional<bool>> {
        asked = true;
        co_return false;
    });
    run(coordinator.replace(std::make_shared<NotesRoute>()));
    run(coordinator.push(std::make_shared<DeskNoteRoute>(QStringLiteral("n1"))));
    EXPECT_TRUE(run(coordinator.pop())) << "no desk controller above the navigator";
    EXPECT_FALSE(asked);
}

TEST_F(Router, TheNavigatorContextFollowsTheWidget) {
    auto* context = new QWidget;
    coordinator.setNavigatorContext(context);
    EXPECT_EQ(coordinator.navigatorContext(), context);
    delete context;
    EXPECT_EQ(coordinator.navigatorContext(), nullptr);
}

}  // namespace
}  // namespace tamvo
