#pragma once

#include "screens/boards/reminder_row_state.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace tamvo {

// One reminder on the reminders board. ReminderRowState decides; this draws it.
class ReminderRow : public QWidget {
    Q_OBJECT
public:
    ReminderRow(WorkspaceReminder reminder, ReminderRowState::Actions actions, QTimeZone zone, QWidget* parent = nullptr);
    ~ReminderRow() override;

    ReminderRowState& state() const { return *_state; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ReminderRowState* _state;
    QToolButton* _status;
    QLabel* _message;
    QWidget* _whenRow;
    QLabel* _when;
    QWidget* _overdueBadge;
    QToolButton* _snooze;
    QToolButton* _delete;
    QWidget* _confirmDelete = nullptr;
    QWidget* _confirm;
};

}  // namespace tamvo
