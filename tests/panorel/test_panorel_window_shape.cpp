#include "window_shape.h"

#include "os/fake/fake_compositing.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace panorel {
namespace test_window_shape {

// A frameless window 300 by 100 holding a pill 160 by 52 at (20, 24), drawn 6 inside for its
// shadow, and a card whose shape is declared but which is hidden.
struct Panel {
    QWidget window{nullptr, Qt::FramelessWindowHint};
    QWidget* pill = new QWidget(&window);
    QWidget* card = new QWidget(&window);

    Panel() {
        window.resize(300, 100);
        pill->setGeometry(20, 24, 160, 52);
        pill->setProperty(WindowShape::kInsetProperty, 6.0);
        pill->setProperty(WindowShape::kRadiusProperty, -1.0);
        card->setGeometry(190, 10, 100, 80);
        card->setProperty(WindowShape::kRadiusProperty, 12.0);
        card->hide();
    }
};

}  // namespace test_window_shape
using namespace test_window_shape;

TEST(WindowShape, TheWindowIsWhatItsWidgetsDeclare) {
    Panel p;
    p.window.show();
    const QRegion shape = WindowShape::declaredRegion(p.window);
    EXPECT_TRUE(shape.contains(QPoint(100, 50))) << "inside the pill";
    EXPECT_FALSE(shape.contains(QPoint(23, 27))) << "the shadow's room around it";
    EXPECT_FALSE(shape.contains(QPoint(28, 32))) << "beyond its round end";
    EXPECT_TRUE(shape.contains(QPoint(40, 50))) << "its round end";
    EXPECT_FALSE(shape.contains(QPoint(240, 50))) << "a hidden card is no part of it";
    EXPECT_FALSE(shape.contains(QPoint(2, 2)));
    p.card->show();
    EXPECT_TRUE(WindowShape::declaredRegion(p.window).contains(QPoint(240, 50)));
    EXPECT_FALSE(WindowShape::declaredRegion(p.window).contains(QPoint(191, 11))) << "its rounded corner";

    QWidget bare;
    bare.resize(50, 50);
    bare.show();
    EXPECT_TRUE(WindowShape::declaredRegion(bare).isEmpty()) << "nothing declared: no shape";
}

TEST(WindowShape, HalfCoveredPixelsCountAsDrawn) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 127));
    image.setPixel(1, 0, qRgba(0, 0, 0, 128));
    image.setPixel(2, 0, qRgba(0, 0, 0, 255));
    image.setPixel(3, 0, qRgba(0, 0, 0, 0));
    EXPECT_EQ(WindowShape::drawnRegion(image), QRegion(1, 0, 2, 1));
}

TEST(WindowShape, OnlyWithoutACompositorAndItFollowsTheContent) {
    {
        tamvo::os::FakeCompositing composited(true);
        Panel p;
        WindowShape::follow(p.window);
        EXPECT_EQ(WindowShape::of(p.window), nullptr) << "a compositing manager blends see-through windows";
    }
    tamvo::os::FakeCompositing bare(false);
    Panel p;
    WindowShape::follow(p.window);
    ASSERT_NE(WindowShape::of(p.window), nullptr);
    WindowShape::follow(p.window);
    EXPECT_EQ(p.window.findChildren<WindowShape*>().size(), 1) << "once";
    p.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.window.mask().isEmpty(); }, 5000));
    EXPECT_EQ(p.window.mask(), WindowShape::declaredRegion(p.window));
    EXPECT_FALSE(p.window.mask().contains(QPoint(2, 2)));
    // The card comes: the shape takes it in.
    p.card->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.window.mask().contains(QPoint(240, 50)); }, 5000));
    // The pill moves: the shape follows.
    p.pill->move(120, 24);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.window.mask().contains(QPoint(100, 50)); }, 5000));
}

}  // namespace panorel
