#pragma once

#include "widgets/desk/pill_button.h"

namespace tamvo {

// The accent pill button, at least 44 px high. Muted: quiet fill and ink text. Disabled (no action,
// setEnabled(false)): quiet fill and muted text, muted or not. Actions: clicked().
class PrimaryButton : public PillButton {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 44;

    explicit PrimaryButton(const QString& label, QWidget* parent = nullptr);
    PrimaryButton(const QString& label, bool muted, const QIcon& icon = QIcon(), QWidget* parent = nullptr);

    bool muted() const { return _muted; }
    void setMuted(bool muted);

    Look look() const override;

protected:
    int pillMinimumHeight() const override { return kMinHeight; }
    bool keepsShadowRoom() const override { return true; }

private:
    bool _muted = false;
};

}  // namespace tamvo
