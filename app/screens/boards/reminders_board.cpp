#include "screens/boards/reminders_board.h"

#include "screens/boards/board_failure.h"
#include "screens/boards/board_kit.h"
#include "screens/boards/reminder_navigator.h"
#include "screens/boards/reminder_row.h"
#include "screens/boards/reminders_composer.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/desk_page_frame.h"
#include "widgets/desk/focus_keeper.h"
#include "widgets/desk/loading_block.h"
#include "widgets/desk/roving_focus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamvo {

namespace {

constexpr int kMaxContentWidth = 900;
// Where the composer's unsent reminder is kept.
const QString kUnsentSlot = QStringLiteral("reminder");

class WideReminders : public QWidget {
public:
    QSize sizeHint() const override { return {kMaxContentWidth, QWidget::sizeHint().height()}; }
};

}  // namespace

RemindersBoard::RemindersBoard(std::shared_ptr<const TamvoClient> client, QTimeZone zone, QWidget* parent)
    : QWidget(parent), _state(new RemindersBoardState(std::move(client), std::move(zone), this)) {
    setObjectName(QStringLiteral("remindersBoard"));
    // The reminders are one Tab stop; Tab goes on to the current row's buttons.
    _rowsFocus = new RovingFocus(this);
    build();
    connect(_state, &RemindersBoardState::changed, this, &RemindersBoard::refresh);
    const QPointer<RemindersBoardState> state(_state);
    reloadOnSyncRecovery(this, [state] {
        if (state) state->reloadAfterFailure();
    });
    // A reminder typed while the backend could not take it is kept on disk and goes by itself later.
    keepUnsentInDesk(this, [this](UnsentDrafts& drafts) {
        _composer->state().keepUnsentIn(drafts, kUnsentSlot);
        onUnsentDelivered<WorkspaceReminder>(drafts, kUnsentSlot, _state, [state = _state](const WorkspaceReminder& made) { state->addCreated(made); });
    });
    refresh();
}

RemindersBoard::~RemindersBoard() {
    _state->dispose();
}

void RemindersBoard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_started) return;
    _started = true;
    _state->start();
}

QList<ReminderRow*> RemindersBoard::rows() const {
    QList<ReminderRow*> out;
    if (!_list) return out;
    for (ReminderRow* r : _list->findChildren<ReminderRow*>()) out << r;
    return out;
}

void RemindersBoard::build() {
    QVBoxLayout* outer = deskboard::paperColumn(this);
    _spinner = deskboard::loadingPane(QStringLiteral("remindersLoading"));
    outer->addWidget(_spinner);

    auto* content = new WideReminders;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(boardkit::label(QStringLiteral("Reminders"), QStringLiteral("remindersTitle"), Canvas::displayFont(28)));
    _navigator = new ReminderNavigator;
    column->addWidget(_navigator);
    const QPointer<RemindersBoardState> state(_state);
    _composer = new RemindersComposer(
        [state](QString message, QString remindAt) {
            if (state) state->createReminder(std::move(message), std::move(remindAt));
        },
        _state->zone());
    connect(_state, &RemindersBoardState::createSettled, _composer, [this](const std::optional<SendRefusal>& failure) {
        _composer->state().settle(failure);
    });
    column->addWidget(_composer);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("remindersSearch"));
    _search->setPlaceholderText(QStringLiteral("Search reminders..."));
    _search->setAccessibleName(QStringLiteral("Search reminders"));
    // Said after the name instead of the hint, which repeats it.
    _search->setAccessibleDescription(QStringLiteral("Shows only the reminders that hold these words"));
    _search->setFrame(false);
    // The magnifier is drawn as a button of the field: it is named like any control.
    _search->addAction(QIcon::fromTheme(QStringLiteral("system-search-symbolic")), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    connect(_search, &QLineEdit::textChanged, _state, &RemindersBoardState::setSearch);
    column->addWidget(_search);
    _listHost = new QVBoxLayout;
    column->addLayout(_listHost);
    column->addStretch(1);
    auto* card = new AppCard(content, QMargins(24, 20, 24, 24));
    card->setObjectName(QStringLiteral("remindersCard"));
    _page = new DeskPageFrame(card, kMaxContentWidth);
    outer->addWidget(_page);
}

void RemindersBoard::refresh() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    _page->setVisible(!loading);
    _navigator->setModel(ReminderNavigatorModel(_state->navigatorInputs(), _state->zone()));
    _composer->state().setBusy(_state->creating());
    fillList();
}

ReminderRow* RemindersBoard::row(const WorkspaceReminder& reminder) {
    const QPointer<RemindersBoardState> state(_state);
    ReminderRowState::Actions actions;
    actions.toggle = [state](WorkspaceReminder r) {
        if (state) state->completeReminder(std::move(r));
    };
    actions.snooze = [state](WorkspaceReminder r, QString at) {
        if (state) state->snoozeReminder(std::move(r), std::move(at));
    };
    actions.remove = [state](QString id) {
        if (state) state->deleteReminder(std::move(id));
    };
    auto* r = new ReminderRow(reminder, std::move(actions), _state->zone());
    r->setObjectName(QStringLiteral("reminderRow-") + reminder.id);
    return r;
}

void RemindersBoard::fillList() {
    // The list is built afresh; the old one goes after the event that changed it has returned,
    // since one of its rows may be running its own click.
    // The rows are built anew: the keyboard stays on its control.
    FocusKeeper keep(this);
    QVBoxLayout* column = deskboard::renewList(_list, QStringLiteral("remindersList"), 6);
    QList<QWidget*> rows;
    const auto add = [&](const WorkspaceReminder& reminder) {
        ReminderRow* r = row(reminder);
        column->addWidget(r);
        rows.append(r);
    };
    const std::vector<WorkspaceReminder> filtered = _state->filtered();
    const QPointer<RemindersBoardState> state(_state);
    if (const auto& error = _state->error())
        column->addWidget(new BoardFailurePane(*error, QStringLiteral("reminders"), [state] {
            if (state) state->loadReminders();
        }));
    if (filtered.empty() && _state->error()) {
        // The failure stands where the list would be; no empty state beside it.
    } else if (filtered.empty()) {
        QLabel* empty = boardkit::label(QStringLiteral("No reminders yet. Speak a reminder into Tamvo or type above."),
                                        QStringLiteral("remindersEmpty"), boardkit::muted(14));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
    } else if (RemindersBoardState::isDayScope(_state->scope())) {
        for (const WorkspaceReminder& r : filtered) add(r);
    } else {
        for (const ReminderSection& section : _state->sections()) {
            auto* head = new QHBoxLayout;
            std::optional<QColor> colour;
            if (section.kind == ReminderSection::Kind::overdue) colour = boardkit::colour(Canvas::danger);
            if (section.kind == ReminderSection::Kind::today) colour = boardkit::colour(Canvas::accent);
            head->addWidget(boardkit::label(section.title, QStringLiteral("remindersSectionTitle"),
                                            Canvas::sansFont({.color = colour, .fontSize = 14, .fontWeight = 600})));
            head->addWidget(boardkit::label(QStringLiteral("(%1)").arg(section.reminders.size()),
                                            QStringLiteral("remindersSectionCount"),
                                            colour ? Canvas::sansFont({.color = colour, .fontSize = 12}) : boardkit::muted(12)));
            head->addStretch(1);
            const bool completed = section.kind == ReminderSection::Kind::completed;
            if (completed) {
                auto* link = new QPushButton(_state->completedExpanded() ? QStringLiteral("Hide") : QStringLiteral("Show"));
                link->setObjectName(QStringLiteral("remindersCompletedToggle"));
                link->setFlat(true);
                link->setCursor(Qt::PointingHandCursor);
                Canvas::sansFont({.color = boardkit::colour(Canvas::accent), .decoration = TextDecoration::underline, .fontSize = 12})
                    .applyTo(*link);
                connect(link, &QPushButton::clicked, _state, [this] {
                    QMetaObject::invokeMethod(_state, &RemindersBoardState::toggleCompletedExpanded, Qt::QueuedConnection);
                });
                head->addWidget(link);
            }
            column->addLayout(head);
            if (!completed || _state->completedExpanded())
                for (const WorkspaceReminder& r : section.reminders) add(r);
            column->addSpacing(12);
        }
    }
    _rowsFocus->setItems(rows);
    _listHost->addWidget(_list);
    _list->show();
    keep.restore(rows.isEmpty() ? nullptr : RovingFocus::entryOf(rows.first()));
}

}  // namespace tamvo
