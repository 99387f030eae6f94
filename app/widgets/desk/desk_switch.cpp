#include "widgets/desk/desk_switch.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"

#include <QPainter>

namespace tamvo {

DeskSwitch::DeskSwitch(bool on, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("deskSwitch"));
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize DeskSwitch::sizeHint() const { return {40, 24}; }

void DeskSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, 3, 38, 18);
    const QColor fill = isChecked() ? QColor::fromRgba(Canvas::accent) : QColor::fromRgba(Canvas::line);
    deskpaint::fillRounded(painter, track, 9, fill);
    const qreal x = isChecked() ? track.right() - 16 : track.left() + 2;
    deskpaint::fillRounded(painter, QRectF(x, track.top() + 2, 14, 14), 7, QColor::fromRgba(Canvas::card));
    if (hasFocus()) {
        QPen ring(QColor::fromRgba(Canvas::accent), 1.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 10, 10);
    }
}

}  // namespace tamvo
