#include "screens/desk_shell/shell_style.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"

namespace tamvo::shellstyle {

QColor ink() { return QColor::fromRgba(Canvas::ink); }
QColor muted() { return QColor::fromRgba(Canvas::muted); }
QColor accent() { return QColor::fromRgba(Canvas::accent); }
QColor paper() { return QColor::fromRgba(Canvas::paper); }
QColor card() { return QColor::fromRgba(Canvas::card); }
QColor line() { return QColor::fromRgba(Canvas::line); }
QColor hairline() { return QColor::fromRgba(Canvas::hairline); }

QColor faded(QColor color, qreal opacity) { return deskpaint::faded(color.rgba(), opacity); }

QFont sans(qreal pointSize, QFont::Weight weight) {
    SansOptions options;
    options.fontSize = pointSize;
    options.fontWeight = weight;
    return Canvas::sansFont(options).font;
}

}  // namespace tamvo::shellstyle
