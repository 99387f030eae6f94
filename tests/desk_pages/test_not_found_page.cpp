#include "routes/app_coordinator.h"
#include "screens/desk_pages/desk_pages.h"
#include "screens/desk_pages/not_found_page.h"

#include <QLabel>
#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_not_found_page {

class NotFound : public ::testing::Test {
protected:
    NotFound() { AuthGate::isSignedIn = [] { return true; }; }
    ~NotFound() override {
        AuthGate::isSignedIn = {};
        DeskPages::clear();
    }
    QWidget* page(const char* uri) {
        const AppRoutePtr route = AppCoordinator::parseRouteFromUri(QUrl(QString::fromUtf8(uri)));
        EXPECT_EQ(route->kind(), RouteKind::NotFound);
        DeskPageContext context(coordinator, nullptr, &host);
        return buildRoutePage(*route, context);
    }
    static QString labelText(QWidget* page, const char* name) {
        const auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }

    AppCoordinator coordinator;
    QWidget host;
};

TEST_F(NotFound, NamesTheUnmatchedPath) {
    QWidget* notFound = page("/foo/bar");
    EXPECT_EQ(notFound->parentWidget(), &host);
    EXPECT_EQ(labelText(notFound, "notFoundTitle"), QStringLiteral("Page not found"));
    EXPECT_EQ(labelText(notFound, "notFoundMessage"), QStringLiteral("No Desk route matches /foo/bar."));
    EXPECT_EQ(labelText(page("/tasks/?x=1"), "notFoundMessage"), QStringLiteral("No Desk route matches /tasks/."))
        << "the path only, without the query";
    EXPECT_EQ(labelText(page("/Tasks"), "notFoundMessage"), QStringLiteral("No Desk route matches /Tasks."));
}

TEST_F(NotFound, GoToHomeReplacesTheNavigation) {
    coordinator.replace(std::make_shared<TasksRoute>());
    coordinator.push(std::make_shared<NotFoundRoute>(QUrl(QStringLiteral("/foo/bar"))));
    ASSERT_EQ(coordinator.history().size(), 2u);
    QWidget* notFound = page("/foo/bar");
    auto* home = notFound->findChild<QAbstractButton*>(QStringLiteral("goHome"));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->text(), QStringLiteral("Go to Home"));
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/"));
    EXPECT_EQ(coordinator.history().size(), 1u);
}

TEST_F(NotFound, TheCardIsAtMost420Wide) {
    QWidget* notFound = page("/foo/bar");
    notFound->resize(1200, 800);
    notFound->show();
    auto* card = notFound->findChild<QWidget*>(QStringLiteral("notFoundCard"));
    ASSERT_TRUE(card);
    EXPECT_LE(card->width(), NotFoundPage::kMaxWidth);
    EXPECT_NEAR(card->geometry().center().x(), notFound->width() / 2, 2) << "centred";
}

}  // namespace
}  // namespace tamvo
