#include "screens/boards/reminder_navigator_model.h"

#include "clock/clock.h"
#include "platform/labels.h"

namespace tamvo {

ReminderNavigatorModel::ReminderNavigatorModel(ReminderNavigatorInputs inputs, QTimeZone zone)
    : _inputs(std::move(inputs)), _zone(std::move(zone)) {
    // Neighbouring days are calendar days, so they stay right on the days the clocks change.
    const QDate today = clock().now().toTimeZone(_zone).date();
    _todayKey = dayKeyForDate(today, _zone);
    _yesterdayKey = dayKeyForDate(today.addDays(-1), _zone);
    _tomorrowKey = dayKeyForDate(today.addDays(1), _zone);

    for (const WorkspaceReminder& reminder : _inputs.reminders) {
        // A cancelled reminder still counts; only a done one does not.
        if (reminder.status == QLatin1String("done")) continue;
        const QString key = formatDayKey(reminder.remindAt, _zone);
        if (key == _yesterdayKey) ++_yesterdayCount;
        else if (key == _todayKey) ++_todayCount;
        else if (key == _tomorrowKey) ++_tomorrowCount;
    }
}

int ReminderNavigatorModel::count(TemporalScope pill) const {
    switch (pill) {
    case TemporalScope::yesterday: return _yesterdayCount;
    case TemporalScope::today: return _todayCount;
    case TemporalScope::tomorrow: return _tomorrowCount;
    default: return 0;
    }
}

QString ReminderNavigatorModel::dayChipLabel() const {
    const QString& selected = _inputs.selectedDay;
    if (selected == _todayKey) return QStringLiteral("Today");
    if (selected == _tomorrowKey) return QStringLiteral("Tomorrow");
    if (selected == _yesterdayKey) return QStringLiteral("Yesterday");
    return selected;
}

void ReminderNavigatorModel::tapPill(TemporalScope pill) const {
    changeScope(pill);
    switch (pill) {
    case TemporalScope::yesterday: selectDay(_yesterdayKey); break;
    case TemporalScope::today: selectDay(_todayKey); break;
    case TemporalScope::tomorrow: selectDay(_tomorrowKey); break;
    default: break;
    }
}

void ReminderNavigatorModel::tapDayChip() const {
    selectDay(_todayKey);
    changeScope(TemporalScope::today);
}

void ReminderNavigatorModel::shiftDay(int days) const {
    // A key that names no date (a reminder's unreadable time shown as it is) moves from today.
    const QDate today = clock().now().toTimeZone(_zone).date();
    const QDate from = dateOfDayKey(_inputs.selectedDay, _zone).value_or(today);
    const QString key = dayKeyForDate(from.addDays(days), _zone);
    selectDay(key);
    if (key == _todayKey) changeScope(TemporalScope::today);
    else if (key == _yesterdayKey) changeScope(TemporalScope::yesterday);
    else if (key == _tomorrowKey) changeScope(TemporalScope::tomorrow);
    else changeScope(TemporalScope::customDay);
}

void ReminderNavigatorModel::selectDay(const QString& key) const {
    if (_inputs.onSelectDay) _inputs.onSelectDay(key);
}

void ReminderNavigatorModel::changeScope(TemporalScope scope) const {
    if (_inputs.onScopeChanged) _inputs.onScopeChanged(scope);
}

}  // namespace tamvo
