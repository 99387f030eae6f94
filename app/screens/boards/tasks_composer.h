#pragma once

#include "screens/boards/task_composer_state.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QLineEdit;
class QPlainTextEdit;

namespace tamvo {

class DeskChoice;
class PrimaryButton;

// The card in which a new task is written. TaskComposerState holds the draft.
class TasksComposer : public QWidget {
    Q_OBJECT
public:
    // Offers the notes to mention and calls back with the one picked; the dialog by default, a
    // test's choice in tests. A picker closed without a choice never calls back.
    using NotePicked = std::function<void(const WorkspaceNote&)>;
    using NotePicker = std::function<void(const std::vector<WorkspaceNote>&, QWidget* parent, NotePicked picked)>;

    TasksComposer(TaskComposerState::Submit submit, std::optional<QString> defaultDueDay, QTimeZone zone,
                  QWidget* parent = nullptr);
    ~TasksComposer() override;

    TaskComposerState& state() const { return *_state; }
    void setNotes(std::vector<WorkspaceNote> notes) { _notes = std::move(notes); }
    void setNotePicker(NotePicker picker) { _picker = std::move(picker); }
    // The dialog "Link to Note" with one row per note; it goes away with `parent`.
    static void pickNote(const std::vector<WorkspaceNote>& notes, QWidget* parent, NotePicked picked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showMentionPicker();
    void fillChips();

    TaskComposerState* _state;
    std::vector<WorkspaceNote> _notes;
    NotePicker _picker;
    QLineEdit* _title;
    PrimaryButton* _add;
    QWidget* _lower;
    QPushButton* _choicesNote = nullptr;
    QWidget* _errorRow = nullptr;
    QLabel* _errorText = nullptr;
    QPlainTextEdit* _body;
    std::vector<std::pair<int64_t, DeskChoice*>> _priorities;
    DeskChoice* _today;
    DeskChoice* _tomorrow;
    DeskChoice* _noDate;
    QLineEdit* _tag;
    QWidget* _chipsBox;
    QHBoxLayout* _chips;
};

}  // namespace tamvo
