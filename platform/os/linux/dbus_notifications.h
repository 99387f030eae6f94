#pragma once

#include "clock/clock.h"
#include "os/notifications.h"

#include <QDBusConnection>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo::os {

// Notifications through org.freedesktop.Notifications. The service shows only what it is sent at
// once, so pending requests wait here, on timers of the clock layer. A timer never sleeps longer
// than recheckInterval, so a wake or a change of the wall clock is noticed within that time
// (recheck() notices it at once). A request the service does not take stays pending and is tried
// again at the next re-check. "Authorised" means the service answers.
class DBusNotifications final : public Notifications {
    Q_OBJECT
public:
    static constexpr Millis recheckInterval{60'000};
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

    // On the session bus, connected when the service is first asked for something: its signals
    // only ever answer what was sent.
    explicit DBusNotifications(QString appName = QStringLiteral("Tamvo Assistant"));
    explicit DBusNotifications(QDBusConnection bus, QString appName = QStringLiteral("Tamvo Assistant"));
    ~DBusNotifications() override;

    void setCategories(const QList<NotificationCategory>& categories) override;
    QCoro::Task<NotificationSettings> settings() override;
    QCoro::Task<NotificationAuthorizationResult> requestAuthorization() override;
    QCoro::Task<std::optional<NotificationError>> add(const NotificationRequest& request) override;
    QCoro::Task<QList<NotificationRequest>> pendingRequests() override;
    void removePendingRequests(const QStringList& identifiers) override;
    void removeAllPendingRequests() override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    void removeAllDeliveredNotifications() override;
    bool openSettings() override;

    // Shows what has come due by the wall clock now; for wake-ups and clock changes.
    void recheck();

    // The body as sent to a server that does or does not read markup in it.
    static QString bodyText(const QString& body, bool serverReadsMarkup);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Pending {
        NotificationRequest request;
        QDateTime fireDate;
        // After a failed delivery: not before this moment.
        QDateTime retryAfter;
    };

    QCoro::Task<bool> refreshCapabilities();
    QCoro::Task<std::optional<uint>> notify(const NotificationRequest& request, uint replacesId);
    QCoro::Task<void> deliverDue();
    void arm();
    void close(uint serverId);
    static QDateTime dueAt(const Pending& pending);
    // The bus, connected (and the service's signals followed) on first use.
    QDBusConnection bus();
    void followSignals();

    std::optional<QDBusConnection> _bus;
    QString _appName;
    std::vector<Pending> _pending;
    // Handed to the service and not answered yet; still pending until the service takes them. A
    // removal takes the identifier out.
    std::map<QString, NotificationRequest> _inFlight;
    std::map<QString, uint> _delivered;
    std::map<QString, QList<NotificationAction>> _categories;
    QStringList _capabilities;
    bool _capabilitiesKnown = false;
    bool _delivering = false;
    bool _deliverAgain = false;
    std::unique_ptr<Timer> _timer;
};

}  // namespace tamvo::os
