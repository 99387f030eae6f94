#include "widgets/desk/pill_label.h"

#include "widgets/desk/desk_paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tamvo {

PillLabel::PillLabel(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PillLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(_text))) + 2 * _padX,
                 static_cast<int>(std::ceil(metrics.height())) + 2 * _padY);
}

void PillLabel::setText(const QString& text) {
    if (_text == text) return;
    _text = text;
    updateGeometry();
    update();
}

void PillLabel::setColours(const QColor& fill, const QColor& textColor, const QColor& border) {
    _fill = fill;
    _textColor = textColor;
    _border = border;
    update();
}

void PillLabel::setTextFont(const QFont& font) {
    setFont(font);
    updateGeometry();
    update();
}

void PillLabel::setPadding(int horizontal, int vertical) {
    _padX = horizontal;
    _padY = vertical;
    updateGeometry();
}

void PillLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    deskpaint::fillRounded(painter, box, box.height() / 2, _fill, _border);
    painter.setFont(font());
    painter.setPen(_textColor);
    painter.drawText(box, Qt::AlignCenter, _text);
}

}  // namespace tamvo
