#include "screens/boards/sparkle_burst.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamvo {

namespace {

// The standard ease-out: cubic Bézier (0, 0), (0.58, 1).
double easeOut(double p) {
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(p);
}

}  // namespace

std::vector<SparkleDot> sparkleBurstDots(double width, double height, double p) {
    constexpr int kDots = 14;
    const double t = easeOut(p);
    const double opacity = std::clamp(1.0 - p, 0.0, 1.0);
    std::vector<SparkleDot> dots;
    dots.reserve(kDots);
    for (int i = 0; i < kDots; ++i) {
        const double angle = i * 2.0 * std::numbers::pi / kDots;
        const int ring = i % 3;
        const double distance = (55.0 + 30.0 * ring) * t;
        SparkleDot dot;
        dot.centre = QPointF(width / 2 + std::cos(angle) * distance, height / 2 + std::sin(angle) * distance);
        dot.radius = (i % 2 == 0 ? 3.5 : 2.5) * (1.2 - 0.4 * p);
        dot.opacity = opacity;
        dot.ring = ring;
        dots.push_back(dot);
    }
    return dots;
}

}  // namespace tamvo
