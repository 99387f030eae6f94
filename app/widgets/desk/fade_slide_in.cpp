#include "widgets/desk/fade_slide_in.h"

#include "theme/canvas.h"
#include "widgets/desk/surface_effects.h"
#include "widgets/desk/transition.h"

#include <QVBoxLayout>

namespace tamvo {

FadeSlideIn::FadeSlideIn(QWidget* child, qreal offset, QWidget* parent)
    : QWidget(parent), _child(child), _offset(offset) {
    setObjectName(QStringLiteral("fadeSlideIn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* effect = new FadeShiftEffect(this);
    _t = new Transition(QStringLiteral("fadeSlide"), Canvas::kFadeSlideMs, Canvas::entranceCurve(), 0,
                        [this, effect] { effect->set(currentOpacity(), currentShift()); }, this);
    effect->set(currentOpacity(), currentShift());
    if (_child) {
        layout->addWidget(_child);
        _child->setGraphicsEffect(effect);
    }
}

qreal FadeSlideIn::progress() const { return _t->value(); }
qreal FadeSlideIn::currentOpacity() const { return std::clamp<qreal>(_t->value(), 0, 1); }
qreal FadeSlideIn::currentShift() const { return (1 - _t->value()) * _offset; }

void FadeSlideIn::showEvent(QShowEvent* event) {
    if (!_played) {
        _played = true;
        _t->jumpTo(0);
        _t->animateTo(1);
    }
    QWidget::showEvent(event);
}

void FadeSlideIn::hideEvent(QHideEvent* event) {
    // The next appearance plays the entrance again.
    _played = false;
    QWidget::hideEvent(event);
}

}  // namespace tamvo
