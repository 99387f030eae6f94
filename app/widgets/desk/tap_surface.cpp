#include "widgets/desk/tap_surface.h"

#include <QMouseEvent>

namespace tamvo {

TapSurface::TapSurface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

void TapSurface::setTappable(bool tappable) {
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    tappableChanged();
}

void TapSurface::enterEvent(QEnterEvent* event) {
    _hovered = true;
    hoverChanged();
    QWidget::enterEvent(event);
}

void TapSurface::leaveEvent(QEvent* event) {
    _hovered = false;
    hoverChanged();
    QWidget::leaveEvent(event);
}

void TapSurface::mousePressEvent(QMouseEvent* event) {
    // Taking the press is what brings the release here.
    if (_tappable && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TapSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tamvo
