#pragma once

#include "widgets/desk/pill_button.h"

namespace tamvo {

class Transition;

// A choice pill: selected, accent fill and semibold card-colour text; otherwise quiet fill and
// medium ink text (13 px); the change animates over 160 ms on the motion curve. Without an action
// (setEnabled(false)) it is drawn at 60 % opacity and does not react. Actions: clicked(). It is
// checkable, checked while selected, so that a screen reader says whether it is chosen (a toggle
// alone, a radio button in a ChoiceGroup); a click only asks: the owner decides with setSelected.
class DeskChoice : public PillButton {
    Q_OBJECT
public:
    static constexpr qreal kInactiveOpacity = 0.6;

    DeskChoice(const QString& label, bool selected, QWidget* parent = nullptr);

    bool selected() const { return _selected; }
    void setSelected(bool selected);

    Look look() const override;

protected:
    void nextCheckState() override {}
    void checkStateSet() override;
    int pillMinimumHeight() const override { return 32; }
    int horizontalPadding() const override { return 14; }

private:
    bool _selected;
    Transition* _selection;
};

}  // namespace tamvo
