#pragma once

#include "engine/encodable_value.h"

#include "os/notifications.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tamvo {

// Turns the reminders the UI layer pushes into desktop notifications with "Done" and "Snooze 1h",
// and reports fired reminders and the user's answers as capture events. Main thread only.
class ReminderNotifier : public QObject {
    Q_OBJECT
public:
    static const QString categoryIdentifier;
    static const QString doneActionIdentifier;
    static const QString snoozeActionIdentifier;

    explicit ReminderNotifier(os::Notifications& center, QObject* parent = nullptr);
    ~ReminderNotifier() override;

    // Where "reminderFired" and "reminderAction" go; nothing is sent while none is set.
    void setEventSink(std::function<void(const uiengine::EncodableMap&)> sink);
    // Called after every refresh of the authorisation state (the tray menu shows it).
    void setAuthorizationObserver(std::function<void()> observer);

    // Registers the category, listens to the centre and reads the authorisation state.
    void start();
    // Reconciles the notifications with the pushed reminder maps. Returns at once; pushes are
    // worked off one after the other, in order.
    void apply(const uiengine::EncodableList& reminders);
    QCoro::Task<bool> requestAuthorization();
    // Asks the notification service again (at start, and after a wake: it may have gone or come
    // back meanwhile).
    QCoro::Task<void> refreshAuthorization();
    void openNotificationSettings();
    // Sign-out: forgets every reminder and removes all pending and shown notifications.
    void clearAll();

    os::NotificationAuthorization authorizationStatus() const { return _settings.authorization; }
    bool alertsEnabled() const { return _settings.alertsEnabled; }
    bool notificationsReady() const;
    // The one test of "notifications allowed" that the tray, the channel and the snapshot share.
    static bool isGranted(const os::NotificationSettings& settings);

    // Ids shown or acted on in this process.
    const QSet<QString>& presented() const { return _presented; }
    // True while no push is waiting or being worked off.
    bool isIdle() const { return _jobs.empty() && !_running; }

    // An internet date-time with a zone designator, with or without fractional seconds.
    static std::optional<QDateTime> parseRemindAt(const QString& text);

signals:
    void idle();

private:
    struct Scheduled {
        QString id;
        QString message;
        QDateTime date;
    };
    struct Due {
        QString id;
        QString message;
    };
    struct Job {
        std::vector<Scheduled> toSchedule;
        QSet<QString> keep;
        std::vector<Due> showNow;
    };

    QCoro::Task<void> runJobs();
    QCoro::Task<void> runJob(const Job& job, quint64 generation);
    QCoro::Task<void> schedule(const Scheduled& entry);
    QCoro::Task<void> presentNow(const Due& entry);
    void handle(const QString& id, const QString& action);
    void onWillPresent(const QString& identifier);
    void onResponded(const QString& identifier, const QString& actionIdentifier);
    void send(const uiengine::EncodableMap& event) const;
    os::NotificationRequest banner(const QString& id, const QString& message, os::NotificationTrigger trigger) const;

    os::Notifications& _center;
    QSet<QString> _presented;
    // Handed to the centre for immediate display and not yet reported as shown.
    QSet<QString> _awaitingPresentation;
    os::NotificationSettings _settings;
    std::deque<Job> _jobs;
    bool _running = false;
    bool _started = false;
    quint64 _generation = 0;
    std::function<void(const uiengine::EncodableMap&)> _sink;
    std::function<void()> _authorizationObserver;
};

}  // namespace tamvo
