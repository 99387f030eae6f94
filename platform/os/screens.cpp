#include "os/screens.h"

namespace tamvo::os {

Screens::~Screens() = default;

double Screens::flipLine() const {
    const QList<Screen> all = screens();
    if (all.isEmpty()) return 0;
    return all.first().frame.y() + all.first().frame.height();
}

QRectF flippedRect(const QRectF& rect, double height) {
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF flippedPoint(const QPointF& point, double height) { return QPointF(point.x(), height - point.y()); }

}  // namespace tamvo::os
