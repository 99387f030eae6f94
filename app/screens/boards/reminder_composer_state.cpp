#include "screens/boards/reminder_composer_state.h"

#include "clock/clock.h"
#include "platform/labels.h"

#include <utility>

namespace tamvo {

namespace {

// How the composer names what it keeps while the backend cannot take it.
const QString kKeptReminder = QStringLiteral("Your reminder");

}  // namespace

ReminderComposerState::ReminderComposerState(Submit submit, QTimeZone zone, QObject* parent)
    : QObject(parent), _submit(std::move(submit)), _zone(std::move(zone)) {
    _remindAt = presetTime(PresetChoice::h1, clock().now(), _zone);
}

void ReminderComposerState::setMessage(const QString& text) {
    if (_message == text) return;
    _message = text;
    touched();
    emit changed();
}

void ReminderComposerState::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    emit changed();
}

void ReminderComposerState::applyPreset(PresetChoice choice) {
    _preset = choice;
    if (choice != PresetChoice::custom) _remindAt = presetTime(choice, clock().now(), _zone);
    touched();
    emit changed();
}

void ReminderComposerState::setCustomTime(const QDate& date, int hour, int minute) {
    _remindAt = wallTime(date, QTime(hour, minute), _zone);
    touched();
    emit changed();
}

QDate ReminderComposerState::customFirstDate() const {
    return clock().now().toTimeZone(_zone).addSecs(-24 * 3600).date();
}

QDate ReminderComposerState::customLastDate() const {
    return clock().now().toTimeZone(_zone).date().addDays(365);
}

void ReminderComposerState::touched() {
    _resendWhenBack = false;
    if (_unsent.draft()) _unsent.drafts().change(_unsent.slot(), request(_message.trimmed()), {{"message", _message.toStdString()}});
}

nlohmann::ordered_json ReminderComposerState::request(const QString& message) const {
    return {{"message", message.toStdString()}, {"remindAt", reminderWireTime(_remindAt).toStdString()}};
}

void ReminderComposerState::keepUnsentIn(UnsentDrafts& drafts, const QString& slot) {
    if (_unsent.bound()) return;
    if (const std::optional<UnsentDraft> draft = drafts.draft(slot); draft && !hasPending()) {
        _message = unsentText(draft->form, "message");
        if (_message.isEmpty()) _message = unsentText(draft->request, "message");
        // The moment it was sent for, whichever chip chose it.
        if (const std::optional<QDateTime> at = parseIsoDate(unsentText(draft->request, "remindAt"), _zone)) {
            _remindAt = *at;
            _preset = PresetChoice::custom;
        }
    }
    followKeptDraft(_unsent, drafts, slot, this, kKeptReminder, _error, _resendWhenBack, [this] { emit changed(); },
                    [this] {
                        _message.clear();
                        applyPreset(PresetChoice::h1);
                    });
}

void ReminderComposerState::submit() {
    const QString text = _message.trimmed();
    if (text.isEmpty() || _busy) return;
    if (_unsent.draft()) {
        // A kept draft goes the way it is kept: never beside a send of it already under way.
        _unsent.drafts().send(_unsent.slot());
        return;
    }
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
        // Only the draft as it was sent waits for the backend; one changed since waits for the user.
        const bool resend = failure->unreached && _message == sent;
        _error = keptInputText(failure->message, resend, kKeptReminder);
        if (_unsent.bound() && hasPending()) {
            UnsentDraft draft;
            draft.slot = _unsent.slot();
            draft.kind = UnsentKind::reminder;
            draft.request = request(_message.trimmed());
            draft.form = {{"message", _message.toStdString()}};
            draft.reason = failure->message;
            draft.stage = resend ? UnsentDraft::Stage::unreached : UnsentDraft::Stage::waiting;
            _unsent.drafts().keep(std::move(draft));
        } else {
            _resendWhenBack = resend;
        }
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
    if (_unsent.draft()) _unsent.drafts().discard(_unsent.slot());
    _message.clear();
    _sent.reset();
    _error.reset();
    emit changed();
}

}  // namespace tamvo
