#include "widgets/desk/loading_block.h"

#include "theme/canvas.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tamvo {

namespace {
constexpr int kTurnMs = 1000;
constexpr qreal kStroke = 2.5;
constexpr int kSweepDegrees = 270;
}  // namespace

LoadingBlock::LoadingBlock(QWidget* parent) : QWidget(parent), _spin(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("loadingBlock"));
    _spin->setObjectName(QStringLiteral("loadingSpin"));
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(kTurnMs);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(kRing + 2 * kRoom);
}

QSize LoadingBlock::sizeHint() const { return QSize(kRing + 2 * kRoom, kRing + 2 * kRoom); }

qreal LoadingBlock::angle() const { return _spin->currentValue().toReal(); }

void LoadingBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = kStroke / 2;
    const QRectF ring(width() / 2.0 - kRing / 2.0 + half, height() / 2.0 - kRing / 2.0 + half, kRing - kStroke,
                      kRing - kStroke);
    QPen pen(QColor::fromRgba(Canvas::accent), kStroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(ring, static_cast<int>(-angle() * 16), kSweepDegrees * 16);
}

void LoadingBlock::showEvent(QShowEvent* event) {
    _spin->start();
    QWidget::showEvent(event);
}

void LoadingBlock::hideEvent(QHideEvent* event) {
    _spin->stop();
    QWidget::hideEvent(event);
}

}  // namespace tamvo
