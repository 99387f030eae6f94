#pragma once

#include "screens/automations/automation_editor_state.h"
#include "screens/automations/automations_board_state.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tamvo {

class DeskPageFrame;
class RovingFocus;

// The automation editor: a modal form over AutomationEditorState. Accepted only when the form
// holds; body() is then the request body.
class AutomationEditorDialog : public QDialog {
    Q_OBJECT
public:
    AutomationEditorDialog(const std::optional<Automation>& automation, QString defaultTimezone, QWidget* parent = nullptr);

    AutomationEditorState& form() { return _form; }
    nlohmann::ordered_json body() const { return _form.body(); }
    // Runs the checks; accepts when nothing is wrong, else shows what is.
    void save();
    // The run-time picker's answer: a date, then a time; none leaves the run time as it was.
    void applyPicked(std::optional<QDate> date, std::optional<QTime> time);

private:
    void refreshRunAt();

    AutomationEditorState _form;
    QLineEdit* _name;
    QPlainTextEdit* _instructions;
    QComboBox* _kind;
    QLineEdit* _timezone;
    QPushButton* _runAt;
    QLabel* _nameProblem;
    QLabel* _instructionsProblem;
    QLabel* _timezoneProblem;
};

// The desk's automations page. AutomationsBoardState decides; this draws it and asks through
// dialogs of its own.
class AutomationsBoard : public QWidget {
    Q_OBJECT
public:
    // `dialogs` replaces the board's own dialogs where given (tests answer them).
    explicit AutomationsBoard(std::shared_ptr<const TamvoClient> client, QWidget* parent = nullptr,
                              std::optional<AutomationsBoardState::Dialogs> dialogs = std::nullopt);
    ~AutomationsBoard() override;

    AutomationsBoardState& state() const { return *_state; }
    QString notice() const;

private:
    AutomationsBoardState::Dialogs ownDialogs();
    void build();
    void refresh();
    void showNotice(const QString& text);
    QWidget* unsentRow(const UnsentDraft& draft);
    QWidget* row(const Automation& automation);

    std::shared_ptr<const TamvoClient> _client;
    AutomationsBoardState* _state = nullptr;
    QPushButton* _new = nullptr;
    QVBoxLayout* _listHost = nullptr;
    QWidget* _list = nullptr;
    RovingFocus* _rowsFocus = nullptr;
    QLabel* _notice = nullptr;
    std::unique_ptr<class Timer> _noticeTimer;
};

}  // namespace tamvo
