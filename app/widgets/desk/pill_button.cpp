#include "widgets/desk/pill_button.h"

#include "widgets/desk/desk_paint.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tamvo {

namespace {

constexpr int kIconGap = 8;

// The pill draws its label as it is, an "&" too; a screen reader would take it for the mark of a
// shortcut letter and drop it ("Complete & Next"), so such a label is the name as written.
void nameAsDrawn(QAbstractButton& button, const QString& label) {
    if (label.contains(u'&')) button.setAccessibleName(label);
    else if (button.accessibleName().contains(u'&')) button.setAccessibleName(QString());
}

}  // namespace

PillButton::PillButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    nameAsDrawn(*this, label);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void PillButton::setLabel(const QString& label) {
    setText(label);
    nameAsDrawn(*this, label);
    updateGeometry();
    update();
}

QSize PillButton::sizeHint() const {
    const Look current = look();
    const qreal content = deskpaint::iconAndTextWidth(icon(), iconSizePx(), kIconGap, text(), current.font);
    const int height = std::max(pillMinimumHeight(), static_cast<int>(std::ceil(QFontMetricsF(current.font).height())) + 12);
    const QMarginsF room = keepsShadowRoom() ? deskpaint::shadowRoom(deskpaint::Shadow::small) : QMarginsF();
    return QSize(static_cast<int>(std::ceil(content + room.left() + room.right())) + 2 * horizontalPadding(),
                 static_cast<int>(std::ceil(height + room.top() + room.bottom())));
}

QRectF PillButton::pillRect() const {
    const QRectF box(rect());
    return keepsShadowRoom() ? box.marginsRemoved(deskpaint::shadowRoom(deskpaint::Shadow::small)) : box;
}

QSize PillButton::minimumSizeHint() const { return QSize(pillMinimumHeight(), sizeHint().height()); }

void PillButton::paintEvent(QPaintEvent*) {
    const Look current = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(current.opacity);
    const QRectF box = pillRect();
    if (current.shadow) deskpaint::paintShadow(painter, box, box.height() / 2, deskpaint::Shadow::small);
    deskpaint::fillRounded(painter, box, box.height() / 2, current.fill, current.border);
    deskpaint::paintIconAndText(painter, box, icon(), iconSizePx(), kIconGap, text(), current.font, current.text);
}

void PillButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) refreshLook();
    QAbstractButton::changeEvent(event);
}

void PillButton::refreshLook() {
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    update();
}

}  // namespace tamvo
