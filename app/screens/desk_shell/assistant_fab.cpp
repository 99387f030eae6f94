#include "screens/desk_shell/assistant_fab.h"

#include "panels/panel_kit.h"

#include "screens/desk_shell/shell_style.h"
#include "widgets/brand_tamvo_painter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace tamvo {

namespace {

bool pulses(AssistantMode mode) { return mode == AssistantMode::recording || mode == AssistantMode::thinking; }

QImage loadLogo() {
    return QImage(QDir(QCoreApplication::applicationDirPath()).filePath(AssistantFab::kLogoAsset));
}

}  // namespace

AssistantFab::AssistantFab(AssistantMode mode, QWidget* parent)
    : QAbstractButton(parent), _mode(mode), _logo(loadLogo()) {
    setObjectName(QStringLiteral("assistantFab"));
    setToolTip(kTooltip);
    setAccessibleName(kTooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_Hover);

    // Back and forth, kPulseMs each way, while recording or thinking.
    _pulse = new KitClock(this, kPulseMs, KitClock::Repeat::reverse);
    connect(_pulse, &KitClock::ticked, this, qOverload<>(&QWidget::update));

    if (parent) parent->installEventFilter(this);
    _updateAnimation();
    place();
}

AssistantFab::~AssistantFab() = default;

void AssistantFab::setMode(AssistantMode mode) {
    if (mode == _mode) return;
    _mode = mode;
    _updateAnimation();
    update();
}

bool AssistantFab::pulsing() const { return _pulse->started(); }

qreal AssistantFab::pulseValue() const { return _pulse->value(); }

void AssistantFab::_updateAnimation() {
    // Other modes stop the pulse where it is; the ring is not drawn then.
    if (pulses(_mode)) _pulse->start();
    else _pulse->stop();
}

void AssistantFab::_animateScale(qreal to) {
    _scaleFrom = _scale;
    _scaleTo = to;
    if (panelReducedMotion() || !isVisible()) {
        _scale = to;
        _scaleTimer.reset();
        update();
        return;
    }
    _scaleStart = clock().monotonic();
    if (!_scaleTimer) _scaleTimer = clock().periodic(KitClock::kTick, [this] { _scaleTick(); });
}

void AssistantFab::_scaleTick() {
    const double p = std::clamp(std::chrono::duration<double>(clock().monotonic() - _scaleStart) /
                                    std::chrono::duration<double>(kHoverMs),
                                0.0, 1.0);
    const double eased = 1 - (1 - p) * (1 - p);
    _scale = _scaleFrom + (_scaleTo - _scaleFrom) * eased;
    update();
    if (p >= 1) _scaleTimer.reset();  // the clock allows a callback to end its own timer
}

void AssistantFab::place() {
    const QWidget* area = parentWidget();
    if (!area) return;
    move(area->width() - kMargin - kSide, area->height() - kMargin - kSide);
    raise();
}

bool AssistantFab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) place();
    return QAbstractButton::eventFilter(watched, event);
}

QPoint AssistantFab::tooltipPosition() const {
    const QFontMetrics metrics(QToolTip::font());
    const int tipHeight = metrics.height() + 8;
    const int tipWidth = metrics.horizontalAdvance(toolTip()) + 12;
    return mapToGlobal(QPoint(width() / 2 - tipWidth / 2, -tipHeight - 6));
}

bool AssistantFab::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The tip's own offset from the given point is undone so its box ends above the button.
        QToolTip::showText(tooltipPosition() - QPoint(2, 16), toolTip(), this);
        return true;
    }
    return QAbstractButton::event(event);
}

void AssistantFab::enterEvent(QEnterEvent* event) {
    _hovered = true;
    _animateScale(kHoverScale);
    QAbstractButton::enterEvent(event);
}

void AssistantFab::leaveEvent(QEvent* event) {
    _hovered = false;
    _animateScale(1.0);
    QAbstractButton::leaveEvent(event);
}

void AssistantFab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(_scale, _scale);
    // The face leaves room inside the widget for the hover growth and the pulse ring.
    const qreal radius = kSide / 2.0 / (1 + 0.22);
    const bool recording = _mode == AssistantMode::recording;

    if (pulses(_mode)) {
        const qreal t = _pulse->value();
        painter.setPen(Qt::NoPen);
        painter.setBrush(shellstyle::faded(shellstyle::accent(), (1 - t) * 0.45));
        const qreal ring = radius * (1 + 0.22 * t);
        painter.drawEllipse(QPointF(), ring, ring);
    }

    const QRectF face(-radius, -radius, 2 * radius, 2 * radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shellstyle::card());
    painter.drawEllipse(face);
    if (!_logo.isNull()) {
        QPainterPath clip;
        clip.addEllipse(face);
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(face, _logo);
        painter.restore();
    } else {
        painter.save();
        painter.translate(face.topLeft() + QPointF(radius * 0.3, radius * 0.3));
        BrandTamvoPainter(_mode, _hovered).paint(painter, QSizeF(radius * 1.4, radius * 1.4));
        painter.restore();
    }
    QColor border = shellstyle::accent();
    const bool glows = _hovered || recording;
    if (glows) {
        // A soft accent halo just outside the border.
        painter.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 3; ++i) {
            painter.setPen(QPen(shellstyle::faded(border, 0.22 / i), 2));
            painter.drawEllipse(face.adjusted(-i * 1.5, -i * 1.5, i * 1.5, i * 1.5));
        }
    } else {
        border = shellstyle::faded(border, 0.6);
    }
    painter.setPen(QPen(border, recording ? 2.5 : 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(face);

    if (recording) {
        const QRectF badge(radius * 0.45, radius * 0.45, radius * 0.6, radius * 0.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shellstyle::accent());
        painter.drawEllipse(badge);
        paintGlyph(painter, badge.adjusted(badge.width() * 0.2, badge.height() * 0.2, -badge.width() * 0.2,
                                           -badge.height() * 0.2),
                   QStringLiteral("mic"), shellstyle::card());
    }
}

}  // namespace tamvo
