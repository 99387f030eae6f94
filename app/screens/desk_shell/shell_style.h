#pragma once

#include <QColor>
#include <QFont>

namespace tamvo::shellstyle {

// The desk palette roles and text styles the shell draws with.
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
QFont display(qreal pointSize, QFont::Weight weight = QFont::Bold);

}  // namespace tamvo::shellstyle
