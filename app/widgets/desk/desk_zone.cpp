#include "widgets/desk/desk_zone.h"

namespace tamvo {

DeskZone::DeskZone(QWidget* child, QWidget* parent)
    : AppCard(child, QMargins(kRoom, kRoom, kRoom, kRoom), parent) {
    setObjectName(QStringLiteral("deskZone"));
}

}  // namespace tamvo
