#pragma once

#include <QWidget>

namespace tamvo {

class FadeShiftEffect;
class Transition;

// Entrance motion: when shown, t runs 0 → 1 over 250 ms on the curve (0.16, 1, 0.3, 1); the child
// is drawn with opacity t, moved down by (1 - t) x offset. Plays once per appearance; once t is
// 1 the child carries no effect and draws as it would without the entrance.
class FadeSlideIn : public QWidget {
    Q_OBJECT
public:
    FadeSlideIn(QWidget* child, qreal offset = 8, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    qreal offset() const { return _offset; }
    // t now (1 once the entrance has played).
    qreal progress() const;
    qreal currentOpacity() const;
    qreal currentShift() const;
    // Whether the child is drawn through the entrance's effect (only while it plays).
    bool effectActive() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void attachEffect();
    void step();

    QWidget* _child;
    FadeShiftEffect* _effect = nullptr;  // owned by the child while set
    qreal _offset;
    bool _played = false;
    Transition* _t;
};

}  // namespace tamvo
