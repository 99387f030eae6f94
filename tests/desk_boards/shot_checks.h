#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdlib>

namespace tamvo::test {

// `top` (possibly translucent) drawn over the opaque `below`.
inline QColor over(const QColor& top, const QColor& below) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)), float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

// Whether the pixel at the logical point `at` of a grabbed widget is `expected`, give or take
// rounding.
inline bool pixelIs(const QImage& shot, QPoint at, const QColor& expected, int tolerance = 2) {
    const QColor got(shot.pixel(at * shot.devicePixelRatio()));
    return std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
           std::abs(got.blue() - expected.blue()) <= tolerance;
}

// How many pixels inside the logical rectangle `box` of a grabbed widget are dark enough to be
// text in the ink colour (any anti-aliased glyph has some).
inline int inkPixels(const QImage& shot, const QRect& box) {
    const qreal ratio = shot.devicePixelRatio();
    const QRect area = QRect((box.topLeft() * ratio), (box.size() * ratio)).intersected(shot.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c(shot.pixel(x, y));
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110) ++count;
        }
    return count;
}

// The rightmost column inside `box` that holds an ink pixel, in logical coordinates; -1 when none.
inline int inkRightEdge(const QImage& shot, const QRect& box) {
    const qreal ratio = shot.devicePixelRatio();
    const QRect area = QRect((box.topLeft() * ratio), (box.size() * ratio)).intersected(shot.rect());
    for (int x = area.right(); x >= area.left(); --x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor c(shot.pixel(x, y));
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110) return int(x / ratio);
        }
    return -1;
}

// The leftmost such column; -1 when none.
inline int inkLeftEdge(const QImage& shot, const QRect& box) {
    const qreal ratio = shot.devicePixelRatio();
    const QRect area = QRect((box.topLeft() * ratio), (box.size() * ratio)).intersected(shot.rect());
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor c(shot.pixel(x, y));
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110) return int(x / ratio);
        }
    return -1;
}

}  // namespace tamvo::test
