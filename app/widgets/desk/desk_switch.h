#pragma once

#include <QAbstractButton>

namespace tamvo {

// An on/off switch in the desk's switch colours: an accent track with the knob on the right when
// on, the line colour with the knob on the left when off. Flipping it emits toggled(bool).
class DeskSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit DeskSwitch(bool on, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tamvo
