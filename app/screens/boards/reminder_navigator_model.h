#pragma once

#include "api/models/workspace_models.h"

#include <QString>
#include <QTimeZone>

#include <functional>
#include <vector>

namespace tamvo {

// Which reminders the reminders board lists.
enum class TemporalScope { yesterday, today, tomorrow, upcoming, all, customDay };

// The navigator's inputs, given by the reminders board, which owns the state.
struct ReminderNavigatorInputs {
    TemporalScope scope = TemporalScope::today;
    // A day key: "Today", "Tomorrow", "Yesterday" or "15 Mar 2026".
    QString selectedDay;
    std::function<void(TemporalScope)> onScopeChanged;
    std::function<void(QString)> onSelectDay;
    std::vector<WorkspaceReminder> reminders;
};

// The reminders navigator's counts, labels and actions, derived at construction against
// tamvo::clock() in `zone`. Its widget only draws what this answers.
class ReminderNavigatorModel {
public:
    explicit ReminderNavigatorModel(ReminderNavigatorInputs inputs, QTimeZone zone = QTimeZone::systemTimeZone());

    const ReminderNavigatorInputs& inputs() const { return _inputs; }
    const QString& todayKey() const { return _todayKey; }
    const QString& yesterdayKey() const { return _yesterdayKey; }
    const QString& tomorrowKey() const { return _tomorrowKey; }

    // Reminders not done on that day; upcoming, all and customDay have no count (0).
    int count(TemporalScope pill) const;
    bool isPillSelected(TemporalScope pill) const { return _inputs.scope == pill; }
    // "Today", "Tomorrow", "Yesterday" or the selected key itself.
    QString dayChipLabel() const;

    void tapPill(TemporalScope pill) const;
    void tapDayChip() const;
    void tapPreviousDay() const { shiftDay(-1); }
    void tapNextDay() const { shiftDay(1); }
    // Moves the selected day by `days` calendar days and picks the scope that names the new day.
    void shiftDay(int days) const;

private:
    void selectDay(const QString& key) const;
    void changeScope(TemporalScope scope) const;

    ReminderNavigatorInputs _inputs;
    QTimeZone _zone;
    QString _todayKey;
    QString _yesterdayKey;
    QString _tomorrowKey;
    int _yesterdayCount = 0;
    int _todayCount = 0;
    int _tomorrowCount = 0;
};

}  // namespace tamvo
