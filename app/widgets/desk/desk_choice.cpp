#include "widgets/desk/desk_choice.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/transition.h"

namespace tamvo {

DeskChoice::DeskChoice(const QString& label, bool selected, QWidget* parent)
    : PillButton(label, parent),
      _selected(selected),
      _selection(new Transition(QStringLiteral("choiceSelection"), Canvas::kChoiceMs, Canvas::motionCurve(),
                                selected ? 1 : 0, [this] { update(); }, this)) {
    setObjectName(QStringLiteral("deskChoice"));
    setMinimumHeight(32);
    setCheckable(true);
    setChecked(selected);
}

void DeskChoice::setSelected(bool selected) { setChecked(selected); }

void DeskChoice::checkStateSet() {
    const bool selected = isChecked();
    if (_selected == selected) return;
    _selected = selected;
    _selection->animateTo(selected ? 1 : 0);
    updateGeometry();
    update();
}

PillButton::Look DeskChoice::look() const {
    const qreal t = _selection->value();
    Look out;
    out.font = Canvas::sansFont({.fontSize = 13, .fontWeight = _selected ? 600 : 500}).font;
    out.fill = deskpaint::mix(QColor::fromRgba(Canvas::line), QColor::fromRgba(Canvas::accent), t);
    out.text = deskpaint::mix(QColor::fromRgba(Canvas::ink), QColor::fromRgba(Canvas::card), t);
    out.opacity = isEnabled() ? 1.0 : kInactiveOpacity;
    return out;
}

}  // namespace tamvo
