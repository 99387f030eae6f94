#include "routes/desk_scope.h"

#include "routes/desk_controller.h"

#include <QVBoxLayout>

#include <stdexcept>

namespace tamvo {

DeskScope::DeskScope(DeskController* desk, QWidget* child, QWidget* parent) : QWidget(parent), _desk(desk) {
    setObjectName(QStringLiteral("deskScope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

DeskController* DeskScope::maybeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const auto* scope = qobject_cast<const DeskScope*>(w)) return scope->desk();
    return nullptr;
}

DeskController* DeskScope::of(const QWidget* widget) {
    DeskController* desk = maybeOf(widget);
    if (!desk) throw std::logic_error("DeskScope::of: no desk scope above this widget");
    return desk;
}

}  // namespace tamvo
