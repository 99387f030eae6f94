#include "widgets/desk/status_pill.h"

#include "theme/canvas.h"

namespace tamvo {

StatusPill::StatusPill(const QString& label, QWidget* parent) : PillLabel(label, parent) {
    setObjectName(QStringLiteral("statusPill"));
    setTextFont(Canvas::sansFont({.fontSize = 11}).font);
    setPadding(9, 3);
    setColours(QColor::fromRgba(Canvas::card), QColor::fromRgba(Canvas::muted), QColor::fromRgba(Canvas::hairline));
}

void StatusPill::setLabel(const QString& label) { setText(label); }

}  // namespace tamvo
