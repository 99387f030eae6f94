#include "os/status_item.h"

namespace tamvo::os {

MenuItem MenuItem::separator() {
    MenuItem item;
    item.kind = Kind::separator;
    item.enabled = false;
    return item;
}

StatusItem::~StatusItem() = default;
ContextMenu::~ContextMenu() = default;

}  // namespace tamvo::os
