#pragma once

#include <QString>

#include <vector>

namespace tamvo {

// One permission the setup asks for, as the native host names it.
struct PermissionItem {
    QString key;
    QString title;
    QString explanation;
    // A freedesktop icon name; the row draws the title's initial when the theme has none.
    QString iconName;
};

// The permissions the setup lists, in display order: "microphone", "accessibility", "input",
// "screen", "notifications".
const std::vector<PermissionItem>& permissionItems();
// The entry of `key`, or nullptr when the list has none.
const PermissionItem* permissionItem(const QString& key);

}  // namespace tamvo
