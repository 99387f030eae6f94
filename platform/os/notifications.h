#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace tamvo::os {

// The values keep the system's numbering, which log lines and reports show.
enum class NotificationAuthorization { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

struct NotificationSettings {
    NotificationAuthorization authorization = NotificationAuthorization::notDetermined;
    bool alertsEnabled = false;
    bool operator==(const NotificationSettings&) const = default;
};

struct NotificationAction {
    QString identifier;
    QString title;
    bool operator==(const NotificationAction&) const = default;
};

// The buttons that notifications of one category offer, in order.
struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;
    bool operator==(const NotificationCategory&) const = default;
};

struct NotificationContent {
    QString title;
    QString body;
    bool playsSound = false;
    QString categoryIdentifier;
    QVariantMap userInfo;
    bool operator==(const NotificationContent&) const = default;
};

// When a notification shows: after a delay from now, or at a local date and time (to the second).
struct NotificationTrigger {
    enum class Kind { afterInterval, atDate };
    Kind kind = Kind::afterInterval;
    std::chrono::milliseconds interval{0};
    QDateTime date;

    // The moment this trigger fires when it was added at `addedAt`.
    QDateTime fireDate(const QDateTime& addedAt) const;
    bool operator==(const NotificationTrigger&) const = default;
};

struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    NotificationTrigger trigger;
    bool operator==(const NotificationRequest&) const = default;
};

struct NotificationError {
    enum class Code { notAuthorized, serviceUnavailable, failed };
    Code code = Code::failed;
    QString detail;
    QString description() const;
};

struct NotificationAuthorizationResult {
    bool granted = false;
    std::optional<NotificationError> error;
};

// Desktop notifications. A request waits as pending until its trigger fires, then it is
// delivered (shown) until the user acts on it or it is removed. Adding a request with the
// identifier of a pending one replaces it.
class Notifications : public QObject {
    Q_OBJECT
public:
    // The action identifier reported when the user clicks the notification itself.
    static const QString defaultActionIdentifier;
    // The action identifier reported when the user closes the notification.
    static const QString dismissActionIdentifier;

    ~Notifications() override;

    virtual void setCategories(const QList<NotificationCategory>& categories) = 0;
    virtual QCoro::Task<NotificationSettings> settings() = 0;
    virtual QCoro::Task<NotificationAuthorizationResult> requestAuthorization() = 0;
    virtual QCoro::Task<std::optional<NotificationError>> add(const NotificationRequest& request) = 0;
    virtual QCoro::Task<QList<NotificationRequest>> pendingRequests() = 0;
    virtual void removePendingRequests(const QStringList& identifiers) = 0;
    virtual void removeAllPendingRequests() = 0;
    virtual void removeDeliveredNotifications(const QStringList& identifiers) = 0;
    virtual void removeAllDeliveredNotifications() = 0;
    // Opens the desktop's notification settings; false when there is nothing to open.
    virtual bool openSettings() = 0;

    // While `muted` answers true, every notification shows without a sound, asked for or the
    // desktop's own; none (the default) lets them sound as their content says.
    void setSoundsMuted(std::function<bool()> muted);
    bool soundsMuted() const;

signals:
    // A pending request's trigger fired and its notification is being shown.
    void willPresent(const QString& identifier);
    // The user chose an action of a delivered notification (or the notification itself).
    void responded(const QString& identifier, const QString& actionIdentifier);

private:
    std::function<bool()> _soundsMuted;
};

}  // namespace tamvo::os
