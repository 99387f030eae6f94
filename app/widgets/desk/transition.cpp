#include "widgets/desk/transition.h"

#include <QVariantAnimation>

namespace tamvo {

Transition::Transition(const QString& name, int durationMs, const QEasingCurve& curve, qreal initial,
                       std::function<void()> onStep, QObject* parent)
    : QObject(parent),
      _animation(new QVariantAnimation(this)),
      _onStep(std::move(onStep)),
      _value(initial),
      _target(initial) {
    setObjectName(name);
    _animation->setObjectName(name);
    _animation->setDuration(durationMs);
    _animation->setEasingCurve(curve);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (_configuring) return;
        _value = v.toReal();
        if (_onStep) _onStep();
    });
}

void Transition::animateTo(qreal target) {
    if (target == _target && (running() || _value == target)) return;
    _target = target;
    _configuring = true;
    _animation->stop();
    _animation->setStartValue(_value);
    _animation->setEndValue(target);
    _animation->setCurrentTime(0);
    _configuring = false;
    if (_value == target) return;
    _animation->start();
}

void Transition::jumpTo(qreal value) {
    _configuring = true;
    _animation->stop();
    _configuring = false;
    _target = value;
    _value = value;
    if (_onStep) _onStep();
}

bool Transition::running() const { return _animation->state() == QAbstractAnimation::Running; }

}  // namespace tamvo
