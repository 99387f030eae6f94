#include "widgets/desk/text_direction_rule.h"

#include "platform/text_direction.h"

#include <QLabel>

namespace tamvo {

void applyTextDirection(QLabel& label, const QString& text, Qt::Alignment vertical) {
    label.setLayoutDirection(isRtlText(text) ? Qt::RightToLeft : Qt::LeftToRight);
    label.setAlignment(Qt::AlignLeading | (vertical & Qt::AlignVertical_Mask));
}

}  // namespace tamvo
