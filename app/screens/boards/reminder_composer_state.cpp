#include "screens/boards/reminder_composer_state.h"

#include "clock/clock.h"

#include <utility>

namespace tamvo {

ReminderComposerState::ReminderComposerState(Submit submit, QTimeZone zone, QObject* parent)
    : QObject(parent), _submit(std::move(submit)), _zone(std::move(zone)) {
    _remindAt = presetTime(PresetChoice::h1, clock().now(), _zone);
}

void ReminderComposerState::setMessage(const QString& text) {
    if (_message == text) return;
    _message = text;
    _resendWhenBack = false;
    emit changed();
}

void ReminderComposerState::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    emit changed();
}

void ReminderComposerState::applyPreset(PresetChoice choice) {
    _resendWhenBack = false;
    _preset = choice;
    if (choice != PresetChoice::custom) _remindAt = presetTime(choice, clock().now(), _zone);
    emit changed();
}

void ReminderComposerState::setCustomTime(const QDate& date, int hour, int minute) {
    _resendWhenBack = false;
    _remindAt = wallTime(date, QTime(hour, minute), _zone);
    emit changed();
}

QDate ReminderComposerState::customFirstDate() const {
    return clock().now().toTimeZone(_zone).addSecs(-24 * 3600).date();
}

QDate ReminderComposerState::customLastDate() const {
    return clock().now().toTimeZone(_zone).date().addDays(365);
}

void ReminderComposerState::submit() {
    const QString text = _message.trimmed();
    if (text.isEmpty() || _busy) return;
    // Sent in UTC with its zone, so the backend stores the moment the user picked whatever time
    // zone it keeps for the account.
    const QString when = reminderWireTime(_remindAt);
    _sent = _message;
    _resendWhenBack = false;
    if (_error) {
        _error.reset();
        emit changed();
    }
    if (_submit) _submit(text, when);
}

void ReminderComposerState::resendAfterRecovery() {
    if (!_resendWhenBack || _busy || _sent) return;
    _resendWhenBack = false;
    submit();
}

void ReminderComposerState::settle(const std::optional<SendRefusal>& failure) {
    if (!_sent) return;
    const QString sent = *std::exchange(_sent, std::nullopt);
    if (failure) {
        _error = failure->message;
        // Only the draft as it was sent waits for the backend; one changed since waits for the user.
        _resendWhenBack = failure->unreached && _message == sent;
        emit changed();
        return;
    }
    _error.reset();
    // What the user typed after sending is a new draft and stays.
    if (_message == sent) _message.clear();
    applyPreset(PresetChoice::h1);
    emit changed();
}

void ReminderComposerState::discardDraft() {
    _resendWhenBack = false;
    _message.clear();
    _sent.reset();
    _error.reset();
    emit changed();
}

}  // namespace tamvo
