#pragma once

#include "widgets/desk/pill_button.h"

namespace tamvo {

// A pill with an ink outline and no fill, for a secondary action standing alone ("Try again").
class OutlinedButton : public PillButton {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 36;

    explicit OutlinedButton(const QString& label, QWidget* parent = nullptr);

    Look look() const override;

protected:
    int pillMinimumHeight() const override { return kMinHeight; }
};

}  // namespace tamvo
