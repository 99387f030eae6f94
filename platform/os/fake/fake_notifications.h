#pragma once

#include "os/notifications.h"

#include <vector>

namespace tamvo::os {

// In-memory notifications. Requests wait as pending with the moment they fire (taken from the
// process clock when added); deliverDue() shows those whose moment has come, and respond()
// plays the user's answer to a shown one.
class FakeNotifications final : public Notifications {
    Q_OBJECT
public:
    struct Pending {
        NotificationRequest request;
        QDateTime fireDate;
    };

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

    void setSettings(const NotificationSettings& settings);
    // What the user answers to the next authorization prompts: granting sets the settings to
    // authorized with alerts, declining to denied. An error leaves the settings alone.
    void setAuthorizationAnswer(bool grant, std::optional<NotificationError> error = std::nullopt);
    // The next adds fail with `error` (nullopt: they work again).
    void failAdds(std::optional<NotificationError> error);

    // Shows every pending request due at `now` (default: the process clock), earliest first;
    // answers their identifiers.
    QStringList deliverDue();
    QStringList deliverDue(const QDateTime& now);
    // The user acts on a shown notification; false when no such notification is shown.
    bool respond(const QString& identifier, const QString& actionIdentifier);

    const std::vector<Pending>& pending() const { return _pending; }
    const QList<NotificationRequest>& delivered() const { return _delivered; }
    // Every add accepted, in order, including replaced ones.
    const QList<NotificationRequest>& added() const { return _added; }
    const QList<NotificationCategory>& categories() const { return _categories; }
    int authorizationRequestCount() const { return _authorizationRequests; }
    int openSettingsCount() const { return _openSettings; }

private:
    NotificationSettings _settings;
    bool _grant = true;
    std::optional<NotificationError> _authorizationError;
    std::optional<NotificationError> _addFailure;
    std::vector<Pending> _pending;
    QList<NotificationRequest> _delivered;
    QList<NotificationRequest> _added;
    QList<NotificationCategory> _categories;
    int _authorizationRequests = 0;
    int _openSettings = 0;
};

}  // namespace tamvo::os
