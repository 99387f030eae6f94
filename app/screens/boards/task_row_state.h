#pragma once

#include "api/models/workspace_models.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>

namespace tamvo {

// What one task row shows and does. The row changes nothing itself: it calls the board.
class TaskRowState : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<QCoro::Task<void>(WorkspaceTask)> onToggle;
        std::function<QCoro::Task<void>(QString)> onDelete;
        std::function<QCoro::Task<void>(QString, nlohmann::ordered_json)> onUpdate;
        std::function<void(QString)> openNote;
    };

    TaskRowState(WorkspaceTask task, Actions actions, QTimeZone zone = QTimeZone::systemTimeZone(),
                 QObject* parent = nullptr);

    const WorkspaceTask& task() const { return _task; }
    // A different record (such as the backend's answer to an edit) refills the edit fields.
    void setTask(const WorkspaceTask& task);

    bool hovered() const { return _hovered; }
    // The keyboard is on one of the row's controls: the row then offers its actions as the
    // pointer's hover does.
    bool keyboard() const { return _keyboard; }
    bool editing() const { return _editing; }
    bool confirmingDelete() const { return _confirmingDelete; }
    const QString& titleText() const { return _titleText; }
    const QString& bodyText() const { return _bodyText; }

    void setHovered(bool hovered);
    void setKeyboard(bool keyboard);
    // The row's keys, from whichever of its controls has the keyboard: Enter edits, Delete asks to
    // delete (the confirmation), Esc leaves the edit or the confirmation. True when it acted.
    bool handleKey(int key);
    void setTitleText(const QString& text);
    void setBodyText(const QString& text);
    void startEdit();
    void cancelEdit();
    void askDelete();
    void cancelDelete();

    void toggle() const;
    void confirmDelete() const;
    void openMention(const QString& noteId) const;
    // Sends the edited title and body; a blank title keeps the row editing and sends nothing.
    QCoro::Task<void> saveEdit();

    // The "Edit" and "Delete" glyphs.
    bool showsActions() const { return (_hovered || _keyboard) && !_editing && !_confirmingDelete; }
    bool done() const { return _task.status == QLatin1String("done"); }
    bool doing() const { return _task.status == QLatin1String("doing"); }
    bool showsPriorityBadge() const { return _task.priority != 4; }
    bool showsDueChip() const { return _task.dueAt && !_task.dueAt->isEmpty(); }
    QString dueLabel() const;
    // An open task due before today.
    bool dueOverdue() const;

signals:
    void changed();

private:
    WorkspaceTask _task;
    Actions _actions;
    QTimeZone _zone;
    bool _hovered = false;
    bool _keyboard = false;
    bool _editing = false;
    bool _confirmingDelete = false;
    QString _titleText;
    QString _bodyText;
};

}  // namespace tamvo
