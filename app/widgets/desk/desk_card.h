#pragma once

#include "widgets/desk/app_card.h"

namespace tamvo {

// An AppCard whose hover tint is on exactly when it is tappable.
class DeskCard : public AppCard {
    Q_OBJECT
public:
    DeskCard(QWidget* child, const QMargins& padding, bool tappable = false, QWidget* parent = nullptr);

protected:
    void tappableChanged() override;
};

}  // namespace tamvo
