#pragma once

#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "screens/boards/board_failure.h"
#include "screens/boards/board_loads.h"
#include "screens/boards/reminder_navigator_model.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

// One section of the reminders list in a range scope.
struct ReminderSection {
    enum class Kind { overdue, today, upcoming, completed };
    Kind kind;
    QString title;  // "Overdue", "Today", "Upcoming", "Completed"
    std::vector<WorkspaceReminder> reminders;
};

// The reminders board's state and operations. Every change goes to the backend first; the list
// changes only with its answer.
class RemindersBoardState : public QObject {
    Q_OBJECT

public:
    static inline const QString kNewReminderBusyId = QStringLiteral("new");

    RemindersBoardState(std::shared_ptr<const TamvoClient> client, QTimeZone zone = QTimeZone::systemTimeZone(),
                        QObject* parent = nullptr);
    ~RemindersBoardState() override;

    // The board is shown: select today and load.
    void start();
    // A load the user sees (the spinner stands in for the board while it runs).
    QCoro::Task<void> loadReminders();
    // The backend answers again: while the board shows a failed load, a quiet load (BoardLoads).
    void reloadAfterFailure();
    QCoro::Task<void> createReminder(QString message, QString remindAt);
    // A reminder the backend made from a draft sent again later takes its place in time order (once).
    void addCreated(const WorkspaceReminder& reminder);
    QCoro::Task<void> patchReminder(QString id, nlohmann::ordered_json body);
    // Reopens a done reminder, else marks it done.
    QCoro::Task<void> completeReminder(WorkspaceReminder reminder);
    // Moves the reminder to `remindAt` and reopens it.
    QCoro::Task<void> snoozeReminder(WorkspaceReminder reminder, QString remindAt);
    QCoro::Task<void> deleteReminder(QString id);
    void dispose();

    const std::vector<WorkspaceReminder>& reminders() const { return _reminders; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QString& search() const { return _search; }
    TemporalScope scope() const { return _scope; }
    // A day key as the navigator names days: "Today", "Tomorrow", "Yesterday" or "15 Mar 2026".
    QString selectedDay() const;
    // The calendar day the board shows in its day scopes.
    const QDate& selectedDate() const { return _selectedDate; }
    const std::optional<QString>& busyId() const { return _busyId; }
    bool creating() const { return _busyId == kNewReminderBusyId; }
    bool completedExpanded() const { return _completedExpanded; }
    const QTimeZone& zone() const { return _zone; }

    void setSearch(const QString& text);
    void setScope(TemporalScope scope);
    void setSelectedDay(const QString& key);
    void setSelectedDate(const QDate& date);
    void toggleCompletedExpanded();

    static bool isDayScope(TemporalScope scope);
    // Derived anew at every call, against the clock of that moment.
    std::vector<WorkspaceReminder> filtered() const;
    // The sections of a range scope, only those with reminders, in their fixed order.
    std::vector<ReminderSection> sections() const;
    ReminderNavigatorInputs navigatorInputs();

signals:
    void changed();
    // A create finished: none when the reminder was made, else why not.
    void createSettled(const std::optional<SendRefusal>& failure);

private:
    QCoro::Task<void> load(bool quiet);
    void setBusy(std::optional<QString> id);
    std::optional<QString> dateKey(const WorkspaceReminder& reminder) const;
    QString todayKey() const;

    std::shared_ptr<const TamvoClient> _client;
    QTimeZone _zone;
    BoardLoads* _loads;
    std::vector<WorkspaceReminder> _reminders;
    bool _loading = true;
    std::optional<QString> _error;
    QString _search;
    TemporalScope _scope = TemporalScope::today;
    QDate _selectedDate;
    std::optional<QString> _busyId;
    bool _completedExpanded = false;
    bool _disposed = false;
};

}  // namespace tamvo
