#pragma once

#include "widgets/desk/app_card.h"

namespace tamvo {

// An AppCard with 20 px of room around its child; no action, no hover tint.
class DeskZone : public AppCard {
    Q_OBJECT
public:
    static constexpr int kRoom = 20;

    explicit DeskZone(QWidget* child, QWidget* parent = nullptr);
};

}  // namespace tamvo
