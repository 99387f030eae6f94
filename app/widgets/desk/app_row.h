#pragma once

#include "widgets/desk/tap_surface.h"

#include <QMargins>

namespace tamvo {

class Transition;

// A hoverable list row on the quiet fill: while hovered the fill is tinted toward the card colour
// (150 ms, motion curve). When tappable a click emits tapped() and the pointer is a hand.
class AppRow : public TapSurface {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 10;

    AppRow(QWidget* child, const QMargins& padding, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    QColor fillColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override;

private:
    QWidget* _child;
    Transition* _hover;
};

}  // namespace tamvo
