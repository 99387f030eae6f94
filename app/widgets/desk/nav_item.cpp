#include "widgets/desk/nav_item.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/transition.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tamvo {

namespace {
constexpr qreal kNavRadius = 10;
constexpr qreal kFillTint = 0.10;
constexpr qreal kBorderTint = 0.25;
constexpr int kPadX = 12;
constexpr int kGap = 10;
}  // namespace

NavItem::NavItem(const QIcon& icon, const QIcon& activeIcon, const QString& label, bool active, QWidget* parent)
    : QAbstractButton(parent),
      _activeIcon(activeIcon),
      _active(active),
      _look(new Transition(QStringLiteral("navLook"), Canvas::kStyleMs, Canvas::motionCurve(), active ? 1 : 0,
                           [this] { update(); }, this)) {
    setObjectName(QStringLiteral("navItem"));
    setText(label);
    setIcon(icon);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavItem::setActive(bool active) {
    if (_active == active) return;
    _active = active;
    _look->animateTo(active ? 1 : 0);
    update();
}

QColor NavItem::fillColour() const { return deskpaint::faded(Canvas::accent, kFillTint * _look->value()); }
QColor NavItem::borderColour() const { return deskpaint::faded(Canvas::accent, kBorderTint * _look->value()); }

QColor NavItem::labelColour() const {
    return deskpaint::mix(QColor::fromRgba(Canvas::muted), QColor::fromRgba(Canvas::ink), _look->value());
}

QFont NavItem::labelFont() const {
    return Canvas::sansFont({.fontSize = 13.5, .fontWeight = _active ? 600 : 400}).font;
}

QSize NavItem::sizeHint() const {
    const qreal label = QFontMetricsF(labelFont()).horizontalAdvance(text());
    return QSize(static_cast<int>(std::ceil(label)) + kIconSize + kGap + 2 * kPadX, kHeight);
}

void NavItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    deskpaint::fillRounded(painter, QRectF(rect()), kNavRadius, fillColour(), borderColour());
    const qreal t = _look->value();
    const QColor iconColour = _active ? deskpaint::mix(QColor::fromRgba(Canvas::muted), QColor::fromRgba(Canvas::accent), t)
                                      : QColor::fromRgba(Canvas::muted);
    const QIcon& shownIcon = _active && !_activeIcon.isNull() ? _activeIcon : icon();
    qreal x = kPadX;
    if (!shownIcon.isNull()) {
        const QPixmap pixmap = deskpaint::tintedIcon(shownIcon, kIconSize, iconColour, devicePixelRatioF());
        painter.drawPixmap(QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), pixmap, QRectF(pixmap.rect()));
    }
    x += kIconSize + kGap;
    painter.setFont(labelFont());
    painter.setPen(labelColour());
    const QRectF textBox(x, 0, width() - x - kPadX, height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, textBox.width()));
}

}  // namespace tamvo
