#include "reminder_notifier.h"

#include "capture_log.h"
#include "desk_chrome.h"

#include "clock/clock.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

namespace tamvo {

const QString ReminderNotifier::categoryIdentifier = QStringLiteral("tamvo.reminder");
const QString ReminderNotifier::doneActionIdentifier = QStringLiteral("tamvo.reminder.done");
const QString ReminderNotifier::snoozeActionIdentifier = QStringLiteral("tamvo.reminder.snooze1h");

namespace {

using uiengine::EncodableMap;

constexpr Millis kImmediateDelay{400};

void logFailure(const QString& event, const QString& id, const os::NotificationError& error) {
    CaptureLog::write(CaptureLog::line(QStringLiteral("E"), QStringLiteral("reminders"), event,
                                       {{QStringLiteral("id"), id}, {QStringLiteral("err"), error.description()}}));
}

}  // namespace

ReminderNotifier::ReminderNotifier(os::Notifications& center, QObject* parent) : QObject(parent), _center(center) {}

ReminderNotifier::~ReminderNotifier() = default;

void ReminderNotifier::setEventSink(std::function<void(const EncodableMap&)> sink) { _sink = std::move(sink); }

void ReminderNotifier::setAuthorizationObserver(std::function<void()> observer) {
    _authorizationObserver = std::move(observer);
}

void ReminderNotifier::start() {
    if (!_started) {
        _started = true;
        connect(&_center, &os::Notifications::willPresent, this, &ReminderNotifier::onWillPresent);
        connect(&_center, &os::Notifications::responded, this, &ReminderNotifier::onResponded);
    }
    _center.setCategories({os::NotificationCategory{
        categoryIdentifier,
        {os::NotificationAction{doneActionIdentifier, QStringLiteral("Done")},
         os::NotificationAction{snoozeActionIdentifier, QStringLiteral("Snooze 1h")}}}});
    refreshAuthorization();
}

bool ReminderNotifier::isGranted(const os::NotificationSettings& settings) {
    using A = os::NotificationAuthorization;
    const bool allowed = settings.authorization == A::authorized || settings.authorization == A::provisional ||
                         settings.authorization == A::ephemeral;
    return allowed && settings.alertsEnabled;
}

bool ReminderNotifier::notificationsReady() const { return isGranted(_settings); }

QCoro::Task<void> ReminderNotifier::refreshAuthorization() {
    QPointer<ReminderNotifier> self(this);
    const os::NotificationSettings settings = co_await _center.settings();
    if (!self) co_return;
    _settings = settings;
    if (_authorizationObserver) _authorizationObserver();
}

QCoro::Task<bool> ReminderNotifier::requestAuthorization() {
    QPointer<ReminderNotifier> self(this);
    const os::NotificationAuthorizationResult result = co_await _center.requestAuthorization();
    if (!self) co_return false;
    if (result.error) {
        CaptureLog::write(CaptureLog::line(QStringLiteral("E"), QStringLiteral("reminders"),
                                           QStringLiteral("authorize failed"),
                                           {{QStringLiteral("err"), result.error->description()}}));
        co_await refreshAuthorization();
        co_return false;
    }
    co_await refreshAuthorization();
    if (!self) co_return result.granted;
    if (!result.granted) openNotificationSettings();
    co_return result.granted;
}

void ReminderNotifier::openNotificationSettings() {
    // Desktops without a notification settings place answer false; there is nothing else to try.
    _center.openSettings();
}

std::optional<QDateTime> ReminderNotifier::parseRemindAt(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraction = m.captured(7);
    const int millis = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), millis);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (m.captured(8).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime result(date, time, Qt::OffsetFromUTC, offset);
    if (!result.isValid()) return std::nullopt;
    return result.toUTC();
}

void ReminderNotifier::apply(const uiengine::EncodableList& reminders) {
    const QDateTime now = clock().now();
    Job job;
    for (const uiengine::EncodableValue& value : reminders) {
        if (!value.isMap()) continue;
        const EncodableMap& reminder = value.toMap();
        const QString id = reminder.getString(QStringLiteral("id"));
        if (id.isEmpty()) continue;
        const QString status = reminder.getString(QStringLiteral("status")).toLower();
        if (status == QLatin1String("done") || status == QLatin1String("cancelled")) {
            _presented.remove(id);
            _awaitingPresentation.remove(id);
            continue;
        }
        const auto date = parseRemindAt(reminder.getString(QStringLiteral("remindAt")));
        if (!date) continue;
        const QString message = reminder.getString(QStringLiteral("message"));
        if (*date > now) {
            _presented.remove(id);
            _awaitingPresentation.remove(id);
            const auto existing = std::find_if(job.toSchedule.begin(), job.toSchedule.end(),
                                               [&id](const Scheduled& s) { return s.id == id; });
            if (existing != job.toSchedule.end())
                *existing = Scheduled{id, message, *date};
            else
                job.toSchedule.push_back(Scheduled{id, message, *date});
            job.keep.insert(id);
            continue;
        }
        const bool notified = !reminder.getString(QStringLiteral("notifiedAt")).isEmpty();
        if (notified) continue;
        if (_presented.contains(id)) {
            // Handed over for display a moment ago: a push in between must not cancel the showing.
            if (_awaitingPresentation.contains(id)) job.keep.insert(id);
            continue;
        }
        job.showNow.push_back(Due{id, message});
    }
    _jobs.push_back(std::move(job));
    if (!_running) runJobs();
}

QCoro::Task<void> ReminderNotifier::runJobs() {
    QPointer<ReminderNotifier> self(this);
    _running = true;
    while (!_jobs.empty()) {
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        co_await runJob(job, _generation);
        if (!self) co_return;
    }
    _running = false;
    emit idle();
}

QCoro::Task<void> ReminderNotifier::runJob(const Job& job, quint64 generation) {
    QPointer<ReminderNotifier> self(this);
    // A sign-out in between makes the rest of this push stale.
    const auto stillCurrent = [&self, generation] { return self && self->_generation == generation; };

    const QList<os::NotificationRequest> pending = co_await _center.pendingRequests();
    if (!stillCurrent()) co_return;
    QStringList stale;
    for (const os::NotificationRequest& request : pending) {
        if (!job.keep.contains(request.identifier)) stale.append(request.identifier);
    }
    if (!stale.isEmpty()) _center.removePendingRequests(stale);

    for (const Scheduled& entry : job.toSchedule) {
        co_await schedule(entry);
        if (!stillCurrent()) co_return;
    }
    for (const Due& entry : job.showNow) {
        co_await presentNow(entry);
        if (!stillCurrent()) co_return;
    }
}

os::NotificationRequest ReminderNotifier::banner(const QString& id, const QString& message,
                                                 os::NotificationTrigger trigger) const {
    os::NotificationContent content;
    content.title = QStringLiteral("Tamvo");
    content.body = message.isEmpty() ? QStringLiteral("Reminder") : message;
    content.playsSound = true;
    content.categoryIdentifier = categoryIdentifier;
    content.userInfo = QVariantMap{{QStringLiteral("id"), id}};
    return os::NotificationRequest{id, content, std::move(trigger)};
}

QCoro::Task<void> ReminderNotifier::schedule(const Scheduled& entry) {
    QPointer<ReminderNotifier> self(this);
    os::NotificationTrigger trigger;
    trigger.kind = os::NotificationTrigger::Kind::atDate;
    // To the second, in local time: fractions are not part of the trigger.
    trigger.date = QDateTime::fromSecsSinceEpoch(entry.date.toSecsSinceEpoch()).toLocalTime();
    const auto error = co_await _center.add(banner(entry.id, entry.message, trigger));
    if (!self) co_return;
    if (error) logFailure(QStringLiteral("schedule failed"), entry.id, *error);
}

QCoro::Task<void> ReminderNotifier::presentNow(const Due& entry) {
    QPointer<ReminderNotifier> self(this);
    _presented.insert(entry.id);
    _awaitingPresentation.insert(entry.id);
    os::NotificationTrigger trigger;
    trigger.kind = os::NotificationTrigger::Kind::afterInterval;
    trigger.interval = kImmediateDelay;
    const auto error = co_await _center.add(banner(entry.id, entry.message, trigger));
    if (!self) co_return;
    if (error) {
        logFailure(QStringLiteral("present failed"), entry.id, *error);
        // Never shown, so never reported: the next push offers it again.
        _presented.remove(entry.id);
        _awaitingPresentation.remove(entry.id);
    }
    // When it really shows, the centre's willPresent reports it as fired.
}

void ReminderNotifier::onWillPresent(const QString& identifier) {
    _awaitingPresentation.remove(identifier);
    _presented.insert(identifier);
    send(EncodableMap{{QStringLiteral("type"), QStringLiteral("reminderFired")}, {QStringLiteral("id"), identifier}});
}

void ReminderNotifier::onResponded(const QString& identifier, const QString& actionIdentifier) {
    // Closing a notification is no answer to the reminder.
    if (actionIdentifier == os::Notifications::dismissActionIdentifier) return;
    QString action = QStringLiteral("open");
    if (actionIdentifier == doneActionIdentifier)
        action = QStringLiteral("done");
    else if (actionIdentifier == snoozeActionIdentifier)
        action = QStringLiteral("snooze1h");
    handle(identifier, action);
}

void ReminderNotifier::handle(const QString& id, const QString& action) {
    _presented.insert(id);
    _center.removeDeliveredNotifications({id});
    _center.removePendingRequests({id});
    if (action == QLatin1String("open")) {
        DeskChrome::showDesk();
        return;
    }
    send(EncodableMap{{QStringLiteral("type"), QStringLiteral("reminderAction")},
                      {QStringLiteral("id"), id},
                      {QStringLiteral("action"), action}});
}

void ReminderNotifier::send(const EncodableMap& event) const {
    if (_sink) _sink(event);
}

void ReminderNotifier::clearAll() {
    ++_generation;
    _jobs.clear();
    _presented.clear();
    _awaitingPresentation.clear();
    _center.removeAllPendingRequests();
    _center.removeAllDeliveredNotifications();
}

}  // namespace tamvo
