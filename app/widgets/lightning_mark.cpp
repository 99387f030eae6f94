#include "widgets/lightning_mark.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tamvo {

namespace {
const QString kProductName = QStringLiteral("Tamvo");
}  // namespace

LightningMark::LightningMark(qreal size, QWidget* parent) : QWidget(parent), _size(size) {
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TranslucentBackground);
}

QString LightningMark::initial() { return kProductName.left(1).toUpper(); }

QFont LightningMark::letterFont() {
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(kFontPixelSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize LightningMark::sizeHint() const { return QSize(kSide, kSide); }

void LightningMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::NoPen);

    // The border lies inside the box: the ring between the outer and the inset rounded square.
    const QRectF outer(0, 0, kSide, kSide);
    const QRectF inner = outer.adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth);
    QPainterPath outerPath;
    outerPath.addRoundedRect(outer, kRadius, kRadius);
    QPainterPath innerPath;
    innerPath.addRoundedRect(inner, kRadius - kBorderWidth, kRadius - kBorderWidth);
    painter.setBrush(QColor::fromRgba(kBackground));
    painter.drawPath(outerPath);
    painter.setBrush(QColor::fromRgba(kInk));
    painter.drawPath(outerPath.subtracted(innerPath));

    // Line height 1.0: the line is exactly one font size tall, shared between ascent and descent
    // in their own proportion, and that line is centred in the box.
    const QFont font = letterFont();
    const QFontMetricsF metrics(font);
    const QString letter = initial();
    const qreal lineHeight = kFontPixelSize;
    const qreal ascentShare = metrics.ascent() / (metrics.ascent() + metrics.descent());
    const qreal baseline = (kSide - lineHeight) / 2 + lineHeight * ascentShare;
    const qreal left = (kSide - metrics.horizontalAdvance(letter)) / 2;
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(kInk));
    painter.drawText(QPointF(left, baseline), letter);
}

}  // namespace tamvo
