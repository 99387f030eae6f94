#pragma once

#include "api/models/workspace_models.h"

#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>

namespace tamvo {

// What one reminder row shows and does; it reports every action to the board.
class ReminderRowState : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(WorkspaceReminder)> toggle;
        std::function<void(WorkspaceReminder, QString)> snooze;
        std::function<void(QString)> remove;
    };
    // The snooze menu: value and label, in menu order.
    struct SnoozeChoice {
        const char* value;
        const char* label;
    };
    static constexpr SnoozeChoice kSnoozeChoices[] = {{"10m", "Snooze 10m"},
                                                      {"1h", "Snooze 1 hour"},
                                                      {"3h", "Snooze 3 hours"},
                                                      {"tonight", "Tonight (7 PM)"},
                                                      {"tomorrow", "Tomorrow (9 AM)"}};

    ReminderRowState(WorkspaceReminder reminder, Actions actions, QTimeZone zone = QTimeZone::systemTimeZone(),
                     QObject* parent = nullptr);

    const WorkspaceReminder& reminder() const { return _reminder; }
    void setReminder(const WorkspaceReminder& reminder);
    bool hovered() const { return _hovered; }
    bool confirmingDelete() const { return _confirmingDelete; }
    void setHovered(bool hovered);
    // The keyboard is on one of the row's controls: the row offers its actions as on hover.
    void setKeyboard(bool keyboard);
    bool keyboard() const { return _keyboard; }
    void askDelete();
    void cancelDelete();

    bool done() const { return _reminder.status.toLower() == QLatin1String("done"); }
    bool overdue() const { return _reminder.isOverdue(); }
    QString whenText() const;
    bool showsActions() const { return (_hovered || _keyboard) && !_confirmingDelete; }

    void toggle() const;
    void snoozePreset(const QString& value) const;
    void confirmDelete() const;

signals:
    void changed();

private:
    WorkspaceReminder _reminder;
    Actions _actions;
    QTimeZone _zone;
    bool _hovered = false;
    bool _keyboard = false;
    bool _confirmingDelete = false;
};

}  // namespace tamvo
