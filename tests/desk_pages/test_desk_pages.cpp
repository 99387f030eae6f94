#include "routes/app_coordinator.h"
#include "screens/desk_pages/desk_note_route_body.h"
#include "screens/desk_pages/desk_pages.h"
#include "screens/desk_pages/settings_layout.h"
#include "screens/desk_pages/unavailable_page.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_desk_pages {

class Pages : public ::testing::Test {
protected:
    ~Pages() override { DeskPages::clear(); }
    QWidget* build(const AppRoute& route) {
        DeskPageContext context(coordinator, nullptr, &host);
        return buildRoutePage(route, context);
    }
    static QString unavailableText(QWidget* page) {
        const auto* label = page->findChild<QLabel*>(QStringLiteral("unavailableText"));
        return label ? label->text() : QStringLiteral("<missing>");
    }

    AppCoordinator coordinator;
    QWidget host;
};

TEST_F(Pages, AnUnregisteredScreenSaysItIsNotAvailable) {
    struct Case {
        AppRoutePtr route;
        const char* text;
    };
    const std::vector<Case> cases{
        {std::make_shared<HomeRoute>(), "The Home page is not available in this build yet."},
        {std::make_shared<TasksRoute>(), "The Tasks page is not available in this build yet."},
        {std::make_shared<MeetingDetailRoute>(QStringLiteral("m1")), "The Meeting details page is not available in this build yet."},
        {std::make_shared<GraphRoute>(), "The Knowledge graph page is not available in this build yet."},
        {std::make_shared<HistoryRoute>(), "The Dictation history page is not available in this build yet."},
        {std::make_shared<SignInRoute>(), "The Sign in page is not available in this build yet."},
    };
    for (const Case& c : cases) {
        QWidget* page = build(*c.route);
        EXPECT_TRUE(qobject_cast<UnavailablePage*>(page)) << c.text;
        EXPECT_EQ(page->parentWidget(), &host);
        EXPECT_EQ(unavailableText(page), QString::fromUtf8(c.text));
    }
}

TEST_F(Pages, ARegisteredBuilderBuildsItsKind) {
    QString seen;
    DeskPages::registerBuilder(RouteKind::MeetingDetail, [&seen](const AppRoute& route, DeskPageContext& context) {
        seen = static_cast<const MeetingDetailRoute&>(route).meetingId();
        auto* page = new QWidget(context.parent());
        page->setObjectName(QStringLiteral("meetingPage"));
        return page;
    });
    EXPECT_TRUE(DeskPages::hasBuilder(RouteKind::MeetingDetail));
    QWidget* page = build(MeetingDetailRoute(QStringLiteral("m-9")));
    EXPECT_EQ(page->objectName(), QStringLiteral("meetingPage"));
    EXPECT_EQ(page->parentWidget(), &host);
    EXPECT_EQ(seen, QStringLiteral("m-9"));
    EXPECT_TRUE(qobject_cast<UnavailablePage*>(build(MeetingsRoute()))) << "other kinds stay unavailable";
    DeskPages::unregisterBuilder(RouteKind::MeetingDetail);
    EXPECT_TRUE(qobject_cast<UnavailablePage*>(build(MeetingDetailRoute(QStringLiteral("m-9")))));
}

TEST_F(Pages, SettingsPanesShowInsideTheSettingsLayout) {
    auto* you = qobject_cast<SettingsLayout*>(build(SettingsYouRoute()));
    ASSERT_TRUE(you);
    EXPECT_EQ(you->pane(), SettingsPaneTarget::you);
    EXPECT_EQ(unavailableText(you), QStringLiteral("The You settings page is not available in this build yet."));

    DeskPages::registerBuilder(RouteKind::SettingsShortcuts, [](const AppRoute&, DeskPageContext& context) {
        auto* page = new QLabel(QStringLiteral("keys"), context.parent());
        page->setObjectName(QStringLiteral("shortcutsPane"));
        return static_cast<QWidget*>(page);
    });
    auto* shortcuts = qobject_cast<SettingsLayout*>(build(*settingsRouteFor(SettingsPaneTarget::shortcuts)));
    ASSERT_TRUE(shortcuts);
    ASSERT_TRUE(shortcuts->page());
    EXPECT_EQ(shortcuts->page()->objectName(), QStringLiteral("shortcutsPane"));
    EXPECT_TRUE(shortcuts->isAncestorOf(shortcuts->page()));

    // A registered settings frame goes around the pane's page.
    SettingsPaneTarget framed = SettingsPaneTarget::you;
    DeskPages::registerSettingsFrame([&framed](SettingsPaneTarget pane, QWidget* page, DeskPageContext& context) {
        framed = pane;
        auto* frame = new QWidget(context.parent());
        frame->setObjectName(QStringLiteral("settingsFrame"));
        page->setParent(frame);
        return frame;
    });
    auto* memory = qobject_cast<SettingsLayout*>(build(SettingsMemoryRoute()));
    ASSERT_TRUE(memory);
    EXPECT_EQ(framed, SettingsPaneTarget::memory);
    EXPECT_EQ(memory->page()->objectName(), QStringLiteral("settingsFrame"));
    EXPECT_EQ(unavailableText(memory), QStringLiteral("The Memory settings page is not available in this build yet."));
}

TEST_F(Pages, TheNoteRouteBuildsTheNoteBody) {
    auto* body = qobject_cast<DeskNoteRouteBody*>(build(DeskNoteRoute(QStringLiteral("n1"))));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->state().noteId(), QStringLiteral("n1"));
}

}  // namespace
}  // namespace tamvo
