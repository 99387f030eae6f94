#include "widgets/desk/desk_chip.h"

#include "theme/canvas.h"

namespace tamvo {

DeskChip::DeskChip(const QString& label, bool highlighted, QWidget* parent)
    : PillLabel(label.toUpper(), parent), _label(label), _highlighted(highlighted) {
    setObjectName(QStringLiteral("deskChip"));
    setTextFont(Canvas::sansFont({.fontSize = 10, .fontWeight = 700, .letterSpacing = 0.4}).font);
    setPadding(8, 3);
    restyle();
}

void DeskChip::setLabel(const QString& label) {
    _label = label;
    setText(label.toUpper());
}

void DeskChip::setHighlighted(bool highlighted) {
    if (_highlighted == highlighted) return;
    _highlighted = highlighted;
    restyle();
}

void DeskChip::restyle() {
    if (_highlighted)
        setColours(QColor::fromRgba(Canvas::accent), QColor::fromRgba(Canvas::card));
    else
        setColours(QColor::fromRgba(Canvas::line), QColor::fromRgba(Canvas::muted));
}

}  // namespace tamvo
