#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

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

}  // namespace tamvo::test
