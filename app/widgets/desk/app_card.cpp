#include "widgets/desk/app_card.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/transition.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tamvo {

namespace {
// How far the hover tint moves the card colour toward the accent.
constexpr qreal kHoverTint = 0.05;

QMargins roundedOut(const QMarginsF& m) {
    return QMargins(qCeil(m.left()), qCeil(m.top()), qCeil(m.right()), qCeil(m.bottom()));
}
}  // namespace

AppCard::AppCard(QWidget* child, QWidget* parent) : AppCard(child, std::nullopt, parent) {}

AppCard::AppCard(QWidget* child, std::optional<QMargins> padding, QWidget* parent)
    : QWidget(parent),
      _layout(new QVBoxLayout(this)),
      _padding(padding),
      _hover(new Transition(QStringLiteral("cardSurface"), Canvas::kSurfaceMs, Canvas::motionCurve(), 0,
                            [this] { update(); }, this)) {
    setObjectName(QStringLiteral("appCard"));
    _layout->setSpacing(0);
    setAttribute(Qt::WA_Hover);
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
    if (_child) _layout->addWidget(_child);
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

void AppCard::setTappable(bool tappable) {
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateHoverTarget();
}

void AppCard::setHoverHighlight(bool on) {
    _hoverHighlight = on;
    updateHoverTarget();
}

void AppCard::updateHoverTarget() { _hover->animateTo(_hovered && _hoverHighlight ? 1 : 0); }

QColor AppCard::surfaceColour() const {
    return deskpaint::mix(QColor::fromRgba(Canvas::card), QColor::fromRgba(Canvas::accent), kHoverTint * _hover->value());
}

void AppCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF surface = QRectF(rect()).marginsRemoved(deskpaint::shadowRoom(deskpaint::Shadow::card));
    deskpaint::paintShadow(painter, surface, kRadius, deskpaint::Shadow::card);
    deskpaint::fillRounded(painter, surface, kRadius, surfaceColour(), QColor::fromRgba(Canvas::hairline));
}

void AppCard::enterEvent(QEnterEvent* event) {
    _hovered = true;
    updateHoverTarget();
    QWidget::enterEvent(event);
}

void AppCard::leaveEvent(QEvent* event) {
    _hovered = false;
    updateHoverTarget();
    QWidget::leaveEvent(event);
}

void AppCard::mousePressEvent(QMouseEvent* event) {
    // Taking the press is what brings the release here.
    if (_tappable && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AppCard::mouseReleaseEvent(QMouseEvent* event) {
    if (_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tamvo
