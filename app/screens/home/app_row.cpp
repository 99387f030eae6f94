#include "screens/home/app_row.h"

#include "clock/clock.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamvo {

namespace {

// The desk palette's line and card colours.
constexpr QRgb kLine = 0xFFEEEAE2;
constexpr QRgb kCard = 0xFFFFFEF8;
constexpr std::chrono::milliseconds kFrame{16};

QColor mix(const QColor& a, const QColor& b, qreal t) {
    auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

const QEasingCurve& deskCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.32, 0.72), QPointF(0.0, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

}  // namespace

AppRow::AppRow(QWidget* child, std::function<void()> onTap, QMargins padding, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _from(restColor()), _to(restColor()), _current(restColor()) {
    setAttribute(Qt::WA_Hover);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

AppRow::~AppRow() = default;

QColor AppRow::restColor() { return QColor::fromRgba(kLine); }

QColor AppRow::hoverColor() { return mix(QColor::fromRgba(kLine), QColor::fromRgba(kCard), 0.3); }

qreal AppRow::easedProgress(qreal t) { return deskCurve().valueForProgress(std::clamp(t, 0.0, 1.0)); }

void AppRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void AppRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void AppRow::mousePressEvent(QMouseEvent* event) {
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void AppRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (!click) return;
    emit tapped();
    if (_onTap) _onTap();
}

void AppRow::setHovered(bool hovered) {
    if (hovered == _hovered) return;
    _hovered = hovered;
    // A fade starts from wherever the previous one had got to.
    _from = _current;
    _to = hovered ? hoverColor() : restColor();
    _fadeStart = clock().monotonic();
    if (!_ticker) _ticker = clock().periodic(kFrame, [this] { step(); });
    update();
}

void AppRow::step() {
    const auto elapsed = clock().monotonic() - _fadeStart;
    const qreal t = std::clamp(std::chrono::duration<qreal>(elapsed) / std::chrono::duration<qreal>(kFade), 0.0, 1.0);
    _current = mix(_from, _to, easedProgress(t));
    update();
    if (t >= 1.0) _ticker.reset();
}

void AppRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, _current);
}

}  // namespace tamvo
