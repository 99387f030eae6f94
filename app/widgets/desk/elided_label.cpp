#include "widgets/desk/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

namespace tamvo {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), _full(text) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
    elide();
}

void ElidedLabel::setFullText(const QString& text) {
    _full = text;
    setToolTip(QString());
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

QSize ElidedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() {
    QString oneLine = _full;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(oneLine, Qt::ElideRight, std::max(0, width()));
    if (shown != text()) setText(shown);
    // A cut text keeps the whole of it as a tool tip.
    setToolTip(shown == oneLine ? QString() : _full);
}

}  // namespace tamvo
