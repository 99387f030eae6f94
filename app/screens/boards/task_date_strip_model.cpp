#include "screens/boards/task_date_strip_model.h"

#include "clock/clock.h"
#include "platform/labels.h"


#include <optional>

namespace tamvo {

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDone(const WorkspaceTask& task) {
    return task.status == QLatin1String("done");
}

}  // namespace

TaskDateStripModel::TaskDateStripModel(TaskDateStripInputs inputs, QTimeZone zone) : _inputs(std::move(inputs)) {
    const QDate today = clock().now().toTimeZone(zone).date();
    _todayKey = formatDateKey(today);

    std::vector<std::optional<QString>> keys;
    keys.reserve(_inputs.tasks.size());
    for (const WorkspaceTask& task : _inputs.tasks) keys.push_back(getTaskDateKey(task, zone));

    // Days are counted on the calendar, so a day with a clock change is still one step.
    const QDate middle = today.addDays(_inputs.weekOffset);
    for (int i = 0; i < 7; ++i) {
        const QDate date = middle.addDays(i - 3);
        DayInfo& info = _days[std::size_t(i)];
        info.key = formatDateKey(date);
        info.dayOfMonth = date.day();
        info.weekdayLabel = QString::fromLatin1(kWeekdays[date.dayOfWeek() % 7]);
        info.monthLabel = QString::fromLatin1(kMonths[date.month() - 1]);
        info.isToday = info.key == _todayKey;
        for (std::size_t t = 0; t < keys.size(); ++t) {
            if (keys[t] != info.key) continue;
            ++info.taskCount;
            if (!isDone(_inputs.tasks[t])) info.hasOpen = true;
        }
    }

    for (std::size_t t = 0; t < keys.size(); ++t) {
        // Date keys are zero-padded, so comparing them as text orders them by date.
        if (keys[t] && *keys[t] < _todayKey && !isDone(_inputs.tasks[t])) ++_overdueCount;
    }

    const QDate first = middle.addDays(-3);
    _headerLabel = QString::fromLatin1(kMonths[first.month() - 1]) + u' ' + QString::number(first.year());
}

QString TaskDateStripModel::overdueLabel() const {
    return QStringLiteral("Overdue (%1)").arg(_overdueCount);
}

bool TaskDateStripModel::isPillSelected(DateScope pill) const {
    if (pill == DateScope::day) return _inputs.scope == DateScope::day && _inputs.selectedDateKey == _todayKey;
    return _inputs.scope == pill;
}

bool TaskDateStripModel::isDaySelected(const DayInfo& day) const {
    return _inputs.scope == DateScope::day && _inputs.selectedDateKey == day.key;
}

void TaskDateStripModel::tapScopePill(DateScope pill) const {
    // The "Today" pill selects today but leaves the week shown where it is.
    if (pill == DateScope::day) selectDate(_todayKey);
    changeScope(pill);
}

void TaskDateStripModel::tapOverdue() const {
    changeScope(DateScope::overdue);
}

void TaskDateStripModel::tapPreviousWeek() const {
    shiftWeek(-7);
}

void TaskDateStripModel::tapNextWeek() const {
    shiftWeek(7);
}

void TaskDateStripModel::tapTodayChip() const {
    shiftWeek(-_inputs.weekOffset);
    selectDate(_todayKey);
    changeScope(DateScope::day);
}

void TaskDateStripModel::tapDay(const DayInfo& day) const {
    selectDate(day.key);
    changeScope(DateScope::day);
}

void TaskDateStripModel::selectDate(const QString& key) const {
    if (_inputs.onSelectDate) _inputs.onSelectDate(key);
}

void TaskDateStripModel::changeScope(DateScope scope) const {
    if (_inputs.onScopeChanged) _inputs.onScopeChanged(scope);
}

void TaskDateStripModel::shiftWeek(int days) const {
    if (_inputs.onShiftWeek) _inputs.onShiftWeek(days);
}

}  // namespace tamvo
