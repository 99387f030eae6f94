#include "widgets/desk/primary_button.h"

#include "theme/canvas.h"

namespace tamvo {

PrimaryButton::PrimaryButton(const QString& label, QWidget* parent) : PrimaryButton(label, false, QIcon(), parent) {}

PrimaryButton::PrimaryButton(const QString& label, bool muted, const QIcon& icon, QWidget* parent)
    : PillButton(label, parent), _muted(muted) {
    setObjectName(QStringLiteral("primaryButton"));
    setIcon(icon);
    setMinimumHeight(sizeHint().height());
}

void PrimaryButton::setMuted(bool muted) {
    if (_muted == muted) return;
    _muted = muted;
    refreshLook();
}

PillButton::Look PrimaryButton::look() const {
    Look out;
    out.font = Canvas::sansFont({.fontSize = 14, .fontWeight = 600}).font;
    if (!isEnabled()) {
        out.fill = QColor::fromRgba(Canvas::line);
        out.text = QColor::fromRgba(Canvas::muted);
    } else if (_muted) {
        out.fill = QColor::fromRgba(Canvas::line);
        out.text = QColor::fromRgba(Canvas::ink);
    } else {
        out.fill = QColor::fromRgba(Canvas::accent);
        out.text = QColor::fromRgba(Canvas::card);
        out.shadow = true;
    }
    if (isDown() && isEnabled()) out.opacity = 0.9;
    return out;
}

}  // namespace tamvo
