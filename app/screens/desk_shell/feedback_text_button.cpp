#include "screens/desk_shell/feedback_text_button.h"

#include "screens/desk_shell/shell_style.h"

#include <QFontMetrics>
#include <QPainter>

namespace tamvo {

FeedbackTextButton::FeedbackTextButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("feedbackButton"));
    setText(label);
    setFont(shellstyle::sans(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

QSize FeedbackTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 4};
}

void FeedbackTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont f = font();
    f.setUnderline(_hovered);
    painter.setFont(f);
    painter.setPen(_hovered ? shellstyle::accent() : shellstyle::muted());
    painter.drawText(rect(), Qt::AlignCenter, text());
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
