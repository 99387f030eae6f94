#pragma once

#include <QEasingCurve>
#include <QObject>

#include <functional>

class QVariantAnimation;

namespace tamvo {

// One animated number of a control (a hover amount, a selection, a pill position). It eases from
// where it is to a new target over its duration and calls `onStep` on every change. The animation
// is a child QVariantAnimation named after the transition, so tests can drive it frame by frame.
class Transition : public QObject {
    Q_OBJECT
public:
    Transition(const QString& name, int durationMs, const QEasingCurve& curve, qreal initial,
               std::function<void()> onStep, QObject* parent);

    qreal value() const { return _value; }
    qreal target() const { return _target; }
    // Eases from the current value to `target`; nothing happens when it is already heading there.
    void animateTo(qreal target);
    // Sets the value at once, stopping any run.
    void jumpTo(qreal value);
    bool running() const;
    QVariantAnimation* animation() const { return _animation; }

private:
    QVariantAnimation* _animation;
    std::function<void()> _onStep;
    qreal _value;
    qreal _target;
    bool _configuring = false;  // start and end values being set: not a step
};

}  // namespace tamvo
