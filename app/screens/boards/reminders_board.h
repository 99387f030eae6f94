#pragma once

#include "screens/boards/reminders_board_state.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tamvo {

class DeskPageFrame;
class RovingFocus;
class ReminderNavigator;
class ReminderRow;
class RemindersComposer;

// The desk's reminders page. RemindersBoardState decides; this draws it.
class RemindersBoard : public QWidget {
    Q_OBJECT
public:
    RemindersBoard(std::shared_ptr<const TamvoClient> client, QTimeZone zone = QTimeZone::systemTimeZone(),
                   QWidget* parent = nullptr);
    ~RemindersBoard() override;

    RemindersBoardState& state() const { return *_state; }
    RemindersComposer& composer() const { return *_composer; }
    ReminderNavigator& navigator() const { return *_navigator; }
    // The rows shown now, in order.
    QList<ReminderRow*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    void fillList();
    ReminderRow* row(const WorkspaceReminder& reminder);

    RemindersBoardState* _state;
    bool _started = false;
    QWidget* _spinner = nullptr;
    DeskPageFrame* _page = nullptr;
    ReminderNavigator* _navigator = nullptr;
    RemindersComposer* _composer = nullptr;
    QLineEdit* _search = nullptr;
    QVBoxLayout* _listHost = nullptr;
    QWidget* _list = nullptr;
    RovingFocus* _rowsFocus = nullptr;
};

}  // namespace tamvo
