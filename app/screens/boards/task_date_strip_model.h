#pragma once

#include "api/models/workspace_models.h"

#include <QString>
#include <QTimeZone>

#include <array>
#include <functional>
#include <vector>

namespace tamvo {

// What the tasks board lists.
enum class DateScope { day, all, upcoming, nodate, overdue };

// One day of the tasks board's week strip.
struct DayInfo {
    QString key;           // "2026-03-05"
    int dayOfMonth = 0;
    QString weekdayLabel;  // "Sun" .. "Sat"
    QString monthLabel;    // "Jan" .. "Dec"
    bool isToday = false;
    int taskCount = 0;
    bool hasOpen = false;
};

// The week strip's inputs, given by the tasks board, which owns the state.
struct TaskDateStripInputs {
    QString selectedDateKey;
    std::function<void(QString)> onSelectDate;
    DateScope scope = DateScope::day;
    std::function<void(DateScope)> onScopeChanged;
    std::vector<WorkspaceTask> tasks;
    // Whole days from today to the middle day of the strip.
    int weekOffset = 0;
    std::function<void(int)> onShiftWeek;
};

// The week strip's values and actions, derived from its inputs at construction against
// tamvo::clock() in `zone`. The strip widget only draws what this answers.
class TaskDateStripModel {
public:
    explicit TaskDateStripModel(TaskDateStripInputs inputs, QTimeZone zone = QTimeZone::systemTimeZone());

    const TaskDateStripInputs& inputs() const { return _inputs; }
    const QString& todayKey() const { return _todayKey; }
    // Left to right, the middle one being today + weekOffset.
    const std::array<DayInfo, 7>& days() const { return _days; }
    // Open tasks due before today; tasks without a readable due time never count.
    int overdueCount() const { return _overdueCount; }
    bool showsOverdue() const { return _overdueCount > 0; }
    // "Overdue (2)".
    QString overdueLabel() const;
    // The month and year of the leftmost day, "Mar 2026".
    const QString& headerLabel() const { return _headerLabel; }

    // Whether a scope pill is drawn selected ("Today" only while today's card is the selection).
    bool isPillSelected(DateScope pill) const;
    bool isDaySelected(const DayInfo& day) const;

    void tapScopePill(DateScope pill) const;
    void tapOverdue() const;
    void tapPreviousWeek() const;
    void tapNextWeek() const;
    void tapTodayChip() const;
    void tapDay(const DayInfo& day) const;

private:
    void selectDate(const QString& key) const;
    void changeScope(DateScope scope) const;
    void shiftWeek(int days) const;

    TaskDateStripInputs _inputs;
    QString _todayKey;
    std::array<DayInfo, 7> _days;
    int _overdueCount = 0;
    QString _headerLabel;
};

}  // namespace tamvo
