#include "screens/automations/automations_board.h"

#include "screens/boards/board_failure.h"

#include "api/tamvo_client_exception.h"
#include "clock/clock.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/desk_page_frame.h"
#include "widgets/desk/focus_keeper.h"
#include "widgets/desk/loading_block.h"
#include "widgets/desk/roving_focus.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/status_pill.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamvo {

namespace automations_board {

using deskboard::plainLabel;

constexpr int kMaxContentWidth = 900;

TextStyle quiet(qreal size) { return Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = size}); }

QLabel* problemLabel(const QString& name) {
    QLabel* l = plainLabel(QString(), name, Canvas::sansFont({.color = QColor::fromRgba(Canvas::danger), .fontSize = 12}));
    l->hide();
    return l;
}

void showProblem(QLabel* label, const std::optional<QString>& problem) {
    label->setText(problem.value_or(QString()));
    label->setVisible(bool(problem));
}

// Asks for one value in a small modal dialog holding `field`, with OK and Cancel; `read` takes the
// value from the field once OK is pressed.
template <typename T>
QCoro::Task<std::optional<T>> askInDialog(QPointer<QWidget> parent, QString title, QWidget* field, std::function<T()> read) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    const QPointer<QDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!guard) co_return std::nullopt;
    const T picked = read();
    dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return picked;
}

// The date, then the time; none when either is cancelled.
QCoro::Task<std::optional<QDate>> pickDate(QPointer<QWidget> parent, QDate initial, QDate first, QDate last) {
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("automationDatePicker"));
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    QCoro::Task<std::optional<QDate>> asking =
        askInDialog<QDate>(parent, QStringLiteral("Run date"), calendar, [calendar] { return calendar->selectedDate(); });
    const std::optional<QDate> picked = co_await std::move(asking);
    co_return picked;
}

QCoro::Task<std::optional<QTime>> pickTime(QPointer<QWidget> parent, QTime initial) {
    auto* edit = new QTimeEdit(initial);
    edit->setObjectName(QStringLiteral("automationTimePicker"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    QCoro::Task<std::optional<QTime>> asking =
        askInDialog<QTime>(parent, QStringLiteral("Run time"), edit, [edit] { return edit->time(); });
    const std::optional<QTime> picked = co_await std::move(asking);
    co_return picked;
}

QCoro::Task<void> pickRunAt(QPointer<AutomationEditorDialog> editor) {
    if (!editor) co_return;
    const QDateTime now = clock().now().toLocalTime();
    const auto [first, last] = AutomationEditorState::pickerBounds(now);
    const QDateTime runAt = editor->form().runAt;
    QCoro::Task<std::optional<QDate>> asking = pickDate(editor.data(), runAt.date(), first, last);
    const std::optional<QDate> date = co_await std::move(asking);
    if (!editor || !date) co_return;
    QCoro::Task<std::optional<QTime>> askingTime = pickTime(editor.data(), QTime(runAt.time().hour(), runAt.time().minute()));
    const std::optional<QTime> time = co_await std::move(askingTime);
    if (!editor) co_return;
    editor->applyPicked(date, time);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> askEditor(QPointer<QWidget> parent, QString timezone,
                                                             std::optional<Automation> automation) {
    auto* dialog = new AutomationEditorDialog(automation, std::move(timezone), parent);
    const QPointer<AutomationEditorDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(static_cast<QDialog*>(dialog), &QDialog::finished);
    if (!guard) co_return std::nullopt;
    std::optional<nlohmann::ordered_json> body;
    if (result == QDialog::Accepted) body = dialog->body();
    dialog->deleteLater();
    co_return body;
}

QCoro::Task<std::optional<bool>> askDelete(QPointer<QWidget> parent, Automation automation) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(QStringLiteral("Delete automation?"));
    box->setText(QStringLiteral("Delete automation?"));
    box->setInformativeText(AutomationsBoardState::deleteQuestion(automation));
    box->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    const QPointer<QMessageBox> guard(box);
    box->open();
    co_await qCoro(static_cast<QDialog*>(box), &QDialog::finished);
    if (!guard) co_return std::nullopt;
    const QAbstractButton* clicked = box->clickedButton();
    box->deleteLater();
    if (clicked == remove) co_return true;
    if (clicked == cancel) co_return false;
    co_return std::nullopt;
}

QCoro::Task<void> showRunsDialog(QPointer<QWidget> parent, std::shared_ptr<const TamvoClient> client, Automation automation) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("automationRunsDialog"));
    dialog->setWindowTitle(automation.name + QStringLiteral(" runs"));
    auto* column = new QVBoxLayout(dialog);
    auto* area = new QScrollArea;
    area->setFocusPolicy(Qt::NoFocus);
    area->setFixedSize(540, 360);
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    auto* waiting = new LoadingBlock;
    rows->addWidget(waiting, 0, Qt::AlignCenter);
    area->setWidget(content);
    column->addWidget(area);
    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(buttons);
    const QPointer<QDialog> guard(dialog);
    dialog->open();

    std::vector<AutomationRun> runs;
    std::optional<QString> failure;
    try {
        QCoro::Task<std::vector<AutomationRun>> call = client->listAutomationRuns(automation.id);
        runs = co_await std::move(call);
    } catch (...) {
        failure = boardFailureText(std::current_exception());
    }
    if (!guard) co_return;
    delete waiting;
    const auto centred = [&](const QString& text) {
        QLabel* l = plainLabel(text, QStringLiteral("runsMessage"), quiet(13));
        l->setAlignment(Qt::AlignCenter);
        rows->addWidget(l, 1);
    };
    if (failure) {
        centred(*failure);
    } else if (runs.empty()) {
        centred(QStringLiteral("No runs yet."));
    } else {
        for (size_t i = 0; i < runs.size(); ++i) {
            const AutomationRun& run = runs[i];
            if (i > 0) {
                auto* divider = new QFrame;
                divider->setFrameShape(QFrame::HLine);
                rows->addWidget(divider);
            }
            auto* line = new QHBoxLayout;
            auto* texts = new QVBoxLayout;
            texts->addWidget(plainLabel(run.status, QStringLiteral("runStatus"), Canvas::sansFont({.fontSize = 13, .fontWeight = 600})));
            const QString detail = !run.outputText.isEmpty() ? run.outputText : (!run.errorCode.isEmpty() ? run.errorCode : run.trigger);
            QLabel* sub = plainLabel(detail, QStringLiteral("runDetail"), quiet(12));
            sub->setWordWrap(true);
            sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 3 + 2);
            texts->addWidget(sub);
            line->addLayout(texts, 1);
            const std::optional<QDateTime> at = run.startedAt ? run.startedAt : run.scheduledFor;
            line->addWidget(plainLabel(automationDateTimeLabel(at ? std::optional<QDateTime>(at->toLocalTime()) : std::nullopt),
                                  QStringLiteral("runWhen"), quiet(12)),
                            0, Qt::AlignTop);
            rows->addLayout(line);
        }
        rows->addStretch(1);
    }
    co_await qCoro(dialog, &QDialog::finished);
    if (guard) dialog->deleteLater();
}

}  // namespace automations_board
using namespace automations_board;

AutomationEditorDialog::AutomationEditorDialog(const std::optional<Automation>& automation, QString defaultTimezone,
                                               QWidget* parent)
    : QDialog(parent), _form(automation, std::move(defaultTimezone), clock().now().toLocalTime()) {
    setObjectName(QStringLiteral("automationEditor"));
    setWindowTitle(_form.title());
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(plainLabel(_form.title(), QStringLiteral("editorTitle"), Canvas::sansFont({.fontSize = 18, .fontWeight = 700})));
    auto* area = new QScrollArea;
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setFixedWidth(520);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(8);

    column->addWidget(plainLabel(QStringLiteral("Name"), QStringLiteral("nameLabel"), Canvas::sansFont({.fontSize = 12, .fontWeight = 600})));
    _name = new QLineEdit(_form.name);
    _name->setObjectName(QStringLiteral("automationName"));
    _name->setAccessibleName(QStringLiteral("Name"));
    _name->setMaxLength(AutomationEditorState::kNameLimit);
    auto* counter = plainLabel(QString(), QStringLiteral("nameCounter"), quiet(11));
    const auto count = [this, counter] {
        counter->setText(QStringLiteral("%1/%2").arg(_name->text().size()).arg(AutomationEditorState::kNameLimit));
    };
    count();
    connect(_name, &QLineEdit::textChanged, this, [this, count](const QString& text) {
        _form.name = text;
        count();
    });
    column->addWidget(_name);
    column->addWidget(counter, 0, Qt::AlignRight);
    _nameProblem = problemLabel(QStringLiteral("nameProblem"));
    column->addWidget(_nameProblem);

    column->addWidget(plainLabel(QStringLiteral("Instructions"), QStringLiteral("instructionsLabel"),
                            Canvas::sansFont({.fontSize = 12, .fontWeight = 600})));
    _instructions = new QPlainTextEdit(_form.instructions);
    // A form field: Tab goes on to the next control rather than into the text.
    _instructions->setTabChangesFocus(true);
    _instructions->setObjectName(QStringLiteral("automationInstructions"));
    _instructions->setAccessibleName(QStringLiteral("Instructions"));
    _instructions->setPlaceholderText(QStringLiteral("Tell Tamvo what to do and what the result should include."));
    const int line = _instructions->fontMetrics().lineSpacing();
    _instructions->setMinimumHeight(line * 4 + 12);
    _instructions->setMaximumHeight(line * 8 + 12);
    connect(_instructions, &QPlainTextEdit::textChanged, this, [this] {
        QString text = _instructions->toPlainText();
        if (text.size() > AutomationEditorState::kInstructionsLimit) {
            text.truncate(AutomationEditorState::kInstructionsLimit);
            const QSignalBlocker block(_instructions);
            _instructions->setPlainText(text);
            _instructions->moveCursor(QTextCursor::End);
        }
        _form.instructions = text;
    });
    column->addWidget(_instructions);
    _instructionsProblem = problemLabel(QStringLiteral("instructionsProblem"));
    column->addWidget(_instructionsProblem);

    _kind = new QComboBox;
    _kind->setObjectName(QStringLiteral("automationKind"));
    _kind->setAccessibleName(QStringLiteral("Schedule"));
    for (AutomationScheduleKind k : {AutomationScheduleKind::once, AutomationScheduleKind::hourly, AutomationScheduleKind::daily,
                                     AutomationScheduleKind::weekdays, AutomationScheduleKind::weekly})
        _kind->addItem(AutomationEditorState::kindLabel(k), int(k));
    _kind->setCurrentIndex(_kind->findData(int(_form.kind)));
    connect(_kind, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) _form.kind = AutomationScheduleKind(_kind->itemData(index).toInt());
    });
    column->addWidget(_kind);

    auto* when = new QHBoxLayout;
    _timezone = new QLineEdit(_form.timezone);
    _timezone->setObjectName(QStringLiteral("automationTimezone"));
    _timezone->setAccessibleName(QStringLiteral("Timezone"));
    _timezone->setPlaceholderText(QStringLiteral("Timezone"));
    connect(_timezone, &QLineEdit::textChanged, this, [this](const QString& text) { _form.timezone = text; });
    when->addWidget(_timezone, 1);
    _runAt = new QPushButton;
    _runAt->setObjectName(QStringLiteral("automationRunAt"));
    _runAt->setIcon(QIcon::fromTheme(QStringLiteral("x-office-calendar-symbolic")));
    connect(_runAt, &QPushButton::clicked, this, [this] { pickRunAt(this); });
    when->addWidget(_runAt);
    column->addLayout(when);
    _timezoneProblem = problemLabel(QStringLiteral("timezoneProblem"));
    column->addWidget(_timezoneProblem);
    refreshRunAt();

    column->addWidget(plainLabel(QStringLiteral("Resources"), QStringLiteral("resourcesLabel"),
                            Canvas::sansFont({.fontSize = 13, .fontWeight = 600})));
    auto* chips = new QHBoxLayout;
    for (const QString& kind : AutomationEditorState::kResourceKinds) {
        auto* chip = new QPushButton(kind.left(1).toUpper() + kind.mid(1));
        chip->setObjectName(QStringLiteral("resource-") + kind);
        chip->setCheckable(true);
        chip->setChecked(_form.resources.contains(kind));
        connect(chip, &QPushButton::toggled, this, [this, kind](bool on) { _form.setResource(kind, on); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto* writes = new QCheckBox(QStringLiteral("Allow changes to selected resources"));
    writes->setObjectName(QStringLiteral("automationAllowWrites"));
    writes->setChecked(_form.allowWrites);
    connect(writes, &QCheckBox::toggled, this, [this](bool on) { _form.allowWrites = on; });
    column->addWidget(writes);
    auto* email = new QCheckBox(QStringLiteral("Email the result"));
    email->setObjectName(QStringLiteral("automationEmail"));
    email->setChecked(_form.email);
    connect(email, &QCheckBox::toggled, this, [this](bool on) { _form.email = on; });
    column->addWidget(email);
    area->setWidget(content);
    outer->addWidget(area, 1);

    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("automationSave"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // "Save" checks first; it accepts only a valid form.
    connect(save, &QPushButton::clicked, this, &AutomationEditorDialog::save);
    outer->addWidget(buttons);
    resize(580, 640);
}

void AutomationEditorDialog::refreshRunAt() { _runAt->setText(automationDateTimeLabel(_form.runAt)); }

void AutomationEditorDialog::applyPicked(std::optional<QDate> date, std::optional<QTime> time) {
    if (!date || !time) return;
    _form.pick(*date, time->hour(), time->minute());
    refreshRunAt();
}

void AutomationEditorDialog::save() {
    const AutomationEditorState::Problems problems = _form.validate();
    showProblem(_nameProblem, problems.name);
    showProblem(_instructionsProblem, problems.instructions);
    showProblem(_timezoneProblem, problems.timezone);
    if (!problems.any()) accept();
}

AutomationsBoard::AutomationsBoard(std::shared_ptr<const TamvoClient> client, QWidget* parent,
                                   std::optional<AutomationsBoardState::Dialogs> dialogs)
    : QWidget(parent), _client(client) {
    setObjectName(QStringLiteral("automationsBoard"));
    _state = new AutomationsBoardState(std::move(client), dialogs ? std::move(*dialogs) : ownDialogs(), this);
    // The rows are one Tab stop; Tab goes on to the current row's switch and actions.
    _rowsFocus = new RovingFocus(this);
    build();
    connect(_state, &AutomationsBoardState::changed, this, &AutomationsBoard::refresh);
    const QPointer<AutomationsBoardState> state(_state);
    reloadOnSyncRecovery(this, [state] {
        if (state && state->error() && !state->loading()) state->load();
    });
    keepUnsentInDesk(this, [state](UnsentDrafts& drafts) {
        if (state) state->keepUnsentIn(drafts);
    });
    _state->load();
}

AutomationsBoard::~AutomationsBoard() { _state->dispose(); }

AutomationsBoardState::Dialogs AutomationsBoard::ownDialogs() {
    const QPointer<AutomationsBoard> self(this);
    AutomationsBoardState::Dialogs d;
    d.editor = [self](QString timezone, std::optional<Automation> automation) {
        return askEditor(self.data(), std::move(timezone), std::move(automation));
    };
    d.confirmDelete = [self](Automation automation) { return askDelete(self.data(), std::move(automation)); };
    d.runs = [self](Automation automation) {
        return showRunsDialog(self.data(), self ? self->_client : nullptr, std::move(automation));
    };
    d.notice = [self](QString text) {
        if (self) self->showNotice(text);
    };
    return d;
}

QString AutomationsBoard::notice() const { return _notice->isVisible() ? _notice->text() : QString(); }

void AutomationsBoard::showNotice(const QString& text) {
    _notice->setText(text);
    _notice->show();
    const QPointer<QLabel> label(_notice);
    _noticeTimer = clock().singleShot(std::chrono::milliseconds(4000), [label] {
        if (label) label->hide();
    });
}

void AutomationsBoard::build() {
    QVBoxLayout* outer = deskboard::paperColumn(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(plainLabel(QStringLiteral("Automations"), QStringLiteral("automationsTitle"), Canvas::displayFont(24)));
    titles->addWidget(plainLabel(QStringLiteral("Give Tamvo instructions to run on a schedule."), QStringLiteral("automationsSubtitle"), quiet(13)));
    head->addLayout(titles, 1);
    _new = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add-symbolic")), QStringLiteral("New automation"));
    _new->setObjectName(QStringLiteral("automationsNew"));
    _new->setStyleSheet(QStringLiteral("QPushButton{background:#8b6b3d;color:#fffef8;border:none;border-radius:10px;padding:8px 14px;"
                                       "font-weight:600}QPushButton:disabled{background:#d8d2c6}"));
    const QPointer<AutomationsBoardState> state(_state);
    connect(_new, &QPushButton::clicked, this, [state] {
        if (state) state->openEditor(std::nullopt);
    });
    head->addWidget(_new, 0, Qt::AlignTop);
    column->addLayout(head);
    _listHost = new QVBoxLayout;
    column->addLayout(_listHost);
    column->addStretch(1);
    auto* card = new AppCard(content, QMargins(24, 20, 24, 24));
    card->setObjectName(QStringLiteral("automationsCard"));
    outer->addWidget(new DeskPageFrame(card, kMaxContentWidth), 1);
    _notice = plainLabel(QString(), QStringLiteral("automationsNotice"),
                    Canvas::sansFont({.color = QColor::fromRgba(Canvas::card), .fontSize = 13, .fontWeight = 600}));
    _notice->setStyleSheet(QStringLiteral("QLabel{background:#1a1815;border-radius:10px;padding:10px 16px}"));
    _notice->hide();
    outer->addWidget(_notice, 0, Qt::AlignHCenter | Qt::AlignBottom);
    refresh();
}

QWidget* AutomationsBoard::row(const Automation& automation) {
    const QPointer<AutomationsBoardState> state(_state);
    auto* box = new AppCard(new QWidget, QMargins(14, 12, 14, 12));
    box->setObjectName(QStringLiteral("automationRow-") + automation.id);
    box->setProperty("focusKey", QStringLiteral("automation:") + automation.id);
    box->setProperty("rovingText", automation.name);
    auto* line = new QHBoxLayout(box->child());
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* tile = new QLabel;
    tile->setPixmap(QIcon::fromTheme(QStringLiteral("media-playlist-repeat-symbolic")).pixmap(18, 18));
    tile->setFixedSize(34, 34);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:#efe8dc;border-radius:9px"));
    line->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    QLabel* name = plainLabel(automation.name, QStringLiteral("automationName"), Canvas::sansFont({.fontSize = 14, .fontWeight = 600}));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(name, 1);
    if (automation.systemKey) nameRow->addWidget(new StatusPill(QStringLiteral("Default")));
    texts->addLayout(nameRow);
    QLabel* instructions = plainLabel(automation.instructions, QStringLiteral("automationInstructions"), quiet(12));
    instructions->setWordWrap(true);
    instructions->setMaximumHeight(instructions->fontMetrics().lineSpacing() * 2 + 2);
    instructions->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(instructions);
    texts->addWidget(plainLabel(automation.schedule.label + QStringLiteral(" · ") + automationNextRunText(automation),
                           QStringLiteral("automationSchedule"), quiet(12)));
    line->addLayout(texts, 1);
    if (_state->busyId() == automation.id) {
        auto* spinner = new LoadingBlock;
        spinner->setObjectName(QStringLiteral("automationBusy"));
        line->addWidget(spinner, 0, Qt::AlignTop);
        return box;
    }
    auto* active = new QCheckBox;
    active->setObjectName(QStringLiteral("automationActive"));
    active->setAccessibleName(automation.isActive() ? QStringLiteral("Pause ") + automation.name : QStringLiteral("Activate ") + automation.name);
    active->setChecked(automation.isActive());
    connect(active, &QCheckBox::toggled, this, [state, automation](bool on) {
        if (state) state->setActive(automation, on);
    });
    line->addWidget(active, 0, Qt::AlignTop);
    auto* menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("automationActions"));
    menuButton->setToolTip(QStringLiteral("Automation actions"));
    menuButton->setAccessibleName(QStringLiteral("Automation actions"));
    // Every row has one: the automation's name tells them apart.
    menuButton->setAccessibleDescription(automation.name);
    menuButton->setText(QStringLiteral("…"));
    menuButton->setIcon(QIcon::fromTheme(QStringLiteral("view-more-symbolic")));
    menuButton->setAutoRaise(true);
    auto* menu = new QMenu(menuButton);
    // A press, from the pointer or from assistive technology, pops the menu up under the button
    // without waiting for it.
    connect(menuButton, &QToolButton::clicked, menuButton, [menuButton, menu] {
        menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });
    menu->addAction(QStringLiteral("Run now"), this, [state, automation] {
        if (state) state->run(automation);
    });
    menu->addAction(QStringLiteral("Edit"), this, [state, automation] {
        if (state) state->openEditor(automation);
    });
    menu->addAction(QStringLiteral("Run history"), this, [state, automation] {
        if (state) state->showRuns(automation);
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete"), this, [state, automation] {
        if (state) state->remove(automation);
    });
    line->addWidget(menuButton, 0, Qt::AlignTop);
    return box;
}

QWidget* AutomationsBoard::unsentRow(const UnsentDraft& draft) {
    const QPointer<AutomationsBoardState> state(_state);
    const QString slot = draft.slot;
    const auto body = draft.request.find("body");
    const auto name = body != draft.request.end() ? body->find("name") : draft.request.end();
    const QString title = name != draft.request.end() && name->is_string() ? QString::fromStdString(name->get<std::string>())
                                                                          : QStringLiteral("An automation");
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("automationUnsent"));
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    const bool sending = _state->sendingUnsent(slot);
    // Said whole, wrapped: what is not saved, and why.
    QLabel* text = plainLabel(sending ? QStringLiteral("Saving \"%1\"…").arg(title)
                                      : QStringLiteral("\"%1\" is not saved yet. %2").arg(title, draft.reason),
                              QStringLiteral("automationUnsentText"),
                              Canvas::sansFont({.color = QColor::fromRgba(sending ? Canvas::muted : Canvas::danger), .fontSize = 13}));
    text->setWordWrap(true);
    line->addWidget(text, 1);
    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("automationUnsentRetry"));
    retry->setEnabled(!sending);
    connect(retry, &QPushButton::clicked, this, [state, slot] {
        if (state) state->retryUnsent(slot);
    });
    line->addWidget(retry);
    auto* discard = new QPushButton(QStringLiteral("Discard"));
    discard->setObjectName(QStringLiteral("automationUnsentDiscard"));
    discard->setEnabled(!sending);
    connect(discard, &QPushButton::clicked, this, [state, slot] {
        if (state) state->discardUnsent(slot);
    });
    line->addWidget(discard);
    return box;
}

void AutomationsBoard::refresh() {
    // The rows are built anew: the keyboard stays on its control, or on its row's when that is
    // gone for a moment (the row shows its spinner while its change runs).
    FocusKeeper keep(this);
    QString focusedRow;
    if (QWidget* focus = QApplication::focusWidget())
        if (QWidget* item = _rowsFocus->itemOf(focus)) focusedRow = item->objectName();
    _new->setEnabled(!_state->busyId());
    QVBoxLayout* column = deskboard::renewList(_list, QStringLiteral("automationsList"), 10);
    const QPointer<AutomationsBoardState> state(_state);
    if (const auto& error = _state->error())
        column->addWidget(new BoardFailurePane(*error, QStringLiteral("automations"), [state] {
            if (state) state->load();
        }));
    for (const UnsentDraft& draft : _state->unsentSaves()) column->addWidget(unsentRow(draft));
    if (_state->loading()) {
        auto* ring = new LoadingBlock;
        ring->setObjectName(QStringLiteral("automationsLoading"));
        column->addSpacing(40);
        column->addWidget(ring, 0, Qt::AlignHCenter);
        column->addSpacing(40);
    } else if (_state->automations().empty() && !_state->error()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("automationsEmpty"));
        auto* inner = new QVBoxLayout(empty);
        inner->setSpacing(6);
        QLabel* title = plainLabel(QStringLiteral("No automations yet"), QStringLiteral("automationsEmptyTitle"),
                              Canvas::sansFont({.fontSize = 15, .fontWeight = 600}));
        title->setAlignment(Qt::AlignHCenter);
        inner->addWidget(title);
        QLabel* hint = plainLabel(QStringLiteral("Create one to run assistant instructions on your schedule."),
                             QStringLiteral("automationsEmptyHint"), quiet(13));
        hint->setAlignment(Qt::AlignHCenter);
        inner->addWidget(hint);
        auto* create = new QPushButton(QStringLiteral("Create automation"));
        create->setObjectName(QStringLiteral("automationsCreate"));
        connect(create, &QPushButton::clicked, this, [state] {
            if (state) state->openEditor(std::nullopt);
        });
        inner->addWidget(create, 0, Qt::AlignHCenter);
        column->addWidget(empty);
    }
    QList<QWidget*> rows;
    if (!_state->loading() && !_state->automations().empty()) {
        for (const Automation& a : _state->automations()) {
            QWidget* r = row(a);
            column->addWidget(r);
            rows.append(r);
        }
    }
    _rowsFocus->setItems(rows);
    _listHost->addWidget(_list);
    _list->show();
    QWidget* fallback = focusedRow.isEmpty() ? nullptr : _list->findChild<QWidget*>(focusedRow);
    keep.restore(fallback ? RovingFocus::entryOf(fallback) : nullptr);
}

}  // namespace tamvo
