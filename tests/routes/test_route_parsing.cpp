#include "routes/app_coordinator.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_route_parsing {

struct ParseCase {
    const char* uri;
    RouteKind kind;
    const char* canonical;  // toUri of the parsed route
};

class RouteParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RouteParsing, EveryUriGivesItsRouteAndCanonicalUri) {
    const ParseCase& c = GetParam();
    const AppRoutePtr route = AppCoordinator::parseRouteFromUri(QUrl(QString::fromUtf8(c.uri)));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->kind(), c.kind) << c.uri;
    EXPECT_EQ(route->toUri(), QString::fromUtf8(c.canonical)) << c.uri;
}

INSTANTIATE_TEST_SUITE_P(
    Uris, RouteParsing,
    ::testing::Values(
        ParseCase{"", RouteKind::Home, "/"}, ParseCase{"/", RouteKind::Home, "/"},
        ParseCase{"/home", RouteKind::NotFound, "/home"},
        ParseCase{"/sign-in", RouteKind::SignIn, "/sign-in"},
        ParseCase{"/sign-in?redirect=%2Ftasks", RouteKind::SignIn, "/sign-in?redirect=%2Ftasks"},
        ParseCase{"/sign-in?redirect=/tasks&other=1", RouteKind::SignIn, "/sign-in?redirect=%2Ftasks"},
        ParseCase{"/sign-in?redirect=%2F", RouteKind::SignIn, "/sign-in"},
        ParseCase{"/auth/callback", RouteKind::AuthCallback, "/auth/callback"},
        ParseCase{"/auth/callback?redirect=%2Ftasks", RouteKind::AuthCallback, "/auth/callback"},
        ParseCase{"/tasks", RouteKind::Tasks, "/tasks"}, ParseCase{"/tasks?view=board", RouteKind::Tasks, "/tasks"},
        ParseCase{"/tasks/", RouteKind::NotFound, "/tasks/"}, ParseCase{"/Tasks", RouteKind::NotFound, "/Tasks"},
        ParseCase{"/automations", RouteKind::Automations, "/automations"},
        ParseCase{"/assistant-activity", RouteKind::AssistantActivity, "/assistant-activity"},
        ParseCase{"/reminders", RouteKind::Reminders, "/reminders"},
        ParseCase{"/meetings", RouteKind::Meetings, "/meetings"},
        ParseCase{"/meetings/m-1", RouteKind::MeetingDetail, "/meetings/m-1"},
        ParseCase{"/meetings/m-1/transcript", RouteKind::NotFound, "/meetings/m-1/transcript"},
        ParseCase{"/notes", RouteKind::Notes, "/notes"}, ParseCase{"/notes/abc", RouteKind::DeskNote, "/notes/abc"},
        ParseCase{"/notes/", RouteKind::DeskNote, "/notes/"}, ParseCase{"/pages", RouteKind::Notes, "/notes"},
        ParseCase{"/pages/abc", RouteKind::DeskNote, "/notes/abc"},
        ParseCase{"/graph", RouteKind::Graph, "/graph"}, ParseCase{"/history", RouteKind::History, "/history"},
        ParseCase{"/dictate", RouteKind::SettingsDictate, "/settings/dictate"},
        ParseCase{"/settings", RouteKind::SettingsYou, "/settings/you"},
        ParseCase{"/settings/you", RouteKind::SettingsYou, "/settings/you"},
        ParseCase{"/settings/memory", RouteKind::SettingsMemory, "/settings/memory"},
        ParseCase{"/settings/dictionary", RouteKind::SettingsDictionary, "/settings/dictionary"},
        ParseCase{"/settings/dictate", RouteKind::SettingsDictate, "/settings/dictate"},
        ParseCase{"/settings/rewrite", RouteKind::SettingsRewrite, "/settings/rewrite"},
        ParseCase{"/settings/meetings", RouteKind::SettingsMeetings, "/settings/meetings"},
        ParseCase{"/settings/shortcuts", RouteKind::SettingsShortcuts, "/settings/shortcuts"},
        ParseCase{"/settings/updates", RouteKind::SettingsUpdates, "/settings/updates"},
        ParseCase{"/settings/other", RouteKind::NotFound, "/settings/other"},
        ParseCase{"/settings/Shortcuts", RouteKind::NotFound, "/settings/Shortcuts"},
        ParseCase{"/settings/you/more", RouteKind::NotFound, "/settings/you/more"},
        ParseCase{"https://elsewhere.example/tasks", RouteKind::Tasks, "/tasks"},
        ParseCase{"/a/b/c", RouteKind::NotFound, "/a/b/c"}, ParseCase{"/foo/bar", RouteKind::NotFound, "/foo/bar"}));

TEST(RouteParsingIds, IdSegmentsAreTakenAsTheyAre) {
    const auto note = std::dynamic_pointer_cast<const DeskNoteRoute>(
        AppCoordinator::parseRouteFromUri(QUrl(QStringLiteral("/pages/a%20b"))));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->noteId(), QStringLiteral("a b"));
    const auto empty = std::dynamic_pointer_cast<const DeskNoteRoute>(
        AppCoordinator::parseRouteFromUri(QUrl(QStringLiteral("/notes/"))));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->noteId(), QString());
    const auto meeting = std::dynamic_pointer_cast<const MeetingDetailRoute>(
        AppCoordinator::parseRouteFromUri(QUrl(QStringLiteral("/meetings/..%2Fx"))));
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->meetingId(), QStringLiteral("../x")) << "an encoded slash stays inside its segment";
}

TEST(RouteParsingIds, PagesAndNotesFormsAreTheSameRoute) {
    EXPECT_EQ(*AppCoordinator::parseRouteFromUri(QUrl(QStringLiteral("/pages/abc"))),
              *AppCoordinator::parseRouteFromUri(QUrl(QStringLiteral("/notes/abc"))));
    EXPECT_EQ(*AppCoordinator::parseRouteFromUri(QUrl(QStringLiteral("/pages"))), NotesRoute());
}

TEST(RouteParsingIds, NotFoundHoldsTheWholeUri) {
    const auto notFound = std::dynamic_pointer_cast<const NotFoundRoute>(
        AppCoordinator::parseRouteFromUri(QUrl(QStringLiteral("/foo/bar?x=1#top"))));
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->uri(), QUrl(QStringLiteral("/foo/bar?x=1#top")));
    EXPECT_EQ(notFound->uri().path(), QStringLiteral("/foo/bar"));
}

TEST(RouteParsingIds, TheCallbackKeepsTheWholeUri) {
    const QUrl uri(QStringLiteral("tamvo://host/auth/callback?redirect=%2Ftasks&return_to=%2Fgraph"));
    const auto callback = std::dynamic_pointer_cast<const AuthCallbackRoute>(AppCoordinator::parseRouteFromUri(uri));
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->uri(), uri);
    EXPECT_EQ(callback->target(), QStringLiteral("/tasks"));
}

struct RedirectCase {
    const char* uri;
    std::optional<const char*> redirect;  // the parsed redirect URI's text, none when absent
};

class SignInRedirectParsing : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(SignInRedirectParsing, TheRedirectIsTheQueryValueWhenItIsAUri) {
    const RedirectCase& c = GetParam();
    const auto signIn = std::dynamic_pointer_cast<const SignInRoute>(
        AppCoordinator::parseRouteFromUri(QUrl(QString::fromUtf8(c.uri))));
    ASSERT_TRUE(signIn) << c.uri;
    ASSERT_EQ(signIn->redirect().has_value(), c.redirect.has_value()) << c.uri;
    if (c.redirect) {
        EXPECT_EQ(signIn->redirect()->toString(), QString::fromUtf8(*c.redirect)) << c.uri;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, SignInRedirectParsing,
    ::testing::Values(RedirectCase{"/sign-in", std::nullopt}, RedirectCase{"/sign-in?other=%2Ftasks", std::nullopt},
                      RedirectCase{"/sign-in?redirect=%2Ftasks", "/tasks"},
                      RedirectCase{"/sign-in?redirect=%2Fnotes%2Fa%3Fx%3D1%26y%3D2", "/notes/a?x=1&y=2"},
                      RedirectCase{"/sign-in?redirect=%2Fmeetings%3Fq%3Da+b", "/meetings?q=a b"},
                      RedirectCase{"/sign-in?redirect=http%3A%2F%2F%5Bbad", std::nullopt}));

}  // namespace
}  // namespace tamvo
