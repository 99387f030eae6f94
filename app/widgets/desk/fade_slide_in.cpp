#include "widgets/desk/fade_slide_in.h"

#include "theme/canvas.h"
#include "widgets/desk/surface_effects.h"
#include "widgets/desk/transition.h"

#include <QVariantAnimation>
#include <QVBoxLayout>

namespace tamvo {

FadeSlideIn::FadeSlideIn(QWidget* child, qreal offset, QWidget* parent)
    : QWidget(parent), _child(child), _offset(offset) {
    setObjectName(QStringLiteral("fadeSlideIn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _t = new Transition(QStringLiteral("fadeSlide"), Canvas::kFadeSlideMs, Canvas::entranceCurve(), 0, [this] { step(); }, this);
    connect(_t->animation(), &QVariantAnimation::finished, this, [this] { step(); });
    if (_child) {
        layout->addWidget(_child);
        attachEffect();
    }
}

qreal FadeSlideIn::progress() const { return _t->value(); }
qreal FadeSlideIn::currentOpacity() const { return std::clamp<qreal>(_t->value(), 0, 1); }
qreal FadeSlideIn::currentShift() const { return (1 - _t->value()) * _offset; }
bool FadeSlideIn::effectActive() const { return _effect != nullptr; }

void FadeSlideIn::attachEffect() {
    if (!_child || _effect) return;
    _effect = new FadeShiftEffect(_child);
    _effect->set(currentOpacity(), currentShift());
    _child->setGraphicsEffect(_effect);
}

void FadeSlideIn::step() {
    if (!_child) return;
    if (_t->value() >= 1) {
        // Once in place the child draws as itself: an effect left on it would keep drawing it
        // through a cached picture, which scroll areas and text views inside it never refresh.
        if (_effect) {
            _effect = nullptr;
            _child->setGraphicsEffect(nullptr);
        }
        return;
    }
    attachEffect();
    _effect->set(currentOpacity(), currentShift());
}

void FadeSlideIn::showEvent(QShowEvent* event) {
    if (!_played) {
        _played = true;
        attachEffect();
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
