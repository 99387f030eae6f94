#include "os/linux/dbus_notifications.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace tamvo::os {

namespace {

Q_LOGGING_CATEGORY(lcNotifications, "tamvo.os.notifications")

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultActionKey = QStringLiteral("default");
constexpr int kCallTimeoutMs = 10'000;
// The service's reason code for a notification the user closed.
constexpr uint kClosedByUser = 2;

// Waits for a D-Bus answer without blocking the event loop.
QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage message) {
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, kCallTimeoutMs));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

QDBusMessage methodCall(const QString& method) {
    return QDBusMessage::createMethodCall(DBusNotifications::serviceName, DBusNotifications::objectPath, kInterface,
                                          method);
}

}  // namespace

DBusNotifications::DBusNotifications(QString appName) : _appName(std::move(appName)) {}

DBusNotifications::DBusNotifications(QDBusConnection bus, QString appName)
    : _bus(std::move(bus)), _appName(std::move(appName)) {
    followSignals();
}

DBusNotifications::~DBusNotifications() {
    if (!_bus) return;
    _bus->disconnect(serviceName, objectPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
    _bus->disconnect(serviceName, objectPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
}

QDBusConnection DBusNotifications::bus() {
    if (!_bus) {
        _bus = QDBusConnection::sessionBus();
        followSignals();
    }
    return *_bus;
}

void DBusNotifications::followSignals() {
    _bus->connect(serviceName, objectPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    _bus->connect(serviceName, objectPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void DBusNotifications::setCategories(const QList<NotificationCategory>& categories) {
    _categories.clear();
    for (const NotificationCategory& category : categories) _categories[category.identifier] = category.actions;
}

QCoro::Task<bool> DBusNotifications::refreshCapabilities() {
    QPointer<DBusNotifications> self(this);
    QDBusConnection connection = bus();
    const QDBusMessage reply = co_await callAsync(connection, methodCall(QStringLiteral("GetCapabilities")));
    if (!self) co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcNotifications) << "notification service not answering:" << reply.errorName();
        co_return false;
    }
    _capabilities = reply.arguments().constFirst().toStringList();
    _capabilitiesKnown = true;
    co_return true;
}

QCoro::Task<NotificationSettings> DBusNotifications::settings() {
    const bool answered = co_await refreshCapabilities();
    if (!answered) co_return NotificationSettings{NotificationAuthorization::denied, false};
    co_return NotificationSettings{NotificationAuthorization::authorized, true};
}

QCoro::Task<NotificationAuthorizationResult> DBusNotifications::requestAuthorization() {
    // There is nobody to ask: the service either answers or it does not.
    const bool answered = co_await refreshCapabilities();
    if (answered) co_return NotificationAuthorizationResult{true, std::nullopt};
    co_return NotificationAuthorizationResult{
        false, NotificationError{NotificationError::Code::serviceUnavailable, QString()}};
}

QCoro::Task<std::optional<NotificationError>> DBusNotifications::add(const NotificationRequest& request) {
    if (request.identifier.isEmpty())
        co_return NotificationError{NotificationError::Code::failed, QStringLiteral("A request needs an identifier.")};
    _inFlight.erase(request.identifier);
    std::erase_if(_pending, [&request](const Pending& p) { return p.request.identifier == request.identifier; });
    _pending.push_back(Pending{request, request.trigger.fireDate(tamvo::clock().now()), {}});
    arm();
    co_return std::nullopt;
}

QCoro::Task<QList<NotificationRequest>> DBusNotifications::pendingRequests() {
    QList<NotificationRequest> requests;
    for (const auto& [identifier, request] : _inFlight) requests.append(request);
    for (const Pending& p : _pending) requests.append(p.request);
    co_return requests;
}

void DBusNotifications::removePendingRequests(const QStringList& identifiers) {
    std::erase_if(_pending, [&identifiers](const Pending& p) { return identifiers.contains(p.request.identifier); });
    for (const QString& identifier : identifiers) _inFlight.erase(identifier);
    arm();
}

void DBusNotifications::removeAllPendingRequests() {
    _pending.clear();
    _inFlight.clear();
    arm();
}

void DBusNotifications::removeDeliveredNotifications(const QStringList& identifiers) {
    for (const QString& identifier : identifiers) {
        const auto it = _delivered.find(identifier);
        if (it == _delivered.end()) continue;
        close(it->second);
        _delivered.erase(it);
    }
}

void DBusNotifications::removeAllDeliveredNotifications() {
    for (const auto& [identifier, serverId] : _delivered) close(serverId);
    _delivered.clear();
}

bool DBusNotifications::openSettings() {
    // Desktops keep their notification settings in places of their own; none can be opened reliably.
    return false;
}

void DBusNotifications::recheck() { deliverDue(); }

QString DBusNotifications::bodyText(const QString& body, bool serverReadsMarkup) {
    if (!serverReadsMarkup) return body;
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

void DBusNotifications::close(uint serverId) {
    QDBusMessage message = methodCall(QStringLiteral("CloseNotification"));
    message << serverId;
    bus().asyncCall(message, kCallTimeoutMs);
}

QDateTime DBusNotifications::dueAt(const Pending& pending) {
    if (pending.retryAfter.isValid() && pending.retryAfter > pending.fireDate) return pending.retryAfter;
    return pending.fireDate;
}

void DBusNotifications::arm() {
    _timer.reset();
    if (_pending.empty()) return;
    const QDateTime now = tamvo::clock().now();
    QDateTime earliest = dueAt(_pending.front());
    for (const Pending& p : _pending) earliest = std::min(earliest, dueAt(p));
    const Millis delay = std::clamp(Millis(now.msecsTo(earliest)), Millis::zero(), recheckInterval);
    _timer = tamvo::clock().singleShot(delay, [this] { deliverDue(); });
}

QCoro::Task<std::optional<uint>> DBusNotifications::notify(const NotificationRequest& request, uint replacesId) {
    QPointer<DBusNotifications> self(this);
    if (!_capabilitiesKnown) {
        const bool answered = co_await refreshCapabilities();
        if (!self || !answered) co_return std::nullopt;
    }
    QStringList actions{kDefaultActionKey, QString()};
    const auto category = _categories.find(request.content.categoryIdentifier);
    if (category != _categories.end() && _capabilities.contains(QStringLiteral("actions"))) {
        for (const NotificationAction& action : category->second) actions << action.identifier << action.title;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    if (soundsMuted())
        hints.insert(QStringLiteral("suppress-sound"), true);
    else if (request.content.playsSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));

    QDBusMessage message = methodCall(QStringLiteral("Notify"));
    message << _appName << replacesId << QString() << request.content.title
            << bodyText(request.content.body, _capabilities.contains(QStringLiteral("body-markup"))) << actions
            << hints << int(-1);
    QDBusConnection connection = bus();
    const QDBusMessage reply = co_await callAsync(connection, message);
    if (!self) co_return std::nullopt;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcNotifications) << "Notify failed:" << reply.errorName() << reply.errorMessage();
        // The service may have been replaced; ask again next time.
        _capabilitiesKnown = false;
        co_return std::nullopt;
    }
    co_return reply.arguments().constFirst().toUInt();
}

QCoro::Task<void> DBusNotifications::deliverDue() {
    if (_delivering) {
        _deliverAgain = true;
        co_return;
    }
    QPointer<DBusNotifications> self(this);
    _delivering = true;
    do {
        _deliverAgain = false;
        const QDateTime now = tamvo::clock().now();
        std::vector<Pending> due;
        std::erase_if(_pending, [&](const Pending& p) {
            if (dueAt(p) > now) return false;
            due.push_back(p);
            return true;
        });
        std::stable_sort(due.begin(), due.end(),
                         [](const Pending& a, const Pending& b) { return a.fireDate < b.fireDate; });
        for (Pending& p : due) {
            const QString identifier = p.request.identifier;
            _inFlight[identifier] = p.request;
            const auto previous = _delivered.find(identifier);
            const uint replaces = previous == _delivered.end() ? 0 : previous->second;
            const std::optional<uint> serverId = co_await notify(p.request, replaces);
            if (!self) co_return;
            const bool stillWanted = _inFlight.erase(identifier) > 0;
            if (!serverId) {
                // Keep it unless it was removed or replaced meanwhile, and try again later.
                if (stillWanted) {
                    p.retryAfter = tamvo::clock().now().addMSecs(recheckInterval.count());
                    _pending.push_back(p);
                }
                continue;
            }
            if (!stillWanted) {
                close(*serverId);
                continue;
            }
            _delivered[identifier] = *serverId;
            emit willPresent(identifier);
            if (!self) co_return;
        }
    } while (_deliverAgain);
    _delivering = false;
    arm();
}

void DBusNotifications::onActionInvoked(uint id, const QString& actionKey) {
    const auto it = std::find_if(_delivered.begin(), _delivered.end(), [id](const auto& e) { return e.second == id; });
    if (it == _delivered.end()) return;
    const QString identifier = it->first;
    _delivered.erase(it);
    emit responded(identifier, actionKey == kDefaultActionKey ? defaultActionIdentifier : actionKey);
}

void DBusNotifications::onNotificationClosed(uint id, uint reason) {
    const auto it = std::find_if(_delivered.begin(), _delivered.end(), [id](const auto& e) { return e.second == id; });
    if (it == _delivered.end()) return;
    const QString identifier = it->first;
    _delivered.erase(it);
    if (reason == kClosedByUser) emit responded(identifier, dismissActionIdentifier);
}

}  // namespace tamvo::os
