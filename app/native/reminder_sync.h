#pragma once

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace tamvo {

class TamvoClient;

// Keeps the native reminder notifier and the backend in step: pushes the reminder list down, and
// writes back what happened to a notification (shown, done, snoozed). Process-wide; no instances.
// Nothing here fails its caller: an unreachable backend leaves the notifier with the last list.
class ReminderSync {
public:
    ReminderSync() = delete;

    // Remembers the client and listens to the capture events (once, however often it is called).
    static void bind(std::shared_ptr<const TamvoClient> client);
    // Fetches every reminder, open or not, and pushes them in the backend's order.
    static QCoro::Task<void> pull(std::shared_ptr<const TamvoClient> client);
    // Pushes an empty list, for a cleared session.
    static QCoro::Task<void> clear();
    // The new reminder time of a snooze preset ("10m", "tomorrow", else one hour) in UTC,
    // ISO 8601 with milliseconds and "Z".
    static QString snoozeIso(const QString& preset);

    // Forgets the client and the subscription. For tests.
    static void resetForTesting();

private:
    static QCoro::Task<void> _onEvent(uiengine::EncodableMap event);
};

}  // namespace tamvo
