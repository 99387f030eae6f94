#pragma once

#include "screens/boards/task_row_state.h"

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace tamvo {

class PrimaryButton;
class QuietButton;

// The round status control of a task row: done, in progress or to do.
class TaskCheck : public QAbstractButton {
    Q_OBJECT
public:
    TaskCheck(bool done, bool doing, QWidget* parent = nullptr);
    void setState(bool done, bool doing);
    bool done() const { return _done; }
    bool doing() const { return _doing; }
    // How far the check mark has scaled in (0 to 1).
    qreal markScale() const;

    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _done;
    bool _doing;
    QVariantAnimation* _ctrl;
};

// One task on the tasks board. TaskRowState decides; this draws it. While the keyboard is on one of
// its controls it shows Edit and Delete as the pointer's hover does; Enter edits, Delete asks to
// delete, Esc leaves the edit or the question, and every button names the task it acts on.
class TaskRow : public QWidget {
    Q_OBJECT
public:
    TaskRow(WorkspaceTask task, TaskRowState::Actions actions, QTimeZone zone, QWidget* parent = nullptr);
    ~TaskRow() override;

    TaskRowState& state() const { return *_state; }
    void setTask(const WorkspaceTask& task) { _state->setTask(task); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void fillItems();

    TaskRowState* _state;
    TaskCheck* _check;
    QWidget* _view;
    QLabel* _title;
    QLabel* _body;
    QHBoxLayout* _items;
    QWidget* _editor;
    QLineEdit* _titleField;
    QLineEdit* _bodyField;
    QToolButton* _edit;
    QToolButton* _delete;
    QWidget* _confirm;
    QToolButton* _confirmDelete = nullptr;
    QToolButton* _cancelDelete = nullptr;
    QStringList _itemsShown{QStringLiteral("(none)")};
    bool _wasEditing = false;
    bool _wasConfirming = false;
};

}  // namespace tamvo
