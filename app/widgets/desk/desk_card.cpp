#include "widgets/desk/desk_card.h"

namespace tamvo {

DeskCard::DeskCard(QWidget* child, const QMargins& padding, bool tappable, QWidget* parent)
    : AppCard(child, padding, parent) {
    setObjectName(QStringLiteral("deskCard"));
    setTappable(tappable);
}

void DeskCard::setTappable(bool tappable) {
    AppCard::setTappable(tappable);
    setHoverHighlight(tappable);
}

}  // namespace tamvo
