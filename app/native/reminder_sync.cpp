#include "native/reminder_sync.h"

#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "clock/clock.h"
#include "native/capture_channel.h"
#include "platform/debug_log.h"

#include <QTime>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;

namespace {

const QString kRemindersArea = QStringLiteral("reminders");

struct SyncState {
    std::shared_ptr<const TamvoClient> client;
    std::unique_ptr<ChannelSubscription> subscription;
};

SyncState& syncState() {
    static SyncState sync;
    return sync;
}

QString isoUtc(const QDateTime& time) {
    return DebugLog::timeStamp(std::chrono::microseconds{time.toMSecsSinceEpoch() * 1000});
}

nlohmann::ordered_json change(const char* key, const QString& value) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body[key] = value.toStdString();
    return body;
}

QCoro::Task<void> pushReminders(EncodableList reminders) {
    co_await CaptureChannel::applyReminders(std::move(reminders));
}

}  // namespace

void ReminderSync::bind(std::shared_ptr<const TamvoClient> client) {
    syncState().client = std::move(client);
    if (syncState().subscription) return;
    syncState().subscription = CaptureChannel::events([](const EncodableMap& event) { _onEvent(event); });
}

QCoro::Task<void> ReminderSync::pull(std::shared_ptr<const TamvoClient> client) {
    try {
        if (!client) throw TamvoClientException(401, QStringLiteral("Not signed in"));
        const std::vector<WorkspaceReminder> reminders = co_await client->listReminders();
        EncodableList native;
        native.reserve(reminders.size());
        for (const WorkspaceReminder& reminder : reminders) native.emplace_back(reminder.toNative());
        co_await pushReminders(std::move(native));
    } catch (const std::exception& error) {
        DebugLog::error(kRemindersArea, QStringLiteral("pull"), error);
    }
}

QCoro::Task<void> ReminderSync::clear() {
    try {
        co_await pushReminders({});
    } catch (const std::exception& error) {
        DebugLog::error(kRemindersArea, QStringLiteral("clear"), error);
    }
}

QString ReminderSync::snoozeIso(const QString& preset) {
    const QDateTime now = clock().now();
    if (preset == QLatin1String("10m")) return isoUtc(now.addSecs(600));
    if (preset == QLatin1String("tomorrow")) {
        // The next calendar day, not 24 hours on: a change of daylight saving time in between
        // still lands on nine o'clock.
        const QDate tomorrow = now.toLocalTime().date().addDays(1);
        return isoUtc(QDateTime(tomorrow, QTime(9, 0), Qt::LocalTime));
    }
    return isoUtc(now.addSecs(3600));
}

void ReminderSync::resetForTesting() { syncState() = SyncState{}; }

QCoro::Task<void> ReminderSync::_onEvent(EncodableMap event) {
    // Copied: a later bind must not pull the client away from a write in flight.
    const std::shared_ptr<const TamvoClient> client = syncState().client;
    if (!client) co_return;
    const QString type = event.getString(QStringLiteral("type"));
    const QString id = event.getString(QStringLiteral("id"));
    if (id.isEmpty()) co_return;
    try {
        if (type == QLatin1String("reminderFired")) {
            co_await client->updateReminder(id, change("notifiedAt", isoUtc(clock().now())));
        } else if (type == QLatin1String("reminderAction")) {
            const QString action = event.getString(QStringLiteral("action"));
            if (action == QLatin1String("done"))
                co_await client->updateReminder(id, change("status", QStringLiteral("done")));
            else if (action == QLatin1String("snooze1h"))
                co_await client->updateReminder(id, change("remindAt", snoozeIso(QStringLiteral("1h"))));
            co_await pull(client);
        }
    } catch (const std::exception& error) {
        DebugLog::error(kRemindersArea, type, error);
    }
}

}  // namespace tamvo
