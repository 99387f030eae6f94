#include "screens/boards/task_row_state.h"

#include "clock/clock.h"
#include "platform/labels.h"

#include <QPointer>

namespace tamvo {

namespace {

bool sameRecord(const WorkspaceTask& a, const WorkspaceTask& b) {
    return a.id == b.id && a.title == b.title && a.body == b.body && a.status == b.status &&
           a.priority == b.priority && a.dueAt == b.dueAt && a.tagsCsv == b.tagsCsv;
}

}  // namespace

TaskRowState::TaskRowState(WorkspaceTask task, Actions actions, QTimeZone zone, QObject* parent)
    : QObject(parent),
      _task(std::move(task)),
      _actions(std::move(actions)),
      _zone(std::move(zone)),
      _titleText(_task.title),
      _bodyText(_task.body) {}

void TaskRowState::setTask(const WorkspaceTask& task) {
    if (sameRecord(task, _task)) return;
    _task = task;
    _titleText = task.title;
    _bodyText = task.body;
    emit changed();
}

void TaskRowState::setHovered(bool hovered) {
    if (_hovered == hovered) return;
    _hovered = hovered;
    emit changed();
}

void TaskRowState::setKeyboard(bool keyboard) {
    if (_keyboard == keyboard) return;
    _keyboard = keyboard;
    emit changed();
}

bool TaskRowState::handleKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (_editing || _confirmingDelete) return false;
        startEdit();
        return true;
    case Qt::Key_Delete:
        if (_editing || _confirmingDelete) return false;
        askDelete();
        return true;
    case Qt::Key_Escape:
        if (_editing) {
            cancelEdit();
            return true;
        }
        if (_confirmingDelete) {
            cancelDelete();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TaskRowState::setTitleText(const QString& text) {
    _titleText = text;
}

void TaskRowState::setBodyText(const QString& text) {
    _bodyText = text;
}

void TaskRowState::startEdit() {
    _editing = true;
    emit changed();
}

void TaskRowState::cancelEdit() {
    _editing = false;
    emit changed();
}

void TaskRowState::askDelete() {
    _confirmingDelete = true;
    emit changed();
}

void TaskRowState::cancelDelete() {
    _confirmingDelete = false;
    emit changed();
}

void TaskRowState::toggle() const {
    if (_actions.onToggle) _actions.onToggle(_task);
}

void TaskRowState::confirmDelete() const {
    if (_actions.onDelete) _actions.onDelete(_task.id);
}

void TaskRowState::openMention(const QString& noteId) const {
    if (_actions.openNote) _actions.openNote(noteId);
}

QCoro::Task<void> TaskRowState::saveEdit() {
    const QString title = _titleText.trimmed();
    if (title.isEmpty()) co_return;
    const QPointer<TaskRowState> self(this);
    nlohmann::ordered_json fields = {{"title", title.toStdString()}, {"body", _bodyText.trimmed().toStdString()}};
    if (_actions.onUpdate) {
        QCoro::Task<void> update = _actions.onUpdate(_task.id, std::move(fields));
        co_await std::move(update);
    }
    if (!self) co_return;
    _editing = false;
    emit changed();
}

QString TaskRowState::dueLabel() const {
    return formatDayKey(_task.dueAt, _zone);
}

bool TaskRowState::dueOverdue() const {
    if (!_task.isOpen()) return false;
    const std::optional<QString> key = getTaskDateKey(_task, _zone);
    return key && *key < formatDateKey(clock().now().toTimeZone(_zone).date());
}

}  // namespace tamvo
