#include "screens/desk_shell/drag_to_move_area.h"

#include "screens/desk_shell/desk_window.h"
#include "screens/desk_shell/unawaited.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

namespace tamvo {

namespace {

QCoro::Task<void> toggleZoom(QPointer<QWidget> from) {
    const bool maximized = co_await DeskWindow::isMaximized(from);
    if (maximized) co_await DeskWindow::unmaximize(from);
    else co_await DeskWindow::maximize(from);
}

}  // namespace

DragToMoveArea::DragToMoveArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dragToMoveArea"));
}

void DragToMoveArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressAt = event->position().toPoint();
    _dragging = false;
    event->accept();
}

void DragToMoveArea::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressAt || _dragging || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    if ((event->position().toPoint() - *_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    // One move per press: the window system carries the rest of the gesture.
    _dragging = true;
    runUnawaited(DeskWindow::startDragging(this));
}

void DragToMoveArea::mouseReleaseEvent(QMouseEvent* event) {
    _pressAt.reset();
    _dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void DragToMoveArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    _pressAt.reset();
    runUnawaited(toggleZoom(this));
}

}  // namespace tamvo
