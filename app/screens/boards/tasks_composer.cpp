#include "screens/boards/tasks_composer.h"

#include "screens/boards/board_failure.h"
#include "screens/boards/board_kit.h"
#include "screens/boards/composer_restart_participant.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"

#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamvo {

TasksComposer::TasksComposer(TaskComposerState::Submit submit, std::optional<QString> defaultDueDay, QTimeZone zone,
                             QWidget* parent)
    : QWidget(parent),
      _state(new TaskComposerState(std::move(submit), std::move(defaultDueDay), std::move(zone), this)),
      _picker(&TasksComposer::pickNote) {
    setObjectName(QStringLiteral("tasksComposer"));
    // An unsent draft holds up an update's restart until it is discarded.
    new ComposerRestartParticipant(
        this, [state = _state] { return state->hasPending(); }, [state = _state] { state->discardDraft(); },
        {QStringLiteral("Discard task draft?"),
         QStringLiteral("You have an unsent task draft. Discard it to install the update, or cancel."),
         QStringLiteral("You have an unsent task draft. Discard it and quit, or cancel.")});
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    QLabel* badge = boardkit::label(QStringLiteral("+"), QStringLiteral("composerBadge"),
                                    Canvas::sansFont({.color = QColor::fromRgba(Canvas::card), .fontSize = 16, .fontWeight = 700}));
    badge->setFixedSize(24, 24);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px;").arg(QColor::fromRgba(Canvas::accent).name()));
    top->addWidget(badge);
    _title = new QLineEdit;
    _title->setObjectName(QStringLiteral("composerTitle"));
    _title->setFrame(false);
    _title->setPlaceholderText(QStringLiteral("Add a new task…"));
    _title->setAccessibleName(QStringLiteral("New task"));
    Canvas::sansFont({.fontSize = 15}).applyTo(*_title);
    _title->installEventFilter(this);
    connect(_title, &QLineEdit::textChanged, _state, &TaskComposerState::setTitle);
    connect(_title, &QLineEdit::returnPressed, this, [this] { _state->submit(); });
    top->addWidget(_title, 1);
    _add = new PrimaryButton(QStringLiteral("Add"));
    _add->setObjectName(QStringLiteral("composerAdd"));
    connect(_add, &PrimaryButton::clicked, this, [this] { _state->submit(); });
    top->addWidget(_add);
    column->addLayout(top);

    // The priority and due day carry over to the next task; on the closed card they are named, so
    // nothing is chosen out of sight. A tap opens the card on them.
    _choicesNote = new QPushButton;
    _choicesNote->setObjectName(QStringLiteral("composerChoices"));
    _choicesNote->setFlat(true);
    _choicesNote->setCursor(Qt::PointingHandCursor);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 12, .fontWeight = 500}).applyTo(*_choicesNote);
    connect(_choicesNote, &QPushButton::clicked, _state, &TaskComposerState::expand);
    column->addWidget(_choicesNote, 0, Qt::AlignLeft);

    // A draft the backend did not take stays in the fields, with why and a way to send it again.
    _errorRow = new QWidget;
    _errorRow->setObjectName(QStringLiteral("composerErrorRow"));
    auto* errorLine = new QHBoxLayout(_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    _errorText = boardkit::label(QString(), QStringLiteral("composerError"),
                                 Canvas::sansFont({.color = QColor::fromRgba(Canvas::danger), .fontSize = 13}));
    _errorText->setWordWrap(true);
    errorLine->addWidget(_errorText, 1);
    auto* retry = new QuietButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("composerRetry"));
    connect(retry, &QuietButton::clicked, this, [this] { _state->submit(); });
    errorLine->addWidget(retry);
    column->addWidget(_errorRow);
    // A draft that never reached the backend goes again by itself once it answers; the desk
    // listens for it more often while the error shows.
    syncOftenWhileShown(_errorRow);
    reloadOnSyncRecovery(this, [state = QPointer<TaskComposerState>(_state)] {
        if (state) state->resendAfterRecovery();
    });

    _lower = new QWidget;
    auto* lower = new QVBoxLayout(_lower);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(10);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(Canvas::line).name()));
    lower->addWidget(divider);
    _body = new QPlainTextEdit;
    // A form field: Tab goes on to the next control rather than into the text.
    _body->setTabChangesFocus(true);
    _body->setObjectName(QStringLiteral("composerBody"));
    _body->setPlaceholderText(QStringLiteral("Add notes or description (optional)…"));
    _body->setAccessibleName(QStringLiteral("New task notes"));
    _body->setFrameShape(QFrame::NoFrame);
    _body->setFixedHeight(QFontMetrics(_body->font()).lineSpacing() * 2 + 12);
    connect(_body, &QPlainTextEdit::textChanged, this, [this] { _state->setBody(_body->toPlainText()); });
    lower->addWidget(_body);

    auto* choices = new QHBoxLayout;
    choices->setSpacing(6);
    for (const auto& choice : TaskComposerState::kPriorities) {
        auto* pill = new DeskChoice(QString::fromLatin1(choice.label), false);
        pill->setObjectName(QStringLiteral("composerPriority%1").arg(choice.priority));
        const int64_t priority = choice.priority;
        connect(pill, &DeskChoice::clicked, this, [this, priority] { _state->setPriority(priority); });
        _priorities.emplace_back(priority, pill);
        choices->addWidget(pill);
    }
    choices->addSpacing(12);
    _today = new DeskChoice(QStringLiteral("Today"), false);
    _today->setObjectName(QStringLiteral("composerDueToday"));
    connect(_today, &DeskChoice::clicked, this, [this] { _state->setDueDay(_state->todayKey()); });
    _tomorrow = new DeskChoice(QStringLiteral("Tomorrow"), false);
    _tomorrow->setObjectName(QStringLiteral("composerDueTomorrow"));
    connect(_tomorrow, &DeskChoice::clicked, this, [this] { _state->setDueDay(_state->tomorrowKey()); });
    _noDate = new DeskChoice(QStringLiteral("No Date"), false);
    _noDate->setObjectName(QStringLiteral("composerDueNone"));
    connect(_noDate, &DeskChoice::clicked, this, [this] { _state->setDueDay(std::nullopt); });
    choices->addWidget(_today);
    choices->addWidget(_tomorrow);
    choices->addWidget(_noDate);
    // Two choices, each one Tab stop: the priority and the due day.
    auto* priorities = new ChoiceGroup(this);
    for (const auto& [priority, pill] : _priorities) {
        pill->setAccessibleDescription(QStringLiteral("Priority"));
        priorities->add(pill);
    }
    auto* due = new ChoiceGroup(this);
    for (DeskChoice* pill : {_today, _tomorrow, _noDate}) {
        pill->setAccessibleDescription(QStringLiteral("Due"));
        due->add(pill);
    }
    choices->addSpacing(12);
    auto* mention = new QuietButton(QStringLiteral("Mention note"));
    mention->setObjectName(QStringLiteral("composerMention"));
    connect(mention, &QuietButton::clicked, this, &TasksComposer::showMentionPicker);
    choices->addWidget(mention);
    _tag = new QLineEdit;
    _tag->setObjectName(QStringLiteral("composerTag"));
    _tag->setPlaceholderText(QStringLiteral("#tag"));
    _tag->setAccessibleName(QStringLiteral("New task tag"));
    _tag->setFixedSize(75, 24);
    connect(_tag, &QLineEdit::textChanged, _state, &TaskComposerState::setTagText);
    connect(_tag, &QLineEdit::returnPressed, _state, &TaskComposerState::addTag);
    choices->addWidget(_tag);
    choices->addStretch(1);
    lower->addLayout(choices);

    _chipsBox = new QWidget;
    _chips = new QHBoxLayout(_chipsBox);
    _chips->setContentsMargins(0, 0, 0, 0);
    _chips->setSpacing(6);
    lower->addWidget(_chipsBox);
    column->addWidget(_lower);

    auto* card = new AppCard(inner, QMargins(14, 10, 10, 10));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    connect(_state, &TaskComposerState::changed, this, &TasksComposer::refresh);
    refresh();
}

TasksComposer::~TasksComposer() = default;

bool TasksComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _title) {
        // A click opens the card, and so does reaching the field with the keyboard; the focus the
        // window hands out when it opens does not.
        const bool byKeyboard = event->type() == QEvent::FocusIn &&
                                (static_cast<QFocusEvent*>(event)->reason() == Qt::TabFocusReason ||
                                 static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason);
        if (event->type() == QEvent::MouseButtonPress || byKeyboard) _state->expand();
    }
    return QWidget::eventFilter(watched, event);
}

void TasksComposer::refresh() {
    if (_title->text() != _state->title()) _title->setText(_state->title());
    if (_body->toPlainText() != _state->body()) _body->setPlainText(_state->body());
    if (_tag->text() != _state->tagText()) _tag->setText(_state->tagText());
    _add->setLabel(_state->busy() ? QStringLiteral("…") : QStringLiteral("Add"));
    _add->setEnabled(!_state->busy());
    _lower->setVisible(_state->expanded());
    _errorRow->setVisible(bool(_state->error()));
    _errorText->setText(_state->error().value_or(QString()));
    _choicesNote->setVisible(_state->choicesHidden());
    if (_state->choicesHidden()) {
        QStringList named;
        for (const auto& choice : TaskComposerState::kPriorities)
            if (choice.priority == _state->priority() && choice.priority != 4) named << QString::fromLatin1(choice.label);
        const std::optional<QString>& day = _state->dueDay();
        if (!day) named << QStringLiteral("No Date");
        else if (*day == _state->todayKey()) named << QStringLiteral("Today");
        else if (*day == _state->tomorrowKey()) named << QStringLiteral("Tomorrow");
        else named << QLocale::c().toString(QDate::fromString(*day, Qt::ISODate), QStringLiteral("d MMM"));
        _choicesNote->setText(named.join(QStringLiteral(" · ")));
    }
    for (const auto& [priority, pill] : _priorities) pill->setSelected(priority == _state->priority());
    const std::optional<QString>& due = _state->dueDay();
    _today->setSelected(due == _state->todayKey());
    _tomorrow->setSelected(due == _state->tomorrowKey());
    _noDate->setSelected(!due);
    fillChips();
}

void TasksComposer::fillChips() {
    boardkit::clear(_chips);
    const bool any = !_state->mentions().empty() || !_state->tags().isEmpty();
    _chipsBox->setVisible(any);
    const auto chip = [this](const QString& text, const QString& name, std::function<void()> remove) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setText(text + QStringLiteral("  ×"));
        button->setAccessibleName(text);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, [this, remove = std::move(remove)] {
            // The chip goes away with the change: after its click returns.
            QMetaObject::invokeMethod(this, remove, Qt::QueuedConnection);
        });
        _chips->addWidget(button);
    };
    for (const WorkspaceNote& note : _state->mentions()) {
        const QString id = note.id;
        chip(QStringLiteral("📝 ") + note.title, QStringLiteral("composerMentionChip"), [this, id] { _state->removeMention(id); });
    }
    for (const QString& t : _state->tags())
        chip(u'#' + t, QStringLiteral("composerTagChip"), [this, t] { _state->removeTag(t); });
    _chips->addStretch(1);
}

void TasksComposer::showMentionPicker() {
    if (!_picker) return;
    const QPointer<TasksComposer> self(this);
    _picker(_notes, this, [self](const WorkspaceNote& note) {
        if (self) self->_state->addMention(note);
    });
}

void TasksComposer::pickNote(const std::vector<WorkspaceNote>& notes, QWidget* parent, NotePicked picked) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("mentionPicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Link to Note"));
    dialog->setFixedWidth(320);
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(boardkit::label(QStringLiteral("Link to Note"), QStringLiteral("mentionPickerTitle"),
                                      Canvas::sansFont({.fontSize = 16, .fontWeight = 600})));
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("mentionPickerList"));
    list->setMaximumHeight(240);
    list->setTextElideMode(Qt::ElideRight);
    for (const WorkspaceNote& note : notes) {
        const QString icon = note.icon.isEmpty() ? QStringLiteral("📝") : note.icon;
        const QString title = note.title.isEmpty() ? QStringLiteral("Untitled") : note.title;
        list->addItem(icon + u' ' + title);
    }
    column->addWidget(list);
    QObject::connect(list, &QListWidget::itemClicked, dialog,
                     [dialog, list, notes, picked = std::move(picked)](QListWidgetItem* item) {
                         const int row = list->row(item);
                         if (row >= 0 && std::size_t(row) < notes.size() && picked) picked(notes[std::size_t(row)]);
                         dialog->close();
                     });
    dialog->open();
}

}  // namespace tamvo
