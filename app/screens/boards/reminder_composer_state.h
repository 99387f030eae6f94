#pragma once

#include "screens/boards/board_failure.h"
#include "screens/boards/reminder_times.h"
#include "state/unsent_drafts.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace tamvo {

// The draft of a new reminder: its text and the time a preset chose.
class ReminderComposerState : public QObject {
    Q_OBJECT

public:
    // The board's create operation; the composer does not wait for it, the board tells it the
    // outcome with `settle`.
    using Submit = std::function<void(QString message, QString remindAt)>;

    explicit ReminderComposerState(Submit submit, QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);

    const QString& message() const { return _message; }
    PresetChoice preset() const { return _preset; }
    const QDateTime& remindAt() const { return _remindAt; }
    bool busy() const { return _busy; }
    // Why the backend did not take the last draft sent; the draft stays for another try.
    const std::optional<QString>& error() const { return _error; }

    void setMessage(const QString& text);
    void setBusy(bool busy);
    // Selects the chip and, except for `custom`, fixes the time now.
    void applyPreset(PresetChoice choice);
    // The custom pickers answered: that local date and time, seconds zero.
    void setCustomTime(const QDate& date, int hour, int minute);
    // The range the custom date picker offers: from yesterday to a year ahead.
    QDate customFirstDate() const;
    QDate customLastDate() const;

    // Sends the draft unless the text is blank or the board is creating. The text stays until the
    // backend has accepted it.
    void submit();
    // The board's answer to the last submit: none when the reminder was created (the composer then
    // starts afresh, unless the text was changed meanwhile), else the failure, kept beside the draft.
    void settle(const std::optional<SendRefusal>& failure);
    // A draft that never reached the backend and has not been touched since: it goes again, once,
    // when the backend answers (`resendAfterRecovery`). Retry stays meanwhile.
    bool resendPending() const { return _resendWhenBack; }
    void resendAfterRecovery();
    // Keeps a draft the backend did not take in `drafts` under `slot` (on disk, for this account),
    // which sends it again by itself once the backend answers; a draft kept there earlier, by this
    // run or the last, comes back into the field. Submit and Retry then go through `drafts`.
    void keepUnsentIn(UnsentDrafts& drafts, const QString& slot);
    bool hasPending() const { return !_message.trimmed().isEmpty(); }
    void discardDraft();

signals:
    void changed();

private:
    // The user changed the draft: it waits for them now, not for the backend.
    void touched();
    nlohmann::ordered_json request(const QString& message) const;

    Submit _submit;
    QTimeZone _zone;
    QString _message;
    PresetChoice _preset = PresetChoice::h1;
    QDateTime _remindAt;
    bool _busy = false;
    std::optional<QString> _sent;  // the text of a submit not yet settled
    bool _resendWhenBack = false;
    std::optional<QString> _error;
    UnsentSlot _unsent;
};

}  // namespace tamvo
