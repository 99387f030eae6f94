#include "os/linux/window_buffer.h"

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace tamvo::os {
namespace test_window_buffer {

// Fills itself with one colour, so that what reaches its buffer can be read back.
class Filled : public QWidget {
public:
    explicit Filled(QColor colour, QWidget* parent = nullptr) : QWidget(parent), _colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _colour); }

private:
    QColor _colour;
};

}  // namespace test_window_buffer
using namespace test_window_buffer;

TEST(WindowBuffer, OnlyAShownWindowHasItsBufferPrepared) {
    EXPECT_FALSE(prepareWindowBuffer(nullptr));
    Filled window(Qt::red);
    window.resize(300, 200);
    // Not shown yet: there is nothing to draw into.
    EXPECT_FALSE(prepareWindowBuffer(&window));
    auto* child = new Filled(Qt::blue, &window);
    child->setGeometry(10, 10, 50, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A widget inside the window has no buffer of its own.
    EXPECT_FALSE(prepareWindowBuffer(child));
    EXPECT_TRUE(prepareWindowBuffer(&window));
}

TEST(WindowBuffer, TheFirstPaintingDrawsIntoThePreparedBufferAtTheWindowsSize) {
    Filled window(QColor(0x8b, 0x6b, 0x3d));
    window.resize(640, 420);
    window.show();
    // Prepared before the window's first painting, as the launch does.
    ASSERT_TRUE(prepareWindowBuffer(&window));
    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), window.size());
    const auto* before = dynamic_cast<const QImage*>(store->paintDevice());
    ASSERT_NE(before, nullptr);
    const uchar* bits = before->constBits();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The painting went into that same buffer, whole.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto* image = dynamic_cast<const QImage*>(store->paintDevice());
        return image && image->pixelColor(5, 5) == QColor(0x8b, 0x6b, 0x3d) &&
               image->pixelColor(630, 410) == QColor(0x8b, 0x6b, 0x3d);
    }));
    const auto* after = dynamic_cast<const QImage*>(store->paintDevice());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->constBits(), bits) << "the first painting made a buffer of its own";
    EXPECT_EQ(after->size(), window.size() * window.devicePixelRatio());
}

}  // namespace tamvo::os
