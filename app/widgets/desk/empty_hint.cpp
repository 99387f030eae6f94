#include "widgets/desk/empty_hint.h"

#include "theme/canvas.h"

namespace tamvo {

namespace {
constexpr qreal kLineHeight = 1.45;
}

EmptyHint::EmptyHint(const QString& text, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("emptyHint"));
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 13.5, .height = kLineHeight}).applyTo(*this);
    setHint(text);
}

void EmptyHint::setHint(const QString& text) {
    _hint = text;
    // Rich text only to carry the line height; the hint itself is shown literally.
    setText(QStringLiteral("<p style=\"line-height: %1%; margin: 0\">%2</p>")
                .arg(qRound(kLineHeight * 100))
                .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
}

}  // namespace tamvo
