#include "widgets/desk/metric_badge.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tamvo {

namespace {
constexpr int kIconSize = 16;
constexpr qreal kMetricRadius = 10;
}  // namespace

MetricBadge::MetricBadge(const QIcon& icon, const QString& value, const QString& caption, QWidget* parent)
    : TapSurface(parent), _icon(new QLabel(this)), _value(new QLabel(value, this)), _caption(new QLabel(caption, this)) {
    setObjectName(QStringLiteral("metricBadge"));
    _icon->setObjectName(QStringLiteral("metricBadgeIcon"));
    _value->setObjectName(QStringLiteral("metricBadgeValue"));
    _caption->setObjectName(QStringLiteral("metricBadgeCaption"));
    setTappable(true);
    setIcon(icon);
    Canvas::sansFont({.fontSize = 12, .fontWeight = 600}).applyTo(*_value);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 11}).applyTo(*_caption);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    texts->addWidget(_value);
    texts->addWidget(_caption);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 12, 7);
    row->setSpacing(8);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    row->addLayout(texts);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString MetricBadge::value() const { return _value->text(); }
QString MetricBadge::caption() const { return _caption->text(); }

void MetricBadge::setIcon(const QIcon& icon) {
    _icon->setPixmap(deskpaint::tintedIcon(icon, kIconSize, QColor::fromRgba(Canvas::accent), devicePixelRatioF()));
    _icon->setVisible(!icon.isNull());
}

void MetricBadge::setValue(const QString& value) { _value->setText(value); }
void MetricBadge::setCaption(const QString& caption) { _caption->setText(caption); }

void MetricBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    deskpaint::fillRounded(painter, QRectF(rect()), kMetricRadius, QColor::fromRgba(Canvas::card),
                           QColor::fromRgba(Canvas::hairline));
}

}  // namespace tamvo
