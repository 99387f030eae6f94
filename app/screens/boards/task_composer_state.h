#pragma once

#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "screens/boards/board_failure.h"
#include "state/unsent_drafts.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

namespace tamvo {

// The draft of a new task and what the composer card does with it.
class TaskComposerState : public QObject {
    Q_OBJECT

public:
    // Creates the task; answers why when the backend did not accept it, none when it did.
    using Submit = std::function<QCoro::Task<std::optional<SendRefusal>>(QString title, CreateTaskOptions options)>;

    // The priorities of the composer's choices, in the order they are offered.
    struct PriorityChoice {
        int64_t priority;
        const char* label;
    };
    static constexpr PriorityChoice kPriorities[] = {
        {1, "Urgent"}, {2, "High"}, {3, "Medium"}, {4, "None"}, {5, "Small"}};

    TaskComposerState(Submit submit, std::optional<QString> defaultDueDay,
                      QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);

    const QString& title() const { return _title; }
    const QString& body() const { return _body; }
    const QString& tagText() const { return _tagText; }
    bool expanded() const { return _expanded; }
    int64_t priority() const { return _priority; }
    const std::optional<QString>& dueDay() const { return _dueDay; }
    const QStringList& tags() const { return _tags; }
    const std::vector<WorkspaceNote>& mentions() const { return _mentions; }
    bool busy() const { return _busy; }
    // Why the last submit was not accepted; the draft is kept for another try. Cleared when a
    // submit starts or the draft is discarded.
    const std::optional<QString>& error() const { return _error; }
    // Whether the collapsed card hides choices that differ from a fresh draft's (a priority other
    // than "None", a due day other than the board's day), so it can name them.
    bool choicesHidden() const;

    void setTitle(const QString& text);
    void setBody(const QString& text);
    void setTagText(const QString& text);
    void expand();
    void setPriority(int64_t priority);
    void setDueDay(std::optional<QString> key);
    // The board's selected day changed: the draft follows it.
    void setDefaultDueDay(const std::optional<QString>& key);
    void setBusy(bool busy);

    // Sends the draft and, once the backend has accepted it, clears it; the priority and due day
    // stay for the next task. A draft the backend did not take stays as typed, with `error`.
    QCoro::Task<void> submit();
    // Adds the tag field's word ("#", blanks and case stripped); a duplicate stays in the field.
    void addTag();
    void removeTag(const QString& tag);
    // At most one mention per note.
    void addMention(const WorkspaceNote& note);
    void removeMention(const QString& noteId);

    // The days the due choices set, in the local calendar.
    QString todayKey() const;
    QString tomorrowKey() const;
    // Noon of that local day, in UTC ("2026-03-03T11:00:00.000Z" in Berlin), so the task reads
    // back on the same day wherever the device's zone lies.
    std::optional<QString> dueAtFor(const std::optional<QString>& dayKey) const;

    // A draft that never reached the backend and has not been touched since: it goes again, once,
    // when the backend answers (`resendAfterRecovery`). Retry stays meanwhile.
    bool resendPending() const { return _resendWhenBack; }
    // The backend answers again: sends a draft that is waiting for it.
    void resendAfterRecovery();

    // Keeps a draft the backend did not take in `drafts` under `slot` (on disk, for this account),
    // which sends it again by itself once the backend answers; a draft kept there earlier, by this
    // run or the last, comes back into the fields. Submit and Retry then go through `drafts`.
    void keepUnsentIn(UnsentDrafts& drafts, const QString& slot);

    // Text in the title or body; tags, mentions, priority and due day alone are not a draft.
    bool hasPending() const;
    void discardDraft();

signals:
    void changed();

private:
    void clearDraft();
    // The user changed the draft: it waits for them now, not for the backend.
    void touched();
    CreateTaskOptions options() const;
    nlohmann::ordered_json form() const;
    void restore(const UnsentDraft& draft);

    Submit _submit;
    QTimeZone _zone;
    QString _title;
    QString _body;
    QString _tagText;
    bool _expanded = false;
    int64_t _priority = 4;
    std::optional<QString> _defaultDueDay;
    std::optional<QString> _dueDay;
    QStringList _tags;
    std::vector<WorkspaceNote> _mentions;
    bool _busy = false;
    bool _sending = false;
    bool _resendWhenBack = false;
    std::optional<QString> _error;
    UnsentSlot _unsent;
};

}  // namespace tamvo
