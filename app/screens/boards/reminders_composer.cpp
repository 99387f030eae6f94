#include "screens/boards/reminders_composer.h"

#include "screens/boards/board_kit.h"
#include "screens/boards/composer_restart_participant.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tamvo {

namespace {

struct Chip {
    PresetChoice choice;
    const char* label;
    const char* name;
};
constexpr Chip kChips[] = {{PresetChoice::min15, "In 15m", "presetMin15"},
                           {PresetChoice::h1, "In 1h", "presetH1"},
                           {PresetChoice::tonight, "Tonight", "presetTonight"},
                           {PresetChoice::tomorrow, "Tomorrow 9 AM", "presetTomorrow"},
                           {PresetChoice::custom, "Custom time", "presetCustom"}};

}  // namespace

RemindersComposer::RemindersComposer(ReminderComposerState::Submit submit, QTimeZone zone, QWidget* parent)
    : QWidget(parent),
      _state(new ReminderComposerState(std::move(submit), zone, this)),
      _zone(std::move(zone)),
      _picker(&RemindersComposer::pickCustomTime) {
    setObjectName(QStringLiteral("remindersComposer"));
    // An unsent draft holds up an update's restart until it is discarded.
    new ComposerRestartParticipant(
        this, [state = _state] { return state->hasPending(); }, [state = _state] { state->discardDraft(); },
        {QStringLiteral("Discard reminder draft?"),
         QStringLiteral("You have an unsent reminder draft. Discard it to install the update, or cancel."),
         QStringLiteral("You have an unsent reminder draft. Discard it and quit, or cancel.")});
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    QLabel* mark = boardkit::label(QStringLiteral("+"), QStringLiteral("remindersComposerMark"), boardkit::muted(14, 700));
    mark->setFixedSize(22, 22);
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 11px;").arg(boardkit::colour(Canvas::line).name()));
    top->addWidget(mark);
    _message = new QLineEdit;
    _message->setObjectName(QStringLiteral("remindersComposerMessage"));
    _message->setFrame(false);
    _message->setPlaceholderText(QStringLiteral("Remind me to..."));
    _message->setAccessibleName(QStringLiteral("New reminder"));
    connect(_message, &QLineEdit::textChanged, _state, &ReminderComposerState::setMessage);
    connect(_message, &QLineEdit::returnPressed, _state, &ReminderComposerState::submit);
    top->addWidget(_message, 1);
    _add = new PrimaryButton(QStringLiteral("Add reminder"));
    _add->setObjectName(QStringLiteral("remindersComposerAdd"));
    connect(_add, &PrimaryButton::clicked, _state, &ReminderComposerState::submit);
    top->addWidget(_add);
    column->addLayout(top);
    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(34, 0, 0, 0);
    chips->setSpacing(6);
    for (std::size_t i = 0; i < 5; ++i) {
        auto* chip = new DeskChoice(QString::fromLatin1(kChips[i].label), false);
        chip->setObjectName(QString::fromLatin1(kChips[i].name));
        const PresetChoice choice = kChips[i].choice;
        connect(chip, &DeskChoice::clicked, this, [this, choice] {
            _state->applyPreset(choice);
            if (choice == PresetChoice::custom) pickCustom();
        });
        _chips[i] = chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto* when = new ChoiceGroup(this);
    for (DeskChoice* chip : _chips) when->add(chip);
    // A draft the backend did not take stays in the field, with why and a way to send it again.
    _errorRow = new QWidget;
    _errorRow->setObjectName(QStringLiteral("remindersComposerErrorRow"));
    auto* errorLine = new QHBoxLayout(_errorRow);
    errorLine->setContentsMargins(34, 0, 0, 0);
    _errorText = boardkit::label(QString(), QStringLiteral("remindersComposerError"),
                                 Canvas::sansFont({.color = boardkit::colour(Canvas::danger), .fontSize = 13}));
    _errorText->setWordWrap(true);
    errorLine->addWidget(_errorText, 1);
    auto* retry = new QuietButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("remindersComposerRetry"));
    connect(retry, &QuietButton::clicked, _state, &ReminderComposerState::submit);
    errorLine->addWidget(retry);
    column->addWidget(_errorRow);
    // A draft that never reached the backend goes again by itself once it answers; the desk
    // listens for it more often while the error shows.
    syncOftenWhileShown(_errorRow);
    reloadOnSyncRecovery(this, [state = QPointer<ReminderComposerState>(_state)] {
        if (state) state->resendAfterRecovery();
    });
    auto* card = new AppCard(inner, QMargins(14, 10, 10, 10));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    connect(_state, &ReminderComposerState::changed, this, &RemindersComposer::refresh);
    refresh();
}

RemindersComposer::~RemindersComposer() = default;

void RemindersComposer::refresh() {
    if (_message->text() != _state->message()) _message->setText(_state->message());
    for (std::size_t i = 0; i < 5; ++i) _chips[i]->setSelected(kChips[i].choice == _state->preset());
    _add->setEnabled(!_state->busy());
    _errorRow->setVisible(bool(_state->error()));
    _errorText->setText(_state->error().value_or(QString()));
}

void RemindersComposer::pickCustom() {
    if (!_picker) return;
    const QPointer<RemindersComposer> self(this);
    const QDateTime current = _state->remindAt().toTimeZone(_zone);
    _picker(_state->customFirstDate(), current.date(), _state->customLastDate(), current.time(), this,
            [self](std::optional<CustomTime> picked) {
                if (self && picked) self->_state->setCustomTime(picked->date, picked->hour, picked->minute);
            });
}

void RemindersComposer::pickCustomTime(QDate first, QDate initial, QDate last, QTime initialTime, QWidget* parent,
                                       std::function<void(std::optional<CustomTime>)> done) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("customTimePicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Custom time"));
    auto* column = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget;
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    column->addWidget(calendar);
    auto* time = new QTimeEdit(QTime(initialTime.hour(), initialTime.minute()));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    column->addWidget(time);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    column->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::finished, dialog, [calendar, time, done = std::move(done)](int result) {
        if (result != QDialog::Accepted) return;
        done(CustomTime{calendar->selectedDate(), time->time().hour(), time->time().minute()});
    });
    dialog->open();
}

}  // namespace tamvo
