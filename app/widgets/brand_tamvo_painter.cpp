#include "widgets/brand_tamvo_painter.h"

#include <QPainter>
#include <QPen>

namespace tamvo {

BrandTamvoPainter::BrandTamvoPainter(AssistantMode mode, bool hovered) : _mode(mode), _hovered(hovered) {}

bool BrandTamvoPainter::shouldRepaint(const BrandTamvoPainter& old) const {
    return old._mode != _mode || old._hovered != _hovered;
}

std::array<QPainterPath, 2> BrandTamvoPainter::strokes() {
    QPainterPath first(QPointF(-6.5, -4));
    first.cubicTo(QPointF(-6, -17.5), QPointF(9.5, -17.5), QPointF(12, -4));
    first.cubicTo(QPointF(13.5, 4), QPointF(4.5, 5), QPointF(0, 5));

    QPainterPath second(QPointF(-15, 4));
    second.cubicTo(QPointF(-14, 0), QPointF(-10.5, 0), QPointF(-9.5, 4));
    second.cubicTo(QPointF(-8, 11.5), QPointF(-3.5, 11.5), QPointF(-2, 4));
    second.cubicTo(QPointF(0, -5), QPointF(3.5, 2), QPointF(5.5, 6));
    second.cubicTo(QPointF(8, 11), QPointF(12, 11), QPointF(15, 4));
    return {first, second};
}

void BrandTamvoPainter::paint(QPainter& painter, QSizeF size) const {
    painter.save();
    painter.translate(size.width() / 2, size.height() / 2);
    const qreal scale = size.width() / kBox;
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor::fromRgba(kInk), kStrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const QPainterPath& stroke : strokes()) painter.drawPath(stroke);
    painter.restore();
}

}  // namespace tamvo
