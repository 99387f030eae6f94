#pragma once

#include <QString>
#include <Qt>

class QLabel;

namespace tamvo {

// The desk's one rule for a line of the user's own text in a row or card: the label is laid out in
// the text's direction and its text starts at that direction's leading edge, the right edge for
// right-to-left text. (Qt mirrors a label's alignment in a right-to-left layout, so the label is
// aligned to its leading side, never to an absolute side.)
void applyTextDirection(QLabel& label, const QString& text, Qt::Alignment vertical = Qt::AlignVCenter);

}  // namespace tamvo
