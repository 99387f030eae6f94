#include "widgets/desk/pressable.h"

#include "theme/canvas.h"
#include "widgets/desk/surface_effects.h"
#include "widgets/desk/transition.h"

#include <QVBoxLayout>

namespace tamvo {

Pressable::Pressable(QWidget* child, qreal pressedScale, QWidget* parent)
    : TapSurface(parent), _child(child), _pressedScale(pressedScale) {
    setObjectName(QStringLiteral("pressable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* effect = new ScaleEffect(this);
    _scale = new Transition(QStringLiteral("pressScale"), Canvas::kStyleMs, Canvas::motionCurve(), 1.0,
                            [this, effect] { effect->setScale(_scale->value()); }, this);
    if (_child) {
        layout->addWidget(_child);
        // The whole rectangle takes the taps, the child's transparent parts included.
        _child->setAttribute(Qt::WA_TransparentForMouseEvents);
        _child->setGraphicsEffect(effect);
    }
    setTappable(true);
}

void Pressable::tappableChanged() {
    if (!tappable()) setPressed(false);
}

qreal Pressable::currentScale() const { return _scale->value(); }

void Pressable::setPressed(bool pressed) {
    if (_pressed == pressed) return;
    _pressed = pressed;
    _scale->animateTo(pressed ? _pressedScale : 1.0);
}

void Pressable::pressChanged(bool down) { setPressed(down && tappable()); }

}  // namespace tamvo
