#include "widgets/desk/quiet_button.h"

#include "theme/canvas.h"

namespace tamvo {

QuietButton::QuietButton(const QString& label, QWidget* parent) : QuietButton(label, QIcon(), false, parent) {}

QuietButton::QuietButton(const QString& label, const QIcon& icon, bool subtle, QWidget* parent)
    : PillButton(label, parent), _subtle(subtle) {
    setObjectName(QStringLiteral("quietButton"));
    setIcon(icon);
    setMinimumHeight(kMinHeight);
}

void QuietButton::setSubtle(bool subtle) {
    if (_subtle == subtle) return;
    _subtle = subtle;
    refreshLook();
}

PillButton::Look QuietButton::look() const {
    Look out;
    out.font = Canvas::sansFont({.fontSize = 12, .fontWeight = 600}).font;
    if (!isEnabled()) {
        out.fill = QColor::fromRgba(Canvas::line);
        out.text = QColor::fromRgba(Canvas::muted);
    } else if (_subtle) {
        out.text = QColor::fromRgba(Canvas::muted);
    } else {
        out.fill = QColor::fromRgba(Canvas::line);
        out.text = QColor::fromRgba(Canvas::ink);
    }
    if (isDown() && isEnabled()) out.opacity = 0.85;
    return out;
}

}  // namespace tamvo
