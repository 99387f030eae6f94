#include "widgets/desk/app_row.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/transition.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tamvo {

namespace {
// How far the hovered fill moves from the quiet fill toward the card colour.
constexpr qreal kRowHoverTint = 0.6;
}

AppRow::AppRow(QWidget* child, const QMargins& padding, QWidget* parent)
    : TapSurface(parent),
      _child(child),
      _hover(new Transition(QStringLiteral("rowHover"), Canvas::kStyleMs, Canvas::motionCurve(), 0,
                            [this] { update(); }, this)) {
    setObjectName(QStringLiteral("appRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    if (_child) layout->addWidget(_child);
}

QColor AppRow::fillColour() const {
    return deskpaint::mix(QColor::fromRgba(Canvas::line), QColor::fromRgba(Canvas::card), kRowHoverTint * _hover->value());
}

void AppRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    deskpaint::fillRounded(painter, QRectF(rect()), kRadius, fillColour());
}

void AppRow::hoverChanged() { _hover->animateTo(hovered() ? 1 : 0); }

}  // namespace tamvo
