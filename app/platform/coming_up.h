#pragma once

#include <QString>
#include <QTimeZone>

#include <vector>

namespace tamvo {

struct WorkspaceEvent;
struct WorkspaceReminder;

// One entry of the home screen's coming-up list.
struct ComingItem {
    QString title;  // the event's title or the reminder's message
    QString time;   // the ISO text of its start or remind time, as received
    QString kind;   // "event" or "reminder"

    bool operator==(const ComingItem&) const = default;
};

// At most 6 items, earliest first: events that started less than an hour ago or later, and open
// reminders (overdue ones too). "Now" is tamvo::clock().
std::vector<ComingItem> comingUp(const std::vector<WorkspaceEvent>& events,
                                 const std::vector<WorkspaceReminder>& reminders,
                                 const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace tamvo
