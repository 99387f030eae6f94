#include "widgets/desk/app_card.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/transition.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tamvo {

namespace {
// How far the hover tint moves the card colour toward the accent.
constexpr qreal kCardHoverTint = 0.05;

QMargins roundedOut(const QMarginsF& m) {
    return QMargins(qCeil(m.left()), qCeil(m.top()), qCeil(m.right()), qCeil(m.bottom()));
}
}  // namespace

AppCard::AppCard(QWidget* child, QWidget* parent) : AppCard(child, std::nullopt, parent) {}

AppCard::AppCard(QWidget* child, std::optional<QMargins> padding, QWidget* parent)
    : TapSurface(parent),
      _layout(new QVBoxLayout(this)),
      _padding(padding),
      _hover(new Transition(QStringLiteral("cardSurface"), Canvas::kSurfaceMs, Canvas::motionCurve(), 0,
                            [this] { update(); }, this)) {
    setObjectName(QStringLiteral("appCard"));
    _layout->setSpacing(0);
    applyMargins();
    setChild(child);
}

void AppCard::setChild(QWidget* child) {
    if (_child == child) return;
    if (_child) {
        _layout->removeWidget(_child);
        delete _child;
    }
    _child = child;
    if (_child) {
        _layout->addWidget(_child);
        _child->installEventFilter(this);
        applyClip();
    }
}

void AppCard::setClipsContent(bool clip) {
    _clip = clip;
    applyClip();
}

QRectF AppCard::surfaceRect() const {
    return QRectF(rect()).marginsRemoved(deskpaint::shadowRoom(deskpaint::Shadow::card));
}

bool AppCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _child && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) applyClip();
    return TapSurface::eventFilter(watched, event);
}

void AppCard::applyClip() {
    if (!_child) return;
    if (!_clip) {
        _child->clearMask();
        return;
    }
    // The child's part of the rounded surface; only the corners are ever cut.
    QPainterPath shape;
    shape.addRoundedRect(surfaceRect().translated(-QPointF(_child->pos())), kRadius, kRadius);
    _child->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void AppCard::setPadding(std::optional<QMargins> padding) {
    _padding = padding;
    applyMargins();
}

void AppCard::applyMargins() {
    // The surface sits inside the room its shadow needs; the padding is inside the surface.
    const QMargins room = roundedOut(deskpaint::shadowRoom(deskpaint::Shadow::card));
    _layout->setContentsMargins(room + _padding.value_or(QMargins()));
}

void AppCard::tappableChanged() { updateHoverTarget(); }
void AppCard::hoverChanged() { updateHoverTarget(); }

void AppCard::setHoverHighlight(bool on) {
    _hoverHighlight = on;
    updateHoverTarget();
}

void AppCard::updateHoverTarget() { _hover->animateTo(hovered() && _hoverHighlight ? 1 : 0); }

QColor AppCard::surfaceColour() const {
    return deskpaint::mix(QColor::fromRgba(Canvas::card), QColor::fromRgba(Canvas::accent), kCardHoverTint * _hover->value());
}

void AppCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF surface = surfaceRect();
    deskpaint::paintShadow(painter, surface, kRadius, deskpaint::Shadow::card);
    deskpaint::fillRounded(painter, surface, kRadius, surfaceColour(), QColor::fromRgba(Canvas::hairline));
}

}  // namespace tamvo
