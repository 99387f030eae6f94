#include "screens/boards/reminder_row_state.h"

#include "clock/clock.h"
#include "platform/labels.h"
#include "screens/boards/reminder_times.h"

namespace tamvo {

ReminderRowState::ReminderRowState(WorkspaceReminder reminder, Actions actions, QTimeZone zone, QObject* parent)
    : QObject(parent), _reminder(std::move(reminder)), _actions(std::move(actions)), _zone(std::move(zone)) {}

void ReminderRowState::setReminder(const WorkspaceReminder& reminder) {
    _reminder = reminder;
    emit changed();
}

void ReminderRowState::setKeyboard(bool keyboard) {
    if (_keyboard == keyboard) return;
    _keyboard = keyboard;
    emit changed();
}

void ReminderRowState::setHovered(bool hovered) {
    if (_hovered == hovered) return;
    _hovered = hovered;
    emit changed();
}

void ReminderRowState::askDelete() {
    _confirmingDelete = true;
    emit changed();
}

void ReminderRowState::cancelDelete() {
    _confirmingDelete = false;
    emit changed();
}

QString ReminderRowState::whenText() const {
    return formatWhen(_reminder.remindAt, _zone);
}

void ReminderRowState::toggle() const {
    if (_actions.toggle) _actions.toggle(_reminder);
}

void ReminderRowState::snoozePreset(const QString& value) const {
    if (_actions.snooze) _actions.snooze(_reminder, reminderWireTime(snoozeTime(value, clock().now(), _zone)));
}

void ReminderRowState::confirmDelete() const {
    if (_actions.remove) _actions.remove(_reminder.id);
}

}  // namespace tamvo
