#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace tamvo::deskpaint {

// `rgba` with its alpha multiplied by `opacity`.
QColor faded(QRgb rgba, qreal opacity);
// The colour `t` of the way from `from` to `to` (all four channels).
QColor mix(const QColor& from, const QColor& to, qreal t);

// The colour as a style sheet value, rgba(r, g, b, a).
QString css(const QColor& colour);
QString css(QRgb rgba);

// A rounded box; a radius of half the height or more gives pill ends. A border is drawn inside the
// box when `border` is valid.
void fillRounded(QPainter& painter, const QRectF& box, qreal radius, const QColor& fill,
                 const QColor& border = QColor(), qreal borderWidth = 1);

enum class Shadow { card, small };
// The margin a widget keeps around its surface so its shadow is not cut off.
QMarginsF shadowRoom(Shadow shadow);
// The soft shadow of a rounded surface: the card pair (a tight contact shade and a wide soft one)
// or the small one of pills and badges.
void paintShadow(QPainter& painter, const QRectF& surface, qreal radius, Shadow shadow);

// The width an icon (of `iconSize`, when given) and a text take side by side.
qreal iconAndTextWidth(const QIcon& icon, int iconSize, int gap, const QString& text, const QFont& font);
// Draws the icon (tinted in `color`) then the text, centred together in `box`.
void paintIconAndText(QPainter& painter, const QRectF& box, const QIcon& icon, int iconSize, int gap,
                      const QString& text, const QFont& font, const QColor& color);
// A 34-pixel icon drawn from a text glyph of `pixelSize` in black, for a kit that tints it.
QIcon glyphIcon(const QString& glyph, int pixelSize);
// The icon's pixmap tinted in one colour.
QPixmap tintedIcon(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio);

}  // namespace tamvo::deskpaint
