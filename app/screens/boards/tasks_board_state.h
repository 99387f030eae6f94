#pragma once

#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "screens/boards/board_failure.h"
#include "screens/boards/board_loads.h"
#include "screens/boards/task_date_strip_model.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

enum class TaskViewLayout { list, board };

// What the progress card is given for the visible tasks.
struct TaskProgressFigures {
    int total = 0;
    int done = 0;
    int inProgress = 0;
    int percent = 0;
};

// The tasks board's state and operations. Every change goes to the backend first; the list
// changes only with the backend's answer, so a failure leaves nothing to roll back.
class TasksBoardState : public QObject {
    Q_OBJECT

public:
    static inline const QString kNewTaskBusyId = QStringLiteral("new");

    TasksBoardState(std::shared_ptr<const TamvoClient> client, QTimeZone zone = QTimeZone::systemTimeZone(),
                    QObject* parent = nullptr);
    ~TasksBoardState() override;

    // The board is shown: select today and load.
    void start();
    // A load the user sees (the spinner stands in for the board while it runs).
    QCoro::Task<void> loadData();
    // The backend answers again: while the board shows a failed load, a quiet load (BoardLoads).
    void reloadAfterFailure();
    // Never throws: a failure goes to the error row.
    // Focus mode's "Complete & Next": the task's status becomes "done"; answers why not when the
    // backend refused.
    QCoro::Task<std::optional<QString>> completeTask(WorkspaceTask task);
    // The tasks focus mode works through: the scope's tasks that are not done, in board order.
    std::vector<WorkspaceTask> focusTasks() const;
    QCoro::Task<std::optional<SendRefusal>> createTask(QString title, CreateTaskOptions options);
    // A task the backend made from a draft sent again later joins the list (once).
    void addCreated(const WorkspaceTask& task);
    QCoro::Task<void> updateTask(QString id, nlohmann::ordered_json fields);
    QCoro::Task<void> deleteTask(QString id);
    // To do, then doing, then done, then to do again.
    QCoro::Task<void> cycleTaskStatus(WorkspaceTask task);
    static QString nextStatus(const QString& status);
    // The board went away: answers that arrive later are dropped.
    void dispose();

    const std::vector<WorkspaceTask>& tasks() const { return _tasks; }
    const std::vector<WorkspaceNote>& notes() const { return _notes; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    TaskViewLayout layout() const { return _layout; }
    bool focusMode() const { return _focusMode; }
    DateScope scope() const { return _scope; }
    const QString& selectedDate() const { return _selectedDate; }
    int dayOffset() const { return _dayOffset; }
    const QString& query() const { return _query; }
    const std::optional<QString>& busyId() const { return _busyId; }
    bool creating() const { return _busyId == kNewTaskBusyId; }
    bool showCompleted() const { return _showCompleted; }
    const QTimeZone& zone() const { return _zone; }

    void setLayout(TaskViewLayout layout);
    void toggleFocusMode();
    void setFocusMode(bool on);
    void setScope(DateScope scope);
    void setSelectedDate(const QString& key);
    void shiftDayOffset(int days);
    // Keeps the text trimmed and lower-cased.
    void setQuery(const QString& text);
    void toggleShowCompleted();

    // Derived anew at every call, against the clock of that moment.
    QString todayKey() const;
    std::vector<WorkspaceTask> scopedTasks() const;
    std::vector<WorkspaceTask> visibleTasks() const;
    // The visible tasks whose status is exactly `status`.
    std::vector<WorkspaceTask> group(const QString& status) const;
    // None while nothing is visible.
    std::optional<TaskProgressFigures> progress() const;
    // The week strip's inputs, its callbacks changing this state.
    TaskDateStripInputs stripInputs();

    static bool inScope(const WorkspaceTask& task, DateScope scope, const QString& selectedDate, const QString& todayKey,
                        const QTimeZone& zone);
    static bool matchesQuery(const WorkspaceTask& task, const QString& query);
    static int percentOf(int done, int total);

signals:
    void changed();

private:
    QCoro::Task<void> load(bool quiet);
    void setBusy(std::optional<QString> id);
    void fail(const QString& message);

    std::shared_ptr<const TamvoClient> _client;
    QTimeZone _zone;
    BoardLoads* _loads;
    std::vector<WorkspaceTask> _tasks;
    std::vector<WorkspaceNote> _notes;
    bool _loading = true;
    std::optional<QString> _error;
    TaskViewLayout _layout = TaskViewLayout::board;
    bool _focusMode = false;
    DateScope _scope = DateScope::day;
    QString _selectedDate;
    int _dayOffset = 0;
    QString _query;
    std::optional<QString> _busyId;
    bool _showCompleted = true;
    bool _disposed = false;
};

}  // namespace tamvo
