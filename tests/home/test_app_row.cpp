// The hoverable desk row: hover colour, its fade on the clock, cursor and tap.

#include "clock/virtual_clock.h"
#include "screens/home/app_row.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace {

using std::chrono::milliseconds;

void enter(QWidget* w) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &event);
}

void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

class AppRowTest : public ::testing::Test {
protected:
    VirtualClock clock;
    ScopedClock scoped{clock};
};

TEST_F(AppRowTest, RestsOnTheLineColourAndHoversThirtyPercentTowardsTheCard) {
    EXPECT_EQ(AppRow::restColor(), QColor(0xEE, 0xEA, 0xE2));
    EXPECT_EQ(AppRow::hoverColor(), QColor(243, 240, 233));
    AppRow row(new QLabel(QStringLiteral("x")), nullptr, QMargins(12, 10, 12, 10));
    EXPECT_FALSE(row.hovered());
    EXPECT_EQ(row.background(), AppRow::restColor());
    EXPECT_EQ(row.layout()->contentsMargins(), QMargins(12, 10, 12, 10));
}

TEST_F(AppRowTest, HoverFadesInOver150MillisecondsOnTheClock) {
    AppRow row(new QLabel(QStringLiteral("x")), nullptr, QMargins());
    enter(&row);
    EXPECT_TRUE(row.hovered());
    EXPECT_EQ(row.background(), AppRow::restColor());  // nothing moves until the clock does

    clock.advance(milliseconds(48));
    const QColor part = row.background();
    EXPECT_GT(part.red(), AppRow::restColor().red());
    EXPECT_LT(part.blue(), AppRow::hoverColor().blue());

    clock.advance(milliseconds(110));
    EXPECT_EQ(row.background(), AppRow::hoverColor());

    leave(&row);
    EXPECT_FALSE(row.hovered());
    clock.advance(milliseconds(160));
    EXPECT_EQ(row.background(), AppRow::restColor());
}

TEST_F(AppRowTest, TheFadeFollowsTheDeskCurve) {
    EXPECT_DOUBLE_EQ(AppRow::easedProgress(0.0), 0.0);
    EXPECT_DOUBLE_EQ(AppRow::easedProgress(1.0), 1.0);
    // (0.32, 0.72, 0, 1) rises fast and settles slowly.
    EXPECT_GT(AppRow::easedProgress(0.25), 0.5);
    EXPECT_GT(AppRow::easedProgress(0.5), 0.85);
    EXPECT_LT(AppRow::easedProgress(0.5), 1.0);
    EXPECT_LT(AppRow::easedProgress(0.25), AppRow::easedProgress(0.5));
}

TEST_F(AppRowTest, RepeatedEnterOrLeaveChangesNothing) {
    AppRow row(nullptr, nullptr, QMargins());
    leave(&row);
    EXPECT_FALSE(row.hovered());
    clock.advance(milliseconds(200));
    EXPECT_EQ(row.background(), AppRow::restColor());
    enter(&row);
    clock.advance(milliseconds(200));
    enter(&row);
    EXPECT_TRUE(row.hovered());
    EXPECT_EQ(row.background(), AppRow::hoverColor());
    EXPECT_EQ(clock.pendingCount(), 0u);  // no ticker left running
}

TEST_F(AppRowTest, ATappableRowShowsTheHandAndRunsItsAction) {
    int taps = 0;
    AppRow row(new QLabel(QStringLiteral("x")), [&] { ++taps; }, QMargins());
    row.resize(200, 40);
    EXPECT_TRUE(row.tappable());
    EXPECT_EQ(row.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 1);
}

TEST_F(AppRowTest, ARowWithoutActionShowsTheArrowAndIgnoresClicks) {
    AppRow row(new QLabel(QStringLiteral("x")), nullptr, QMargins());
    row.resize(200, 40);
    int tapped = 0;
    QObject::connect(&row, &AppRow::tapped, [&] { ++tapped; });
    EXPECT_FALSE(row.tappable());
    EXPECT_EQ(row.cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(tapped, 1);  // the click reaches the row, which has nothing to run
}

}  // namespace
}  // namespace tamvo
