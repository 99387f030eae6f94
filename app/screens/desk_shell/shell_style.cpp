#include "screens/desk_shell/shell_style.h"

namespace tamvo::shellstyle {

QColor ink() { return QColor::fromRgba(0xFF1A1815); }
QColor muted() { return QColor::fromRgba(0xFF6A655D); }
QColor accent() { return QColor::fromRgba(0xFF8B6B3D); }
QColor paper() { return QColor::fromRgba(0xFFF5F2EB); }
QColor card() { return QColor::fromRgba(0xFFFFFEF8); }
QColor line() { return QColor::fromRgba(0xFFEEEAE2); }
QColor hairline() { return QColor::fromRgba(0x141A1815); }

QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QFont sans(qreal pointSize, QFont::Weight weight) {
    QFont font(QStringLiteral("Inter"));
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont display(qreal pointSize, QFont::Weight weight) {
    QFont font;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

}  // namespace tamvo::shellstyle
