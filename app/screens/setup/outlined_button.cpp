#include "screens/setup/outlined_button.h"

#include "theme/canvas.h"

namespace tamvo {

OutlinedButton::OutlinedButton(const QString& label, QWidget* parent) : PillButton(label, parent) {
    setMinimumHeight(kMinHeight);
}

PillButton::Look OutlinedButton::look() const {
    Look out;
    out.font = Canvas::sansFont({.fontSize = 13, .fontWeight = 600}).font;
    const QColor ink = QColor::fromRgba(isEnabled() ? Canvas::ink : Canvas::muted);
    out.text = ink;
    out.border = ink;
    if (isDown() && isEnabled()) out.opacity = 0.85;
    return out;
}

}  // namespace tamvo
