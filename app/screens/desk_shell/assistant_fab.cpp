#include "screens/desk_shell/assistant_fab.h"

#include "screens/desk_shell/shell_style.h"
#include "widgets/brand_tamvo_painter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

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
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_Hover);

    _pulse = new QVariantAnimation(this);
    _pulse->setStartValue(0.0);
    _pulse->setEndValue(1.0);
    _pulse->setDuration(kPulseMs);
    connect(_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Back and forth: each leg runs kPulseMs, then the direction turns.
    connect(_pulse, &QVariantAnimation::finished, this, [this] {
        if (!pulses(_mode)) return;
        _pulse->setDirection(_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                               : QAbstractAnimation::Forward);
        _pulse->start();
    });

    _hover = new QVariantAnimation(this);
    _hover->setDuration(kHoverMs);
    connect(_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _scale = value.toReal();
        update();
    });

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

bool AssistantFab::pulsing() const { return _pulse->state() == QAbstractAnimation::Running; }

void AssistantFab::_updateAnimation() {
    if (pulses(_mode)) {
        if (!pulsing()) _pulse->start();
    } else {
        // Stops where it is; the ring is not drawn outside the pulsing modes.
        if (pulsing()) _pulse->pause();
    }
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
    _hover->stop();
    _hover->setStartValue(_scale);
    _hover->setEndValue(kHoverScale);
    _hover->start();
    QAbstractButton::enterEvent(event);
}

void AssistantFab::leaveEvent(QEvent* event) {
    _hovered = false;
    _hover->stop();
    _hover->setStartValue(_scale);
    _hover->setEndValue(1.0);
    _hover->start();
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
        const qreal t = _pulse->currentValue().toReal();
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
    if (!(_hovered || recording)) border = shellstyle::faded(border, 0.6);
    painter.setPen(QPen(border, recording ? 2.5 : 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(face);

    if (recording) {
        const QRectF badge(radius * 0.45, radius * 0.45, radius * 0.6, radius * 0.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shellstyle::accent());
        painter.drawEllipse(badge);
        painter.setPen(shellstyle::card());
        painter.setFont(shellstyle::sans(8));
        painter.drawText(badge, Qt::AlignCenter, QStringLiteral("🎙"));
    }
}

}  // namespace tamvo
