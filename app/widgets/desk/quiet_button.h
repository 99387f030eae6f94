#pragma once

#include "widgets/desk/pill_button.h"

namespace tamvo {

// The secondary pill button, at least 36 px high, flat: quiet fill and ink text; subtle: no fill
// and muted text; disabled (no action, setEnabled(false)): quiet fill and muted text. 12 px
// semibold label, a 14 px icon before it when given. Actions: clicked().
class QuietButton : public PillButton {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 36;

    explicit QuietButton(const QString& label, QWidget* parent = nullptr);
    QuietButton(const QString& label, const QIcon& icon, bool subtle = false, QWidget* parent = nullptr);

    bool subtle() const { return _subtle; }
    void setSubtle(bool subtle);

    Look look() const override;

protected:
    int pillMinimumHeight() const override { return kMinHeight; }
    int iconSizePx() const override { return 14; }
    int horizontalPadding() const override { return 14; }

private:
    bool _subtle = false;
};

}  // namespace tamvo
