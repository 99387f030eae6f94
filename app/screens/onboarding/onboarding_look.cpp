#include "screens/onboarding/onboarding_look.h"

#include <QPointF>

namespace tamvo::onboarding_look {

QEasingCurve motionCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.32, 0.72), QPointF(0.0, 1.0), QPointF(1.0, 1.0));
    return curve;
}

}  // namespace tamvo::onboarding_look
