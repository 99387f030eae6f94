#include "routes/app_coordinator.h"

#include <gtest/gtest.h>

#include <functional>

namespace tamvo {
namespace test_route_values {

struct UriCase {
    const char* name;
    std::function<AppRoutePtr()> make;
    const char* uri;
    RouteStack stack;
};

class RouteUris : public ::testing::TestWithParam<UriCase> {};

TEST_P(RouteUris, EveryRouteReportsItsCanonicalUriAndStack) {
    const UriCase& c = GetParam();
    const AppRoutePtr route = c.make();
    EXPECT_EQ(route->toUri(), QString::fromUtf8(c.uri)) << c.name;
    EXPECT_EQ(route->stack(), c.stack) << c.name;
    // What a route reports parses back to a route of its kind reporting the same URI.
    const AppRoutePtr again = AppCoordinator::parseRouteFromUri(QUrl(route->toUri()));
    EXPECT_EQ(again->kind(), route->kind()) << c.name;
    EXPECT_EQ(again->toUri(), route->toUri()) << c.name;
}

template <typename R, typename... A>
std::function<AppRoutePtr()> make(A... args) {
    return [=] { return std::make_shared<R>(args...); };
}

std::function<AppRoutePtr()> signIn(std::optional<QUrl> redirect) {
    return [=] { return std::make_shared<SignInRoute>(redirect); };
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteUris,
    ::testing::Values(
        UriCase{"home", make<HomeRoute>(), "/", RouteStack::Desk},
        UriCase{"tasks", make<TasksRoute>(), "/tasks", RouteStack::Desk},
        UriCase{"automations", make<AutomationsRoute>(), "/automations", RouteStack::Desk},
        UriCase{"activity", make<AssistantActivityRoute>(), "/assistant-activity", RouteStack::Desk},
        UriCase{"reminders", make<RemindersRoute>(), "/reminders", RouteStack::Desk},
        UriCase{"meetings", make<MeetingsRoute>(), "/meetings", RouteStack::Desk},
        UriCase{"meeting", make<MeetingDetailRoute>(QStringLiteral("m-7")), "/meetings/m-7", RouteStack::Desk},
        UriCase{"notes", make<NotesRoute>(), "/notes", RouteStack::Desk},
        UriCase{"note", make<DeskNoteRoute>(QStringLiteral("n-1")), "/notes/n-1", RouteStack::Desk},
        UriCase{"graph", make<GraphRoute>(), "/graph", RouteStack::Desk},
        UriCase{"history", make<HistoryRoute>(), "/history", RouteStack::Desk},
        UriCase{"you", [] { return settingsRouteFor(SettingsPaneTarget::you); }, "/settings/you", RouteStack::Settings},
        UriCase{"updates", [] { return settingsRouteFor(SettingsPaneTarget::updates); }, "/settings/updates",
                RouteStack::Settings},
        UriCase{"sign-in bare", signIn(std::nullopt), "/sign-in", RouteStack::Root},
        UriCase{"sign-in home", signIn(QUrl(QStringLiteral("/"))), "/sign-in", RouteStack::Root},
        UriCase{"sign-in empty", signIn(QUrl()), "/sign-in", RouteStack::Root},
        UriCase{"sign-in query only", signIn(QUrl(QStringLiteral("?x=1"))), "/sign-in", RouteStack::Root},
        UriCase{"sign-in tasks", signIn(QUrl(QStringLiteral("/tasks"))), "/sign-in?redirect=%2Ftasks", RouteStack::Root},
        UriCase{"sign-in query", signIn(QUrl(QStringLiteral("/notes/a b?x=1&y=2"))),
                "/sign-in?redirect=%2Fnotes%2Fa%2520b%3Fx%3D1%26y%3D2", RouteStack::Root},
        UriCase{"sign-in settings", signIn(QUrl(QStringLiteral("/settings/you"))), "/sign-in?redirect=%2Fsettings%2Fyou",
                RouteStack::Root},
        UriCase{"callback", make<AuthCallbackRoute>(QUrl(QStringLiteral("/auth/callback?redirect=%2Ftasks"))),
                "/auth/callback", RouteStack::Root},
        UriCase{"not found", make<NotFoundRoute>(QUrl(QStringLiteral("/foo/bar?x=1"))), "/foo/bar?x=1", RouteStack::Root}),
    [](const ::testing::TestParamInfo<UriCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(SettingsPanes, NamesOrderAndRoutes) {
    const std::vector<const char*> names{"you",     "memory",   "dictionary", "dictate",
                                         "rewrite", "meetings", "shortcuts",  "updates"};
    ASSERT_EQ(allSettingsPanes().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const SettingsPaneTarget pane = allSettingsPanes()[i];
        EXPECT_EQ(settingsPaneName(pane), QString::fromUtf8(names[i]));
        EXPECT_EQ(settingsPaneFromSegment(QString::fromUtf8(names[i])), pane);
        const auto route = std::dynamic_pointer_cast<const SettingsPaneRoute>(settingsRouteFor(pane));
        ASSERT_TRUE(route);
        EXPECT_EQ(route->pane(), pane);
        EXPECT_EQ(route->toUri(), QStringLiteral("/settings/") + QString::fromUtf8(names[i]));
    }
    EXPECT_EQ(settingsPaneFromSegment(QStringLiteral("You")), std::nullopt);
    EXPECT_EQ(settingsPaneFromSegment(QString()), std::nullopt);
    EXPECT_NE(settingsRouteFor(SettingsPaneTarget::you), settingsRouteFor(SettingsPaneTarget::you))
        << "every call gives a new route";
    EXPECT_TRUE(dynamic_cast<const SettingsShortcutsRoute*>(settingsRouteFor(SettingsPaneTarget::shortcuts).get()));
    EXPECT_TRUE(dynamic_cast<const SettingsUpdatesRoute*>(settingsRouteFor(SettingsPaneTarget::updates).get()));
}

TEST(RouteEquality, KindAndParametersDecide) {
    EXPECT_EQ(TasksRoute(), TasksRoute());
    EXPECT_NE(TasksRoute(), HomeRoute());
    EXPECT_EQ(MeetingDetailRoute(QStringLiteral("a")), MeetingDetailRoute(QStringLiteral("a")));
    EXPECT_NE(MeetingDetailRoute(QStringLiteral("a")), MeetingDetailRoute(QStringLiteral("b")));
    EXPECT_NE(static_cast<const AppRoute&>(DeskNoteRoute(QStringLiteral("a"))),
              static_cast<const AppRoute&>(MeetingDetailRoute(QStringLiteral("a"))));
    EXPECT_EQ(DeskNoteRoute(QStringLiteral("a")), DeskNoteRoute(QStringLiteral("a")));
    EXPECT_NE(DeskNoteRoute(QStringLiteral("a")), DeskNoteRoute(QStringLiteral("A")));
    EXPECT_EQ(SignInRoute(QUrl(QStringLiteral("/tasks"))), SignInRoute(QUrl(QStringLiteral("/tasks"))));
    EXPECT_NE(SignInRoute(QUrl(QStringLiteral("/tasks"))), SignInRoute());
    EXPECT_NE(SignInRoute(QUrl(QStringLiteral("/tasks"))), SignInRoute(QUrl(QStringLiteral("/graph"))));
    EXPECT_EQ(SignInRoute(), SignInRoute(std::nullopt));
    EXPECT_EQ(NotFoundRoute(QUrl(QStringLiteral("/x"))), NotFoundRoute(QUrl(QStringLiteral("/x"))));
    EXPECT_NE(NotFoundRoute(QUrl(QStringLiteral("/x"))), NotFoundRoute(QUrl(QStringLiteral("/y"))));
    EXPECT_EQ(*settingsRouteFor(SettingsPaneTarget::memory), SettingsMemoryRoute());
    EXPECT_NE(*settingsRouteFor(SettingsPaneTarget::memory), SettingsYouRoute());
    EXPECT_NE(static_cast<const AppRoute&>(SettingsMeetingsRoute()), static_cast<const AppRoute&>(MeetingsRoute()));
    EXPECT_EQ(AuthCallbackRoute(QUrl(QStringLiteral("/auth/callback?a=1"))),
              AuthCallbackRoute(QUrl(QStringLiteral("/auth/callback?a=1"))));
    EXPECT_NE(AuthCallbackRoute(QUrl(QStringLiteral("/auth/callback?a=1"))),
              AuthCallbackRoute(QUrl(QStringLiteral("/auth/callback?a=2"))));
}

TEST(RouteEquality, OnlyProtectedRoutesAndTheCallbackRedirect) {
    EXPECT_TRUE(HomeRoute().redirects());
    EXPECT_TRUE(SettingsUpdatesRoute().redirects());
    EXPECT_TRUE(DeskNoteRoute(QStringLiteral("a")).redirects());
    EXPECT_TRUE(AuthCallbackRoute(QUrl()).redirects());
    EXPECT_FALSE(SignInRoute().redirects());
    EXPECT_FALSE(NotFoundRoute(QUrl()).redirects());
}

}  // namespace
}  // namespace tamvo
