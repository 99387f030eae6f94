#include "screens/setup/permission_items.h"

namespace tamvo {

const std::vector<PermissionItem>& permissionItems() {
    static const std::vector<PermissionItem> items{
        {QStringLiteral("microphone"), QStringLiteral("Microphone"),
         QStringLiteral("Speak to Tamvo and dictate your answers."), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("accessibility"), QStringLiteral("Accessibility"),
         QStringLiteral("Insert your words into the app you are using."),
         QStringLiteral("preferences-desktop-accessibility")},
        {QStringLiteral("input"), QStringLiteral("Keyboard shortcuts"),
         QStringLiteral("Start capture and dismiss bubbles from any app."), QStringLiteral("input-keyboard")},
        {QStringLiteral("screen"), QStringLiteral("Meeting audio"),
         QStringLiteral("Capture system audio for meeting notes."), QStringLiteral("audio-speakers")},
        {QStringLiteral("notifications"), QStringLiteral("Notifications"),
         QStringLiteral("Receive the reminders you ask Tamvo to set."),
         QStringLiteral("preferences-desktop-notification")},
    };
    return items;
}

const PermissionItem* permissionItem(const QString& key) {
    for (const PermissionItem& item : permissionItems())
        if (item.key == key) return &item;
    return nullptr;
}

}  // namespace tamvo
