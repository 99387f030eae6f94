#include "platform/coming_up.h"

#include "api/models/workspace_models.h"
#include "clock/clock.h"
#include "platform/labels.h"

#include <algorithm>
#include <utility>

namespace tamvo {

namespace {

constexpr qint64 eventGraceMs = 3'600'000;
constexpr std::size_t maxItems = 6;

}  // namespace

std::vector<ComingItem> comingUp(const std::vector<WorkspaceEvent>& events,
                                 const std::vector<WorkspaceReminder>& reminders, const QTimeZone& zone) {
    const qint64 nowMs = clock().now().toMSecsSinceEpoch();
    std::vector<std::pair<qint64, ComingItem>> timed;
    for (const WorkspaceEvent& e : events) {
        const std::optional<QDateTime> start = parseIsoDate(e.startsAt, zone);
        if (!start || start->toMSecsSinceEpoch() < nowMs - eventGraceMs) continue;
        timed.push_back({start->toMSecsSinceEpoch(), {e.title, e.startsAt, QStringLiteral("event")}});
    }
    for (const WorkspaceReminder& r : reminders) {
        const QString status = r.status.trimmed().toLower();
        if (status == QLatin1String("done") || status == QLatin1String("cancelled")) continue;
        const std::optional<QDateTime> at = parseIsoDate(r.remindAt, zone);
        if (!at) continue;
        timed.push_back({at->toMSecsSinceEpoch(), {r.message, r.remindAt, QStringLiteral("reminder")}});
    }
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (timed.size() > maxItems) timed.resize(maxItems);
    std::vector<ComingItem> items;
    items.reserve(timed.size());
    for (auto& [ms, item] : timed) items.push_back(std::move(item));
    return items;
}

}  // namespace tamvo
