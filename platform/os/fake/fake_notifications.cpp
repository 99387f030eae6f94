#include "os/fake/fake_notifications.h"

#include "clock/clock.h"

#include <algorithm>

namespace tamvo::os {

void FakeNotifications::setCategories(const QList<NotificationCategory>& categories) { _categories = categories; }

QCoro::Task<NotificationSettings> FakeNotifications::settings() { co_return _settings; }

QCoro::Task<NotificationAuthorizationResult> FakeNotifications::requestAuthorization() {
    ++_authorizationRequests;
    if (_authorizationError) co_return NotificationAuthorizationResult{false, _authorizationError};
    _settings = _grant ? NotificationSettings{NotificationAuthorization::authorized, true}
                       : NotificationSettings{NotificationAuthorization::denied, false};
    co_return NotificationAuthorizationResult{_grant, std::nullopt};
}

QCoro::Task<std::optional<NotificationError>> FakeNotifications::add(const NotificationRequest& request) {
    if (_addFailure) co_return _addFailure;
    std::erase_if(_pending, [&request](const Pending& p) { return p.request.identifier == request.identifier; });
    _pending.push_back(Pending{request, request.trigger.fireDate(tamvo::clock().now())});
    _added.append(request);
    co_return std::nullopt;
}

QCoro::Task<QList<NotificationRequest>> FakeNotifications::pendingRequests() {
    QList<NotificationRequest> requests;
    for (const Pending& p : _pending) requests.append(p.request);
    co_return requests;
}

void FakeNotifications::removePendingRequests(const QStringList& identifiers) {
    std::erase_if(_pending, [&identifiers](const Pending& p) { return identifiers.contains(p.request.identifier); });
}

void FakeNotifications::removeAllPendingRequests() { _pending.clear(); }

void FakeNotifications::removeDeliveredNotifications(const QStringList& identifiers) {
    _delivered.removeIf([&identifiers](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
}

void FakeNotifications::removeAllDeliveredNotifications() { _delivered.clear(); }

bool FakeNotifications::openSettings() {
    ++_openSettings;
    return true;
}

void FakeNotifications::setSettings(const NotificationSettings& settings) { _settings = settings; }

void FakeNotifications::setAuthorizationAnswer(bool grant, std::optional<NotificationError> error) {
    _grant = grant;
    _authorizationError = std::move(error);
}

void FakeNotifications::failAdds(std::optional<NotificationError> error) { _addFailure = std::move(error); }

QStringList FakeNotifications::deliverDue() { return deliverDue(tamvo::clock().now()); }

QStringList FakeNotifications::deliverDue(const QDateTime& now) {
    std::vector<Pending> due;
    std::erase_if(_pending, [&](const Pending& p) {
        if (p.fireDate > now) return false;
        due.push_back(p);
        return true;
    });
    std::stable_sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.fireDate < b.fireDate; });
    QStringList shownIds;
    for (const Pending& p : due) {
        // A shown notification replaces an earlier one with the same identifier.
        removeDeliveredNotifications({p.request.identifier});
        NotificationRequest shown = p.request;
        // Shown without its sound, as the desktop service is told.
        if (soundsMuted()) shown.content.playsSound = false;
        _delivered.append(shown);
        shownIds.append(p.request.identifier);
        emit willPresent(p.request.identifier);
    }
    return shownIds;
}

bool FakeNotifications::respond(const QString& identifier, const QString& actionIdentifier) {
    const bool shown = std::any_of(_delivered.begin(), _delivered.end(),
                                   [&identifier](const NotificationRequest& r) { return r.identifier == identifier; });
    if (!shown) return false;
    emit responded(identifier, actionIdentifier);
    return true;
}

}  // namespace tamvo::os
