#pragma once

#include "screens/boards/reminder_composer_state.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace tamvo {

class DeskChoice;
class PrimaryButton;

// The one-line form for a new reminder with its five time presets.
class RemindersComposer : public QWidget {
    Q_OBJECT
public:
    // Asks for the custom date and then the time; answers nothing when either is cancelled. The
    // toolkit's pickers by default, a test's answers in tests.
    struct CustomTime {
        QDate date;
        int hour = 0;
        int minute = 0;
    };
    using CustomPicker = std::function<void(QDate first, QDate initial, QDate last, QTime initialTime, QWidget* parent,
                                            std::function<void(std::optional<CustomTime>)> done)>;

    RemindersComposer(ReminderComposerState::Submit submit, QTimeZone zone, QWidget* parent = nullptr);
    ~RemindersComposer() override;

    ReminderComposerState& state() const { return *_state; }
    void setCustomPicker(CustomPicker picker) { _picker = std::move(picker); }
    static void pickCustomTime(QDate first, QDate initial, QDate last, QTime initialTime, QWidget* parent,
                               std::function<void(std::optional<CustomTime>)> done);

private:
    void refresh();
    void pickCustom();

    ReminderComposerState* _state;
    QTimeZone _zone;
    CustomPicker _picker;
    QLineEdit* _message;
    PrimaryButton* _add;
    QWidget* _errorRow = nullptr;
    QLabel* _errorText = nullptr;
    std::array<DeskChoice*, 5> _chips{};
};

}  // namespace tamvo
