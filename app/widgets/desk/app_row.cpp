#include "widgets/desk/app_row.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/transition.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tamvo {

namespace {
// How far the hovered fill moves from the quiet fill toward the card colour.
constexpr qreal kHoverTint = 0.6;
}

AppRow::AppRow(QWidget* child, const QMargins& padding, QWidget* parent)
    : QWidget(parent),
      _child(child),
      _hover(new Transition(QStringLiteral("rowHover"), Canvas::kStyleMs, Canvas::motionCurve(), 0,
                            [this] { update(); }, this)) {
    setObjectName(QStringLiteral("appRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    if (_child) layout->addWidget(_child);
    setAttribute(Qt::WA_Hover);
}

void AppRow::setTappable(bool tappable) {
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QColor AppRow::fillColour() const {
    return deskpaint::mix(QColor::fromRgba(Canvas::line), QColor::fromRgba(Canvas::card), kHoverTint * _hover->value());
}

void AppRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    deskpaint::fillRounded(painter, QRectF(rect()), kRadius, fillColour());
}

void AppRow::enterEvent(QEnterEvent* event) {
    _hovered = true;
    _hover->animateTo(1);
    QWidget::enterEvent(event);
}

void AppRow::leaveEvent(QEvent* event) {
    _hovered = false;
    _hover->animateTo(0);
    QWidget::leaveEvent(event);
}

void AppRow::mousePressEvent(QMouseEvent* event) {
    // Taking the press is what brings the release here.
    if (_tappable && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AppRow::mouseReleaseEvent(QMouseEvent* event) {
    if (_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tamvo
