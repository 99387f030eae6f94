#include "widgets/desk/desk_card.h"

namespace tamvo {

DeskCard::DeskCard(QWidget* child, const QMargins& padding, bool tappable, QWidget* parent)
    : AppCard(child, padding, parent) {
    setObjectName(QStringLiteral("deskCard"));
    setTappable(tappable);
}

void DeskCard::tappableChanged() {
    setHoverHighlight(tappable());
    AppCard::tappableChanged();
}

}  // namespace tamvo
