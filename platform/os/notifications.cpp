#include "os/notifications.h"

namespace tamvo::os {

const QString Notifications::defaultActionIdentifier = QStringLiteral("tamvo.notification.default");
const QString Notifications::dismissActionIdentifier = QStringLiteral("tamvo.notification.dismiss");

QDateTime NotificationTrigger::fireDate(const QDateTime& addedAt) const {
    if (kind == Kind::afterInterval) return addedAt.addMSecs(interval.count());
    return date;
}

QString NotificationError::description() const {
    QString text;
    switch (code) {
    case Code::notAuthorized: text = QStringLiteral("Notifications are not allowed."); break;
    case Code::serviceUnavailable: text = QStringLiteral("The notification service is not available."); break;
    case Code::failed: text = QStringLiteral("The notification could not be shown."); break;
    }
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}

Notifications::~Notifications() = default;

void Notifications::setSoundsMuted(std::function<bool()> muted) { _soundsMuted = std::move(muted); }

bool Notifications::soundsMuted() const { return _soundsMuted && _soundsMuted(); }

}  // namespace tamvo::os
