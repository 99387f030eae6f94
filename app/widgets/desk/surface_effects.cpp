#include "widgets/desk/surface_effects.h"

#include <QPainter>

namespace tamvo {

ScaleEffect::ScaleEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ScaleEffect::setScale(qreal scale) {
    if (_scale == scale) return;
    _scale = scale;
    update();
}

void ScaleEffect::draw(QPainter* painter) {
    if (_scale == 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(box.center());
    painter->scale(_scale, _scale);
    painter->translate(-box.center());
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

FadeShiftEffect::FadeShiftEffect(QObject* parent) : QGraphicsEffect(parent) {}

void FadeShiftEffect::set(qreal opacity, qreal shift) {
    if (_opacity == opacity && _shift == shift) return;
    _opacity = opacity;
    _shift = shift;
    updateBoundingRect();
    update();
}

QRectF FadeShiftEffect::boundingRectFor(const QRectF& rect) const { return rect.adjusted(0, 0, 0, _shift); }

void FadeShiftEffect::draw(QPainter* painter) {
    if (_opacity >= 1 && _shift == 0) {
        drawSource(painter);
        return;
    }
    if (_opacity <= 0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
    painter->save();
    painter->setOpacity(painter->opacity() * _opacity);
    painter->drawPixmap(QPointF(offset) + QPointF(0, _shift), pixmap);
    painter->restore();
}

}  // namespace tamvo
