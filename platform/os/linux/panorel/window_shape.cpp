#include "window_shape.h"

#include "os/compositing.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <algorithm>

namespace panorel {

namespace {
constexpr const char* kFollowerProperty = "panorelWindowShape";
}

WindowShape::WindowShape(QWidget& window) : QObject(&window), _window(&window) {
    window.setProperty(kFollowerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    qApp->installEventFilter(this);
    updateLater();
}

void WindowShape::follow(QWidget& window) {
    if (of(window) || !window.isWindow()) return;
    if (tamvo::os::compositing().seeThroughWindowsComposited()) return;
    new WindowShape(window);
}

WindowShape* WindowShape::of(const QWidget& window) {
    return qobject_cast<WindowShape*>(window.property(kFollowerProperty).value<QObject*>());
}

QRegion WindowShape::drawnRegion(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QVector<QRect> runs;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= argb.width(); ++x) {
            const bool drawn = x < argb.width() && qAlpha(line[x]) >= kDrawnAlpha;
            if (drawn && start < 0) start = x;
            if (!drawn && start >= 0) {
                runs.append(QRect(start, y, x - start, 1));
                start = -1;
            }
        }
    }
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

QRegion WindowShape::declaredRegion(QWidget& window) {
    if (window.size().isEmpty()) return {};
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    bool declared = false;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QVariant radius = widget->property(kRadiusProperty);
        if (!radius.isValid() || !widget->isVisibleTo(&window)) continue;
        const qreal inset = widget->property(kInsetProperty).toReal();
        const QRectF box = QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset);
        if (box.isEmpty()) continue;
        const qreal r = radius.toReal() < 0 ? box.height() / 2 : std::min(radius.toReal(), box.height() / 2);
        const QPoint origin = widget->mapTo(&window, QPoint(0, 0));
        QPainterPath shape;
        shape.addRoundedRect(box.translated(origin), r, r);
        painter.save();
        // Only what shows of it: a card scrolled half out of its area is cut there.
        painter.setClipRect(widget->visibleRegion().boundingRect().translated(origin));
        painter.fillPath(shape, Qt::black);
        painter.restore();
        declared = true;
    }
    painter.end();
    return declared ? drawnRegion(image) : QRegion();
}

void WindowShape::update() {
    QWidget* window = _window;
    if (!window) return;
    const QRegion shape = declaredRegion(*window);
    if (shape == _shape) return;
    _shape = shape;
    // Nothing drawn (a window about to be filled): the whole window, rather than none of it.
    if (shape.isEmpty()) {
        window->clearMask();
    } else {
        window->setMask(shape);
    }
}

void WindowShape::updateLater() {
    if (_queued) return;
    _queued = true;
    QTimer::singleShot(0, this, [this] {
        _queued = false;
        update();
    });
}

bool WindowShape::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
    case QEvent::DynamicPropertyChange:
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && _window && widget->window() == _window)
            updateLater();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace panorel
