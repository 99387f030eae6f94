#include "widgets/lightning_mark.h"

#include <QImage>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_lightning_mark {

constexpr QRgb kBackground = 0xFFF5F2EB;
constexpr QRgb kInk = 0xFF1A1815;

QImage rendered(LightningMark& mark) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(LightningMark, IsA40PointSquareWhateverSizeItIsGiven) {
    for (const qreal size : {20.0, 12.0, 64.0}) {
        LightningMark mark(size);
        EXPECT_EQ(mark.markSize(), size);
        EXPECT_EQ(mark.size(), QSize(40, 40)) << size;
        EXPECT_EQ(mark.sizeHint(), QSize(40, 40)) << size;
        EXPECT_EQ(mark.minimumSize(), QSize(40, 40)) << size;
        EXPECT_EQ(mark.maximumSize(), QSize(40, 40)) << size;
    }
}

TEST(LightningMark, SizeDoesNotChangeTheDrawing) {
    LightningMark reference(20);
    const QImage expected = rendered(reference);
    for (const qreal size : {12.0, 64.0}) {
        LightningMark mark(size);
        EXPECT_EQ(rendered(mark), expected) << size;
    }
}

TEST(LightningMark, LetterAndFont) {
    EXPECT_EQ(LightningMark::initial(), QStringLiteral("T"));
    const QFont font = LightningMark::letterFont();
    EXPECT_EQ(font.family(), QStringLiteral("Georgia"));
    EXPECT_EQ(font.pixelSize(), 20);
    EXPECT_EQ(font.weight(), QFont::Weight(600));
}

TEST(LightningMark, BadgePixels) {
    LightningMark mark(20);
    const QImage image = rendered(mark);
    struct Sample {
        QPoint at;
        QRgb colour;
        const char* what;
    };
    const std::vector<Sample> samples{
        // Outside the rounded corners.
        {{0, 0}, 0, "top left corner"},
        {{39, 0}, 0, "top right corner"},
        {{1, 38}, 0, "bottom left corner"},
        {{38, 38}, 0, "bottom right corner"},
        // The one-point border along the straight edges.
        {{20, 0}, kInk, "top border"},
        {{0, 20}, kInk, "left border"},
        {{39, 20}, kInk, "right border"},
        {{20, 39}, kInk, "bottom border"},
        // The background around the letter.
        {{20, 3}, kBackground, "above the letter"},
        {{4, 20}, kBackground, "left of the letter"},
        {{35, 20}, kBackground, "right of the letter"},
        {{20, 36}, kBackground, "below the letter"},
        {{10, 10}, kBackground, "inside the top left corner"},
    };
    for (const Sample& sample : samples)
        EXPECT_EQ(image.pixel(sample.at), sample.colour)
            << sample.what << ": " << std::hex << image.pixel(sample.at);
}

TEST(LightningMark, LetterIsCentredInInk) {
    LightningMark mark(20);
    const QImage image = rendered(mark);
    // Well inside the border and its rounded corners, every pixel that is not background
    // belongs to the letter.
    QRect ink;
    QRgb darkest = kBackground;
    for (int y = 4; y < 36; ++y) {
        for (int x = 4; x < 36; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == kBackground) continue;
            ink |= QRect(x, y, 1, 1);
            if (qGray(pixel) < qGray(darkest)) darkest = pixel;
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_EQ(darkest, kInk);
    // The letter sits in the 20-point line centred in the box, and is centred across.
    EXPECT_GE(ink.top(), 10);
    EXPECT_LE(ink.bottom(), 30);
    EXPECT_GE(ink.height(), 10);
    EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, 20.0, 1.5);
}

}  // namespace
}  // namespace tamvo
