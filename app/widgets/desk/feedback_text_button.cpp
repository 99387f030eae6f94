#include "widgets/desk/feedback_text_button.h"

#include "theme/canvas.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tamvo {

namespace {
QFont linkFont(bool hovered) {
    return Canvas::sansFont({.decoration = hovered ? TextDecoration::underline : TextDecoration::none,
                             .fontSize = 12,
                             .fontWeight = 500})
        .font;
}
}  // namespace

FeedbackTextButton::FeedbackTextButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("feedbackButton"));
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor FeedbackTextButton::textColour() const { return QColor::fromRgba(_hovered ? Canvas::accent : Canvas::muted); }

QSize FeedbackTextButton::sizeHint() const {
    const QFontMetricsF metrics(linkFont(false));
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 8,
                 static_cast<int>(std::ceil(metrics.height())) + 8);
}

void FeedbackTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(linkFont(_hovered));
    painter.setPen(textColour());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

void FeedbackTextButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FeedbackTextButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace tamvo
