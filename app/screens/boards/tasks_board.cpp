#include "screens/boards/tasks_board.h"

#include "screens/boards/board_failure.h"

#include "screens/boards/board_kit.h"
#include "screens/boards/task_date_strip.h"
#include "screens/boards/task_focus_view.h"
#include "screens/boards/task_progress.h"
#include "screens/boards/task_row.h"
#include "screens/boards/tasks_composer.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/desk_page_frame.h"
#include "widgets/desk/focus_keeper.h"
#include "widgets/desk/loading_block.h"
#include "widgets/desk/quiet_button.h"
#include "widgets/desk/roving_focus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace tamvo {

namespace {

constexpr int kMaxContentWidth = 1100;
// Where the composer's unsent task is kept.
const QString kUnsentSlot = QStringLiteral("task");

class WideContent : public QWidget {
public:
    QSize sizeHint() const override { return {kMaxContentWidth, QWidget::sizeHint().height()}; }
};

}  // namespace

TasksBoard::TasksBoard(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote, QTimeZone zone,
                       QWidget* parent)
    : QWidget(parent), _state(new TasksBoardState(std::move(client), std::move(zone), this)), _openNote(std::move(openNote)) {
    setObjectName(QStringLiteral("tasksBoard"));
    build();
    connect(_state, &TasksBoardState::changed, this, &TasksBoard::refresh);
    const QPointer<TasksBoardState> state(_state);
    reloadOnSyncRecovery(this, [state] {
        if (state) state->reloadAfterFailure();
    });
    // A task typed while the backend could not take it is kept on disk and goes by itself later.
    keepUnsentInDesk(this, [this](UnsentDrafts& drafts) {
        _composer->state().keepUnsentIn(drafts, kUnsentSlot);
        onUnsentDelivered<WorkspaceTask>(drafts, kUnsentSlot, _state, [state = _state](const WorkspaceTask& made) { state->addCreated(made); });
    });
    refresh();
}

TasksBoard::~TasksBoard() {
    if (qApp) qApp->removeEventFilter(this);
    _state->dispose();
}

void TasksBoard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_started) return;
    _started = true;
    _state->start();
}

TaskRow* TasksBoard::row(const QString& taskId) const {
    const QPointer<TaskRow> r = _rows.value(taskId);
    return r && r->parentWidget() ? r.data() : nullptr;
}

void TasksBoard::build() {
    QVBoxLayout* outer = deskboard::paperColumn(this);

    _spinner = deskboard::loadingPane(QStringLiteral("tasksLoading"));
    outer->addWidget(_spinner);

    auto* content = new WideContent;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->addWidget(boardkit::label(QStringLiteral("Tasks"), QStringLiteral("tasksTitle"), Canvas::displayFont(28)));
    header->addStretch(1);
    _focusPill = new DeskChoice(QStringLiteral("Focus Mode"), false);
    _focusPill->setObjectName(QStringLiteral("tasksFocusPill"));
    connect(_focusPill, &DeskChoice::clicked, this, [this] {
        // Leaving focus mode deletes the focus view; entering it rebuilds the page: after the click.
        QMetaObject::invokeMethod(_state, &TasksBoardState::toggleFocusMode, Qt::QueuedConnection);
    });
    header->addWidget(_focusPill);
    _layoutSwitch = new QWidget;
    auto* switchRow = new QHBoxLayout(_layoutSwitch);
    switchRow->setContentsMargins(0, 0, 0, 0);
    switchRow->setSpacing(4);
    _listChoice = new DeskChoice(QStringLiteral("List"), false);
    _listChoice->setObjectName(QStringLiteral("tasksLayoutList"));
    connect(_listChoice, &DeskChoice::clicked, this, [this] { _state->setLayout(TaskViewLayout::list); });
    _boardChoice = new DeskChoice(QStringLiteral("Board"), true);
    _boardChoice->setObjectName(QStringLiteral("tasksLayoutBoard"));
    connect(_boardChoice, &DeskChoice::clicked, this, [this] { _state->setLayout(TaskViewLayout::board); });
    switchRow->addWidget(_listChoice);
    switchRow->addWidget(_boardChoice);
    new ChoiceGroup(_layoutSwitch, {_listChoice, _boardChoice});
    header->addWidget(_layoutSwitch);
    column->addLayout(header);

    _focusHost = new QVBoxLayout;
    column->addLayout(_focusHost);

    _normal = new QWidget;
    auto* normal = new QVBoxLayout(_normal);
    normal->setContentsMargins(0, 0, 0, 0);
    normal->setSpacing(16);
    _strip = new TaskDateStrip;
    normal->addWidget(_strip);
    _progressHost = new QVBoxLayout;
    normal->addLayout(_progressHost);
    const QPointer<TasksBoardState> state(_state);
    _composer = new TasksComposer(
        [state](QString title, CreateTaskOptions options) -> QCoro::Task<std::optional<SendRefusal>> {
            if (!state) co_return SendRefusal(QStringLiteral("The tasks board was closed."));
            QCoro::Task<std::optional<SendRefusal>> create = state->createTask(std::move(title), std::move(options));
            co_return co_await std::move(create);
        },
        _state->selectedDate(), _state->zone());
    normal->addWidget(_composer);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("tasksSearch"));
    _search->setPlaceholderText(QStringLiteral("Search tasks, notes, #tags..."));
    _search->setAccessibleName(QStringLiteral("Search tasks"));
    _search->setClearButtonEnabled(true);
    // The toolkit's clear button is a control of the field: it gets a name to be read by.
    if (auto* clear = _search->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(QStringLiteral("Clear search"));
    _search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 16px; padding: 6px 12px; }")
                               .arg(QColor::fromRgba(Canvas::line).name()));
    connect(_search, &QLineEdit::textChanged, _state, &TasksBoardState::setQuery);
    normal->addWidget(_search);
    // A failure stands where the tasks would be: its message and Retry (see refresh).
    _errorRow = new QWidget;
    _errorRow->setObjectName(QStringLiteral("tasksErrorRow"));
    auto* errorLine = new QVBoxLayout(_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    normal->addWidget(_errorRow);
    _areaHost = new QVBoxLayout;
    normal->addLayout(_areaHost);
    column->addWidget(_normal);
    column->addStretch(1);

    auto* card = new AppCard(content, QMargins(24, 20, 24, 24));
    card->setObjectName(QStringLiteral("tasksCard"));
    _page = new DeskPageFrame(card, kMaxContentWidth);
    _page->setObjectName(QStringLiteral("tasksPage"));
    outer->addWidget(_page);
}

bool TasksBoard::eventFilter(QObject* watched, QEvent* event) {
    // While focus mode is on, Esc leaves it from wherever the keyboard is in the desk's window,
    // the card or outside it, except inside another thing that holds the keyboard (the palette).
    if (event->type() != QEvent::KeyPress || !_focus || !isVisible() || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* target = static_cast<QWidget*>(watched);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || target != QApplication::focusWidget() ||
        target->window() != window())
        return false;
    for (QWidget* w = target; w; w = w->parentWidget())
        if (w != _focus && w->property("focusTrap").toBool()) return false;
    if (!key->isAutoRepeat())
        QMetaObject::invokeMethod(_state, [state = QPointer<TasksBoardState>(_state)] {
            if (state) state->setFocusMode(false);
        }, Qt::QueuedConnection);
    return true;
}

QWidget* TasksBoard::neighbourOf(const FocusedRow& row) const {
    const auto list = _lists.constFind(row.list);
    if (list == _lists.constEnd() || !list.value()) return nullptr;
    const QList<QWidget*> items = list.value()->items();
    if (items.isEmpty()) return nullptr;
    return RovingFocus::entryOf(items.at(std::min<qsizetype>(row.index, items.size() - 1)));
}

void TasksBoard::refresh() {
    // Rows move between columns and the area is built anew: the keyboard stays on its control,
    // or goes to the row that took the place of a deleted one.
    FocusKeeper keep(this);
    std::optional<FocusedRow> focusedRow;
    if (QWidget* focus = QApplication::focusWidget())
        for (auto it = _lists.constBegin(); it != _lists.constEnd(); ++it)
            if (it.value())
                if (QWidget* item = it.value()->itemOf(focus)) focusedRow = FocusedRow{it.key(), int(it.value()->items().indexOf(item))};
    const bool wasFocus = _focus != nullptr;
    refreshContent();
    if (!keep.held()) return;
    if (_state->focusMode() && !wasFocus && _focus) {
        // Into the focus card: its first action.
        if (QWidget* first = FocusKeeper::firstControl(_focus)) first->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!_state->focusMode() && wasFocus) {
        _focusPill->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* fallback = focusedRow ? neighbourOf(*focusedRow) : nullptr;
    keep.restore(fallback ? fallback : _search);
}

void TasksBoard::refreshContent() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    _page->setVisible(!loading);

    const bool focus = _state->focusMode();
    _focusPill->setLabel(focus ? QStringLiteral("Exit Focus") : QStringLiteral("Focus Mode"));
    _focusPill->setSelected(focus);
    _layoutSwitch->setVisible(!focus);
    _listChoice->setSelected(_state->layout() == TaskViewLayout::list);
    _boardChoice->setSelected(_state->layout() == TaskViewLayout::board);
    _normal->setVisible(!focus);
    if (focus && !_focus) {
        const QPointer<TasksBoardState> state(_state);
        _focus = new TaskFocusView(
            _state->focusTasks(),
            [state](WorkspaceTask task) -> QCoro::Task<std::optional<QString>> {
                if (!state) co_return QStringLiteral("The tasks board was closed.");
                QCoro::Task<std::optional<QString>> done = state->completeTask(std::move(task));
                co_return co_await std::move(done);
            },
            [state] {
                if (state) state->setFocusMode(false);
            });
        // Tab goes round the card's own controls while it is up; Esc anywhere leaves it.
        _focus->setProperty("focusTrap", true);
        qApp->installEventFilter(this);
        _focusHost->addWidget(_focus);
        _focus->show();
    } else if (focus) {
        _focus->state().setTasks(_state->focusTasks());
    } else if (_focus) {
        qApp->removeEventFilter(this);
        _focus->hide();
        _focus->setParent(nullptr);
        _focus->deleteLater();
        _focus = nullptr;
    }
    if (focus) return;

    _strip->setModel(TaskDateStripModel(_state->stripInputs(), _state->zone()));
    const std::optional<TaskProgressFigures> figures = _state->progress();
    if (figures && !_progress) {
        _progress = new TaskProgress(*figures);
        _progressHost->addWidget(_progress);
        _progress->show();
    } else if (figures) {
        _progress->setFigures(*figures);
    } else if (_progress) {
        _progress->hide();
        _progress->setParent(nullptr);
        _progress->deleteLater();
        _progress = nullptr;
    }
    _composer->state().setBusy(_state->creating());
    _composer->state().setDefaultDueDay(_state->selectedDate());
    _composer->setNotes(_state->notes());
    const std::optional<QString>& error = _state->error();
    if (!error || !_failure || _failure->message() != *error) {
        deskboard::retire(_failure);
        _failure = nullptr;
        if (error) {
            const QPointer<TasksBoardState> state(_state);
            _failure = new BoardFailurePane(*error, QStringLiteral("tasks"), [state] {
                if (state) state->loadData();
            });
            _errorRow->layout()->addWidget(_failure);
        }
    }
    _errorRow->setVisible(bool(error));
    fillTasks();
}

TaskRow* TasksBoard::rowFor(const WorkspaceTask& task) {
    if (const QPointer<TaskRow> existing = _rows.value(task.id)) {
        existing->setTask(task);
        return existing;
    }
    const QPointer<TasksBoardState> state(_state);
    TaskRowState::Actions actions;
    actions.onToggle = [state](WorkspaceTask t) -> QCoro::Task<void> {
        if (!state) co_return;
        QCoro::Task<void> step = state->cycleTaskStatus(std::move(t));
        co_await std::move(step);
    };
    actions.onDelete = [state](QString id) -> QCoro::Task<void> {
        if (!state) co_return;
        QCoro::Task<void> removal = state->deleteTask(std::move(id));
        co_await std::move(removal);
    };
    actions.onUpdate = [state](QString id, nlohmann::ordered_json fields) -> QCoro::Task<void> {
        if (!state) co_return;
        QCoro::Task<void> update = state->updateTask(std::move(id), std::move(fields));
        co_await std::move(update);
    };
    actions.openNote = _openNote;
    auto* row = new TaskRow(task, std::move(actions), _state->zone());
    row->setObjectName(QStringLiteral("taskRow-") + task.id);
    _rows.insert(task.id, row);
    return row;
}

QWidget* TasksBoard::column(const QString& title, const char* icon, bool accentIcon, const std::vector<WorkspaceTask>& tasks) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("tasksColumn") + title);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    const QColor iconColour = QColor::fromRgba(accentIcon ? Canvas::accent : Canvas::muted);
    head->addWidget(boardkit::label(QString::fromUtf8(icon), QStringLiteral("tasksColumnIcon"),
                                    Canvas::sansFont({.color = iconColour, .fontSize = 14})));
    head->addWidget(boardkit::label(title, QStringLiteral("tasksColumnTitle"), Canvas::sansFont({.fontSize = 14, .fontWeight = 600})));
    head->addWidget(boardkit::tag(QString::number(tasks.size()), QColor::fromRgba(Canvas::muted), QStringLiteral("tasksColumnCount")));
    head->addStretch(1);
    col->addLayout(head);
    if (tasks.empty()) col->addWidget(boardkit::label(QStringLiteral("None"), QStringLiteral("tasksColumnNone"), boardkit::muted(13)));
    col->addWidget(rowList(title, tasks));
    col->addStretch(1);
    return box;
}

QWidget* TasksBoard::rowList(const QString& title, const std::vector<WorkspaceTask>& tasks) {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("tasksList") + QString(title).remove(u' '));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // The column is one Tab stop: Up and Down go from task to task, Tab to the task's own buttons.
    auto* focus = new RovingFocus(list);
    QList<QWidget*> items;
    for (const WorkspaceTask& t : tasks) {
        TaskRow* row = rowFor(t);
        rows->addWidget(row);
        items.append(row);
    }
    focus->setItems(items);
    _lists.insert(title, focus);
    return list;
}

QWidget* TasksBoard::section(const QString& title, const std::vector<WorkspaceTask>& tasks, bool completed) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("tasksSection") + QString(title).remove(u' '));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->addWidget(boardkit::label(title + QStringLiteral(" (%1)").arg(tasks.size()), QStringLiteral("tasksSectionTitle"),
                                    Canvas::sansFont({.fontSize = 14, .fontWeight = 600})));
    head->addStretch(1);
    const bool shown = !completed || _state->showCompleted();
    if (completed) {
        auto* link = new QPushButton(shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
        link->setObjectName(QStringLiteral("tasksCompletedToggle"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        Canvas::sansFont({.color = QColor::fromRgba(Canvas::accent), .fontSize = 13, .fontWeight = 600}).applyTo(*link);
        // The link is rebuilt by the change: after its click.
        connect(link, &QPushButton::clicked, _state, [this] {
            QMetaObject::invokeMethod(_state, &TasksBoardState::toggleShowCompleted, Qt::QueuedConnection);
        });
        head->addWidget(link);
    }
    col->addLayout(head);
    if (shown) col->addWidget(rowList(title, tasks));
    return box;
}

void TasksBoard::fillTasks() {
    // Rows that stay on the board move into the new area; the others and the old area go.
    QWidget* old = _area;
    _lists.clear();
    _area = new QWidget;
    _area->setObjectName(QStringLiteral("tasksArea"));
    const std::vector<WorkspaceTask> visible = _state->visibleTasks();
    if (!visible.empty() && _state->layout() == TaskViewLayout::board) {
        auto* columns = new QHBoxLayout(_area);
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(12);
        columns->addWidget(column(QStringLiteral("Todo"), "○", false, _state->group(QStringLiteral("todo"))), 1);
        columns->addWidget(column(QStringLiteral("Doing"), "◐", true, _state->group(QStringLiteral("doing"))), 1);
        columns->addWidget(column(QStringLiteral("Done"), "●", true, _state->group(QStringLiteral("done"))), 1);
    } else if (!visible.empty()) {
        auto* sections = new QVBoxLayout(_area);
        sections->setContentsMargins(0, 0, 0, 0);
        sections->setSpacing(16);
        const struct {
            const char* status;
            const char* title;
        } groups[] = {{"todo", "To Do"}, {"doing", "In Progress"}, {"done", "Completed"}};
        for (const auto& g : groups) {
            const std::vector<WorkspaceTask> tasks = _state->group(QString::fromLatin1(g.status));
            if (!tasks.empty())
                sections->addWidget(section(QString::fromLatin1(g.title), tasks, QLatin1String(g.status) == QLatin1String("done")));
        }
    } else if (!_state->error()) {
        auto* line = new QVBoxLayout(_area);
        QLabel* empty = boardkit::label(QStringLiteral("No tasks yet. Speak a task into Tamvo or type above."),
                                        QStringLiteral("tasksEmpty"), boardkit::muted(14));
        empty->setAlignment(Qt::AlignCenter);
        line->addWidget(empty);
    }
    _areaHost->addWidget(_area);
    // Shown now rather than on the next turn of the loop, so a redraw is complete when it returns;
    // a row that moved lost its visibility with its old parent.
    _area->show();

    // Rows that did not move to the new area are no longer shown.
    for (auto it = _rows.begin(); it != _rows.end();) {
        TaskRow* r = it->data();
        if (r && _area->isAncestorOf(r)) {
            r->show();
            ++it;
            continue;
        }
        if (r) {
            r->hide();
            r->setParent(nullptr);
            r->deleteLater();
        }
        it = _rows.erase(it);
    }
    if (old) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}

}  // namespace tamvo
