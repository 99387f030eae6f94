#pragma once

#include "widgets/desk/tap_surface.h"

namespace tamvo {

class Transition;

// Press feedback around a child: while a press is under way the child is drawn shrunk to the
// pressed scale, animated over 150 ms on the motion curve (a press of the pointer or of Space). Its
// whole rectangle takes taps. When it is not tappable nothing reacts and the pointer is the ordinary
// arrow. Tappable from the start.
class Pressable : public TapSurface {
    Q_OBJECT
public:
    Pressable(QWidget* child, qreal pressedScale, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    qreal pressedScale() const { return _pressedScale; }
    bool pressed() const { return _pressed; }
    // The scale the child is drawn at now.
    qreal currentScale() const;

protected:
    void tappableChanged() override;
    void pressChanged(bool down) override;

private:
    void setPressed(bool pressed);

    QWidget* _child;
    qreal _pressedScale;
    bool _pressed = false;
    Transition* _scale;
};

}  // namespace tamvo
