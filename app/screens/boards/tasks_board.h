#pragma once

#include "screens/boards/tasks_board_state.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tamvo {

class BoardFailurePane;

class DeskChoice;
class DeskPageFrame;
class QuietButton;
class RovingFocus;
class TaskDateStrip;
class TaskFocusView;
class TaskProgress;
class TaskRow;
class TasksComposer;

// The desk's tasks page. TasksBoardState decides; this draws it.
class TasksBoard : public QWidget {
    Q_OBJECT
public:
    TasksBoard(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote,
               QTimeZone zone = QTimeZone::systemTimeZone(), QWidget* parent = nullptr);
    ~TasksBoard() override;

    TasksBoardState& state() const { return *_state; }
    TasksComposer& composer() const { return *_composer; }
    TaskDateStrip& strip() const { return *_strip; }
    TaskProgress* progress() const { return _progress; }
    TaskFocusView* focusView() const { return _focus; }
    // The row showing a task, while it is shown.
    TaskRow* row(const QString& taskId) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the keyboard was among the rows: which list, at which place.
    struct FocusedRow {
        QString list;
        int index = 0;
    };

    void build();
    void refresh();
    void refreshContent();
    QWidget* neighbourOf(const FocusedRow& row) const;
    QWidget* rowList(const QString& title, const std::vector<WorkspaceTask>& tasks);
    void fillTasks();
    TaskRow* rowFor(const WorkspaceTask& task);
    QWidget* column(const QString& title, const char* icon, bool accentIcon, const std::vector<WorkspaceTask>& tasks);
    QWidget* section(const QString& title, const std::vector<WorkspaceTask>& tasks, bool completed);

    TasksBoardState* _state;
    std::function<void(QString)> _openNote;
    bool _started = false;

    QWidget* _spinner = nullptr;
    DeskPageFrame* _page = nullptr;
    DeskChoice* _focusPill = nullptr;
    QWidget* _layoutSwitch = nullptr;
    DeskChoice* _listChoice = nullptr;
    DeskChoice* _boardChoice = nullptr;
    QVBoxLayout* _focusHost = nullptr;
    TaskFocusView* _focus = nullptr;
    QWidget* _normal = nullptr;
    TaskDateStrip* _strip = nullptr;
    QVBoxLayout* _progressHost = nullptr;
    TaskProgress* _progress = nullptr;
    TasksComposer* _composer = nullptr;
    QLineEdit* _search = nullptr;
    QWidget* _errorRow = nullptr;
    BoardFailurePane* _failure = nullptr;
    QVBoxLayout* _areaHost = nullptr;
    QWidget* _area = nullptr;
    QHash<QString, QPointer<TaskRow>> _rows;
    // The lists of rows shown now, by their column's or section's title.
    QHash<QString, QPointer<RovingFocus>> _lists;
};

}  // namespace tamvo
