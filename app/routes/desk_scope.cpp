#include "routes/desk_scope.h"

#include "routes/desk_controller.h"

#include <QVBoxLayout>

namespace tamvo {

DeskScope::DeskScope(DeskController* desk, QWidget* child, QWidget* parent) : QWidget(parent), _desk(desk) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

DeskController* DeskScope::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const auto* scope = qobject_cast<const DeskScope*>(w)) return scope->desk();
    return nullptr;
}

}  // namespace tamvo
