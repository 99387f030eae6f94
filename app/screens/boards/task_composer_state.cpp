#include "screens/boards/task_composer_state.h"

#include "clock/clock.h"
#include "platform/labels.h"

#include <QPointer>

namespace tamvo {

namespace {

// How the composer names what it keeps while the backend cannot take it.
const QString kKeptTask = QStringLiteral("Your task");

}  // namespace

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
    // A kept draft keeps the day it was sent with.
    if (_unsent.draft()) emit changed();
    else setDueDay(key);
}

void TaskComposerState::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    emit changed();
}

void TaskComposerState::touched() {
    _resendWhenBack = false;
    if (_unsent.draft()) _unsent.drafts().change(_unsent.slot(), unsentTaskRequest(_title.trimmed(), options()), form());
}

void TaskComposerState::keepUnsentIn(UnsentDrafts& drafts, const QString& slot) {
    if (_unsent.bound()) return;
    if (const std::optional<UnsentDraft> draft = drafts.draft(slot); draft && !hasPending()) restore(*draft);
    followKeptDraft(_unsent, drafts, slot, this, kKeptTask, _error, _resendWhenBack, [this] { emit changed(); },
                    [this] { clearDraft(); });
}

CreateTaskOptions TaskComposerState::options() const {
    CreateTaskOptions options;
    options.body = _body.trimmed();
    options.dueAt = dueAtFor(_dueDay);
    options.priority = _priority;
    options.tags = _tags;
    QStringList ids;
    for (const WorkspaceNote& note : _mentions) ids << note.id;
    if (!ids.isEmpty()) options.mentionNoteIds = ids;
    return options;
}

nlohmann::ordered_json TaskComposerState::form() const {
    nlohmann::ordered_json mentions = nlohmann::ordered_json::array();
    for (const WorkspaceNote& note : _mentions) mentions.push_back({{"id", note.id.toStdString()}, {"title", note.title.toStdString()}});
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    for (const QString& tag : _tags) tags.push_back(tag.toStdString());
    nlohmann::ordered_json out{{"title", _title.toStdString()}, {"body", _body.toStdString()}, {"priority", _priority},
                               {"tags", std::move(tags)},        {"mentions", std::move(mentions)}};
    if (_dueDay) out["dueDay"] = _dueDay->toStdString();
    return out;
}

void TaskComposerState::restore(const UnsentDraft& draft) {
    const nlohmann::ordered_json& form = draft.form;
    const auto text = unsentText;
    _title = text(form, "title");
    // A draft kept without its form (or by an older run) still has what was sent.
    if (_title.isEmpty()) _title = text(draft.request, "title");
    _body = text(form, "body");
    if (const auto p = form.find("priority"); p != form.end() && p->is_number_integer()) _priority = p->get<int64_t>();
    if (form.contains("dueDay")) _dueDay = text(form, "dueDay");
    _tags.clear();
    if (const auto t = form.find("tags"); t != form.end() && t->is_array())
        for (const auto& tag : *t)
            if (tag.is_string()) _tags << QString::fromStdString(tag.get<std::string>());
    _mentions.clear();
    if (const auto m = form.find("mentions"); m != form.end() && m->is_array())
        for (const auto& mention : *m) {
            WorkspaceNote note;
            note.id = text(mention, "id");
            note.title = text(mention, "title");
            if (!note.id.isEmpty()) _mentions.push_back(std::move(note));
        }
    _expanded = !_body.isEmpty() || !_tags.isEmpty() || !_mentions.empty();
}

void TaskComposerState::resendAfterRecovery() {
    if (!_resendWhenBack || _busy || _sending) return;
    _resendWhenBack = false;
    submit();
}

QCoro::Task<void> TaskComposerState::submit() {
    const QString title = _title.trimmed();
    if (title.isEmpty() || _busy || _sending || !_submit) co_return;
    const QPointer<TaskComposerState> self(this);
    if (_unsent.draft()) {
        // A kept draft goes the way it is kept: never beside a send of it already under way.
        QCoro::Task<void> send = _unsent.drafts().send(_unsent.slot());
        co_await std::move(send);
        co_return;
    }
    CreateTaskOptions options = this->options();
    // Its key goes with it and stays with the draft, should it be kept: any send of it again is
    // the same request.
    const QString key = KeptWork::newKey();
    options.idempotencyKey = key;
    _resendWhenBack = false;
    _sending = true;
    if (_error) {
        _error.reset();
        emit changed();
    }
    const nlohmann::ordered_json request = unsentTaskRequest(title, options);
    QCoro::Task<std::optional<SendRefusal>> call = _submit(title, std::move(options));
    std::optional<SendRefusal> failure = co_await std::move(call);
    if (!self) co_return;
    _sending = false;
    if (failure) {
        // Nothing the user typed goes before the backend has it.
        const bool asSent = request == unsentTaskRequest(_title.trimmed(), this->options());
        _error = keptInputText(failure->message, failure->unreached && asSent, kKeptTask);
        if (_unsent.bound()) {
            UnsentDraft draft;
            draft.slot = _unsent.slot();
            draft.kind = UnsentKind::task;
            draft.request = request;
            draft.form = form();
            draft.reason = failure->message;
            // Changed while it was on its way, it waits for the user.
            draft.stage = failure->unreached && asSent ? UnsentDraft::Stage::unreached : UnsentDraft::Stage::waiting;
            draft.request = unsentTaskRequest(_title.trimmed(), this->options());
            if (asSent) draft.key = key;
            _unsent.drafts().keep(std::move(draft));
        } else {
            _resendWhenBack = failure->unreached;
        }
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
    if (_unsent.draft()) _unsent.drafts().discard(_unsent.slot());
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
