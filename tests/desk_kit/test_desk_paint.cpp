#include "widgets/desk/desk_paint.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace tamvo {
namespace {

struct ShadowCase {
    const char* name;
    QRectF surface;
    qreal radius;
    deskpaint::Shadow shadow;
    qreal ratio;
};

// Paints the shadow onto a transparent image of the given pixel ratio; `inPlace` draws it without
// the cache (a world transform that is not a plain move is never cached, and one this close to
// none moves nothing by a visible fraction of a pixel).
QImage paintedShadow(const ShadowCase& c, bool inPlace) {
    QImage image(QSize(700, 420) * c.ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (inPlace) painter.setWorldTransform(QTransform(1, 1e-9, 0, 1, 0, 0));
    deskpaint::paintShadow(painter, c.surface, c.radius, c.shadow);
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x])),
                                std::abs(qRed(rowA[x]) - qRed(rowB[x])), std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                                std::abs(qBlue(rowA[x]) - qBlue(rowB[x]))});
        }
    }
    return largest;
}

// Large surfaces keep only their shadow's corners and edges and draw the middle by repeating one
// column and row; every size, fraction of a pixel and pixel ratio must give what drawing the
// shades in place gives, small surfaces (drawn from a whole image) as much as large ones.
TEST(DeskPaint, ACachedShadowIsTheShadowDrawnInPlace) {
    const ShadowCase cases[] = {
        {"sign-in card", QRectF(24, 30, 370, 212), 14, deskpaint::Shadow::card, 1},
        {"card at a fraction", QRectF(20.5, 16.25, 401.75, 97.5), 12, deskpaint::Shadow::card, 1},
        {"card at twice the pixels", QRectF(18.5, 12, 300.25, 150.5), 14, deskpaint::Shadow::card, 2},
        {"wide pill", QRectF(12, 40, 520, 27), 13.5, deskpaint::Shadow::small, 1},
        {"pill at a fraction", QRectF(11.75, 40.5, 203.5, 33), 16.5, deskpaint::Shadow::small, 2},
        {"small badge", QRectF(30, 30, 40, 20), 10, deskpaint::Shadow::small, 1},
        {"square card", QRectF(15, 15, 60, 300), 8, deskpaint::Shadow::card, 1},
    };
    for (const ShadowCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(largestDifference(paintedShadow(c, false), paintedShadow(c, true)), 2);
    }
}

// The same shadow drawn twice (the second from the cache) lands on the same pixels, and a
// larger surface's shadow is more than a larger copy of a smaller one's corners.
TEST(DeskPaint, AShadowFromTheCacheIsTheSameEachTimeAndFollowsTheSurface) {
    const ShadowCase card{"card", QRectF(40, 40, 420, 240), 14, deskpaint::Shadow::card, 1};
    const QImage first = paintedShadow(card, false);
    EXPECT_EQ(first, paintedShadow(card, false));
    ShadowCase taller = card;
    taller.surface.setHeight(300);
    const QImage tall = paintedShadow(taller, false);
    // Under the first surface's bottom edge the taller one still shades the same as beside it.
    EXPECT_EQ(qAlpha(first.pixel(250, 283)), qAlpha(tall.pixel(250, 343)));
    EXPECT_GT(qAlpha(first.pixel(250, 283)), 0);
    EXPECT_GT(qAlpha(tall.pixel(250, 290)), qAlpha(first.pixel(250, 290)));
}

}  // namespace
}  // namespace tamvo
