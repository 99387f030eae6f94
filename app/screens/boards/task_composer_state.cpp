#include "screens/boards/task_composer_state.h"

#include "clock/clock.h"
#include "platform/labels.h"

#include <QPointer>

namespace tamvo {

TaskComposerState::TaskComposerState(Submit submit, std::optional<QString> defaultDueDay, QTimeZone zone,
                                     QObject* parent)
    : QObject(parent),
      _submit(std::move(submit)),
      _zone(std::move(zone)),
      _defaultDueDay(defaultDueDay),
      _dueDay(std::move(defaultDueDay)) {}

void TaskComposerState::setTitle(const QString& text) {
    if (_title == text) return;
    _title = text;
    touched();
    emit changed();
}

void TaskComposerState::setBody(const QString& text) {
    if (_body == text) return;
    _body = text;
    touched();
    emit changed();
}

void TaskComposerState::setTagText(const QString& text) {
    if (_tagText == text) return;
    _tagText = text;
    emit changed();
}

void TaskComposerState::expand() {
    if (_expanded) return;
    _expanded = true;
    emit changed();
}

void TaskComposerState::setPriority(int64_t priority) {
    if (_priority != priority) touched();
    _priority = priority;
    emit changed();
}

void TaskComposerState::setDueDay(std::optional<QString> key) {
    if (_dueDay != key) touched();
    _dueDay = std::move(key);
    emit changed();
}

void TaskComposerState::setDefaultDueDay(const std::optional<QString>& key) {
    if (key == _defaultDueDay) return;
    _defaultDueDay = key;
    setDueDay(key);
}

void TaskComposerState::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    emit changed();
}

void TaskComposerState::touched() { _resendWhenBack = false; }

void TaskComposerState::resendAfterRecovery() {
    if (!_resendWhenBack || _busy || _sending) return;
    _resendWhenBack = false;
    submit();
}

QCoro::Task<void> TaskComposerState::submit() {
    const QString title = _title.trimmed();
    if (title.isEmpty() || _busy || _sending || !_submit) co_return;
    CreateTaskOptions options;
    options.body = _body.trimmed();
    options.dueAt = dueAtFor(_dueDay);
    options.priority = _priority;
    options.tags = _tags;
    QStringList ids;
    for (const WorkspaceNote& note : _mentions) ids << note.id;
    if (!ids.isEmpty()) options.mentionNoteIds = ids;
    const QPointer<TaskComposerState> self(this);
    _resendWhenBack = false;
    _sending = true;
    if (_error) {
        _error.reset();
        emit changed();
    }
    QCoro::Task<std::optional<SendRefusal>> call = _submit(title, std::move(options));
    std::optional<SendRefusal> failure = co_await std::move(call);
    if (!self) co_return;
    _sending = false;
    if (failure) {
        // Nothing the user typed goes before the backend has it.
        _error = failure->message;
        _resendWhenBack = failure->unreached;
        emit changed();
        co_return;
    }
    clearDraft();
}

bool TaskComposerState::choicesHidden() const {
    return !_expanded && (_priority != 4 || _dueDay != _defaultDueDay);
}

void TaskComposerState::addTag() {
    const QString tag = _tagText.trimmed().remove(u'#').toLower();
    if (tag.isEmpty() || _tags.contains(tag)) return;
    touched();
    _tags << tag;
    _tagText.clear();
    emit changed();
}

void TaskComposerState::removeTag(const QString& tag) {
    if (_tags.removeAll(tag) == 0) return;
    touched();
    emit changed();
}

void TaskComposerState::addMention(const WorkspaceNote& note) {
    for (const WorkspaceNote& m : _mentions)
        if (m.id == note.id) return;
    touched();
    _mentions.push_back(note);
    emit changed();
}

void TaskComposerState::removeMention(const QString& noteId) {
    if (std::erase_if(_mentions, [&](const WorkspaceNote& n) { return n.id == noteId; }) == 0) return;
    touched();
    emit changed();
}

QString TaskComposerState::todayKey() const {
    return formatDateKey(clock().now().toTimeZone(_zone).date());
}

QString TaskComposerState::tomorrowKey() const {
    // The next calendar day, also on a day of 23 or 25 hours.
    return formatDateKey(clock().now().toTimeZone(_zone).date().addDays(1));
}

std::optional<QString> TaskComposerState::dueAtFor(const std::optional<QString>& dayKey) const {
    if (!dayKey) return std::nullopt;
    const QDate date = QDate::fromString(*dayKey, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    const QDateTime noon(date, QTime(12, 0), _zone);
    return noon.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

bool TaskComposerState::hasPending() const {
    return !_title.trimmed().isEmpty() || !_body.trimmed().isEmpty();
}

void TaskComposerState::discardDraft() {
    _error.reset();
    _resendWhenBack = false;
    clearDraft();
}

void TaskComposerState::clearDraft() {
    _title.clear();
    _body.clear();
    _tagText.clear();
    _tags.clear();
    _mentions.clear();
    _expanded = false;
    emit changed();
}

}  // namespace tamvo
