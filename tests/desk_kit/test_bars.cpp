#include "kit_test_support.h"
#include "theme/canvas.h"
#include "widgets/desk/desktop_setup_bar.h"
#include "widgets/desk/desktop_title_bar.h"
#include "widgets/desk/feedback_text_button.h"
#include "widgets/desk/nav_item.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_bars {

using test::near;

TEST(DesktopSetupBar, SignOutOnlyWhenOffered) {
    DesktopSetupBar signIn(QStringLiteral("Sign in"));
    EXPECT_FALSE(signIn.signOutButton()->isVisibleTo(&signIn));
    EXPECT_EQ(signIn.label(), QStringLiteral("Sign in"));

    DesktopSetupBar setup(QStringLiteral("Setup"), true);
    setup.resize(600, setup.height());
    setup.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(setup.signOutButton()->isVisibleTo(&setup));
    EXPECT_EQ(setup.signOutButton()->text(), QStringLiteral("Sign out"));
    EXPECT_EQ(setup.signOutButton()->geometry().right(), 600 - 20 - 1);
    QSignalSpy signOut(&setup, &DesktopSetupBar::signOutRequested);
    QTest::mouseClick(setup.signOutButton(), Qt::LeftButton);
    EXPECT_EQ(signOut.count(), 1);
    setup.setOffersSignOut(false);
    EXPECT_FALSE(setup.signOutButton()->isVisibleTo(&setup));
}

TEST(DesktopSetupBar, BrandDoesNothingAndTheBarMovesTheWindow) {
    DesktopSetupBar bar(QStringLiteral("Setup"), true);
    bar.resize(600, bar.height());
    bar.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.height(), 38);
    EXPECT_EQ(bar.brand()->geometry().left(), 88);
    QSignalSpy drag(&bar, &DeskTopBar::dragRequested);
    QSignalSpy zoom(&bar, &DeskTopBar::zoomRequested);
    QSignalSpy signOut(&bar, &DesktopSetupBar::signOutRequested);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.brand()->geometry().center());
    EXPECT_EQ(signOut.count(), 0);
    EXPECT_EQ(drag.count(), 0);

    // Press on an empty stretch and move: one move request for the whole gesture.
    const QPoint start(300, 19);
    QTest::mousePress(&bar, Qt::LeftButton, {}, start);
    for (int dx : {2, 20, 40}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), bar.mapToGlobal(QPointF(start + QPoint(dx, 0))),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&bar, &move);
    }
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, start + QPoint(40, 0));
    EXPECT_EQ(drag.count(), 1);
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, start);
    EXPECT_EQ(zoom.count(), 1);
}

TEST(DesktopTitleBar, BrandGoesHomeAndFeedbackHasItsAction) {
    DesktopTitleBar bar(QStringLiteral("Tasks"));
    bar.resize(700, bar.height());
    bar.show();
    QCoreApplication::processEvents();
    QSignalSpy home(&bar, &DesktopTitleBar::homeRequested);
    QSignalSpy feedback(&bar, &DesktopTitleBar::feedbackRequested);
    QSignalSpy drag(&bar, &DeskTopBar::dragRequested);
    auto* brand = qobject_cast<QAbstractButton*>(bar.brand());
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->text(), QStringLiteral("Tamvo"));
    QTest::mouseClick(brand, Qt::LeftButton);
    EXPECT_EQ(home.count(), 1);
    EXPECT_EQ(bar.feedbackButton()->text(), QStringLiteral("Give us feedback"));
    QTest::mouseClick(bar.feedbackButton(), Qt::LeftButton);
    EXPECT_EQ(feedback.count(), 1);
    // A drag that starts on the brand word does not move the window.
    QTest::mousePress(brand, Qt::LeftButton, {}, QPoint(2, 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 2), brand->mapToGlobal(QPointF(40, 2)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(brand, &move);
    QTest::mouseRelease(brand, Qt::LeftButton, {}, QPoint(40, 2));
    EXPECT_EQ(drag.count(), 0);
}

TEST(DesktopTitleBar, LongBreadcrumbIsCutAndFeedbackKeepsItsPlace) {
    DesktopTitleBar bar(QStringLiteral("Notes / ") + QString(QStringLiteral("A very long page title ")).repeated(10));
    bar.resize(520, bar.height());
    bar.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.shownLabel().endsWith(QChar(0x2026))) << bar.shownLabel().toStdString();
    EXPECT_TRUE(bar.label().startsWith(QStringLiteral("Notes / A very long")));
    EXPECT_EQ(bar.feedbackButton()->geometry().right(), 520 - 20 - 1);
    const auto* label = bar.findChild<QLabel*>(QStringLiteral("barLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->geometry().right(), bar.feedbackButton()->geometry().left());

    bar.setBreadcrumb(QStringLiteral("Home"));
    EXPECT_EQ(bar.shownLabel(), QStringLiteral("Home"));
}

TEST(FeedbackTextButton, TurnsAccentWhileHovered) {
    FeedbackTextButton link(QStringLiteral("Give us feedback"));
    EXPECT_EQ(link.textColour(), QColor::fromRgba(Canvas::muted));
    test::hover(link, true);
    EXPECT_EQ(link.textColour(), QColor::fromRgba(Canvas::accent));
    test::hover(link, false);
    EXPECT_EQ(link.textColour(), QColor::fromRgba(Canvas::muted));
}

TEST(NavItem, ActiveLook) {
    NavItem item(QIcon(), QIcon(), QStringLiteral("Tasks"), false);
    EXPECT_EQ(item.height(), 36);
    EXPECT_EQ(item.fillColour().alpha(), 0);
    EXPECT_EQ(item.labelColour(), QColor::fromRgba(Canvas::muted));
    EXPECT_EQ(item.labelFont().weight(), QFont::Normal);

    item.setActive(true);
    test::runAnimation(item, QStringLiteral("navLook"), 75);
    EXPECT_GT(item.fillColour().alphaF(), 0.0);
    EXPECT_LT(item.fillColour().alphaF(), 0.10);
    test::runAnimation(item, QStringLiteral("navLook"));
    EXPECT_NEAR(item.fillColour().alphaF(), 0.10, 0.005);
    EXPECT_EQ(item.fillColour().rgb(), QColor::fromRgba(Canvas::accent).rgb());
    EXPECT_NEAR(item.borderColour().alphaF(), 0.25, 0.005);
    EXPECT_TRUE(near(item.labelColour(), QColor::fromRgba(Canvas::ink)));
    EXPECT_EQ(item.labelFont().weight(), QFont::DemiBold);

    QSignalSpy clicked(&item, &NavItem::clicked);
    item.resize(200, 36);
    QTest::mouseClick(&item, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
}  // namespace tamvo
