#pragma once

#include <QColor>
#include <QFont>

namespace tamvo::shellstyle {

// The desk palette roles and the text style the shell draws with, as Qt values.
QColor ink();
QColor muted();
QColor accent();
QColor paper();
QColor card();
QColor line();
QColor hairline();
// `color` with its alpha scaled to `opacity` (0..1).
QColor faded(QColor color, qreal opacity);
QFont sans(qreal pointSize, QFont::Weight weight = QFont::Normal);

}  // namespace tamvo::shellstyle
