#include "kit_test_support.h"
#include "theme/canvas.h"
#include "widgets/desk/pressable.h"
#include "widgets/desk/sliding_pill_tabs.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_sliding_pill_tabs {

using test::near;
using test::runAnimation;

TEST(SlidingPillTabs, PillPlacesInA200PixelBox) {
    SlidingPillTabs tabs({QStringLiteral("Summary"), QStringLiteral("Transcript")}, 0);
    tabs.resize(200, tabs.height());
    EXPECT_EQ(tabs.height(), 32 + 8);
    EXPECT_EQ(tabs.pillRect(), QRectF(4, 0, 92, 32));
    EXPECT_EQ(tabs.pillRectFor(1), QRectF(96, 0, 92, 32));

    SlidingPillTabs three({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, 2);
    three.resize(308, three.height());  // inner width 300: pills of 292 / 3
    EXPECT_NEAR(three.pillRect().left(), 2 * 292.0 / 3 + 4, 1e-9);
    EXPECT_NEAR(three.pillRect().width(), 292.0 / 3, 1e-9);
}

TEST(SlidingPillTabs, SlidesOver280msEaseOutCubic) {
    SlidingPillTabs tabs({QStringLiteral("List"), QStringLiteral("Board")}, 0);
    tabs.resize(200, tabs.height());
    tabs.setSelectedIndex(1);
    EXPECT_EQ(tabs.selectedIndex(), 1);
    EXPECT_EQ(tabs.pillRect().left(), 4);  // nothing moves before the first frame
    runAnimation(tabs, QStringLiteral("pillSlide"), 140);
    const qreal eased = Canvas::easeOutCubic().valueForProgress(0.5);
    EXPECT_NEAR(tabs.pillRect().left(), 4 + eased * 92, 1e-6);
    runAnimation(tabs, QStringLiteral("pillSlide"));
    EXPECT_EQ(tabs.pillRect().left(), 96);
}

TEST(SlidingPillTabs, TapReportsTheIndexAndLabelsFollowTheSelection) {
    SlidingPillTabs tabs({QStringLiteral("Summary"), QStringLiteral("Transcript")}, 0);
    tabs.resize(200, tabs.height());
    tabs.show();
    QSignalSpy changed(&tabs, &SlidingPillTabs::changed);
    auto* second = tabs.findChild<Pressable*>(QStringLiteral("tab1"));
    ASSERT_NE(second, nullptr);
    EXPECT_DOUBLE_EQ(second->pressedScale(), 0.98);
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toInt(), 1);
    // The owner decides; until it answers, the selection stays.
    EXPECT_EQ(tabs.selectedIndex(), 0);

    const auto labelColour = [&](int i) {
        return tabs.findChild<QLabel*>(QStringLiteral("tabLabel%1").arg(i))->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(labelColour(0), QColor::fromRgba(Canvas::card));
    EXPECT_EQ(labelColour(1), QColor::fromRgba(Canvas::muted));
    tabs.setSelectedIndex(1);
    runAnimation(tabs, QStringLiteral("tabLabelStyle0"));
    runAnimation(tabs, QStringLiteral("tabLabelStyle1"));
    EXPECT_TRUE(near(labelColour(0), QColor::fromRgba(Canvas::muted)));
    EXPECT_TRUE(near(labelColour(1), QColor::fromRgba(Canvas::card)));
    EXPECT_EQ(tabs.findChild<QLabel*>(QStringLiteral("tabLabel1"))->font().weight(), QFont::DemiBold);
    EXPECT_EQ(tabs.findChild<QLabel*>(QStringLiteral("tabLabel0"))->font().weight(), QFont::Medium);
}

TEST(SlidingPillTabs, DrawsTheAccentPillOverTheQuietTrack) {
    SlidingPillTabs tabs({QStringLiteral("A"), QStringLiteral("B")}, 1);
    tabs.resize(200, tabs.height());
    const QImage image = test::rendered(tabs);
    // Inside the pill on the right half, clear of the centred label.
    const QColor pill = image.pixelColor(4 + 96 + 12, 4 + 16);
    EXPECT_TRUE(near(pill, QColor::fromRgba(Canvas::accent))) << test::describe(pill).toStdString();
    const QColor track = image.pixelColor(4 + 40, 4 + 16);
    EXPECT_FALSE(near(track, QColor::fromRgba(Canvas::accent), 20));
    EXPECT_GT(track.alpha(), 150);
}

}  // namespace
}  // namespace tamvo
