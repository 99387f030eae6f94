#include "screens/home/home_screen.h"

#include "api/tamvo_client.h"
#include "native/session_controller.h"
#include "routes/desk_scope.h"
#include "screens/boards/board_failure.h"
#include "screens/home/home_state.h"
#include "widgets/desk/line_clamp_label.h"
#include "theme/canvas.h"
#include "widgets/desk/accent_date_badge.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/app_panel.h"
#include "widgets/desk/app_row.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/desk_page_frame.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/elided_label.h"
#include "widgets/desk/empty_hint.h"
#include "widgets/desk/loading_block.h"
#include "widgets/desk/metric_badge.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/roving_focus.h"
#include "widgets/desk/status_pill.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <utility>

namespace tamvo {

namespace {

constexpr int kMaxContentWidth = 1024;
constexpr int kSideColumnWidth = 352;
constexpr qreal kInertOpacity = 0.4;
constexpr int kTaskBodyLines = 2;
constexpr int kGlyphSize = 16;
const QMargins kRowPadding(12, 10, 12, 10);

// Titles and messages come from the backend: never read them as markup.
QLabel* label(const QString& text, const QString& name, const TextStyle& style = Canvas::sansFont()) {
    return deskboard::plainLabel(text, name, style);
}

TextStyle muted(qreal size) { return Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = size}); }

// A glyph of the icon set in the accent colour, or the given stand-in text where the set has none.
QLabel* glyph(const char* themeName, const QString& fallback, const QString& name) {
    const QColor accent = QColor::fromRgba(Canvas::accent);
    QLabel* l = label(QString(), name, Canvas::sansFont({.color = accent}));
    const QString iconName = QString::fromLatin1(themeName);
    if (QIcon::hasThemeIcon(iconName)) {
        l->setPixmap(deskpaint::tintedIcon(QIcon::fromTheme(iconName), kGlyphSize, accent, l->devicePixelRatioF()));
    } else {
        l->setText(fallback);
    }
    l->setAccessibleName(fallback);
    return l;
}

EmptyHint* hint(const QString& text, const QString& name) {
    auto* h = new EmptyHint(text);
    h->setObjectName(name);
    return h;
}

// The page's content asks for the full content width, so that the frame, which sizes its child by
// what the child asks for, gives it all the room up to that width.
class WideContent : public QWidget {
public:
    QSize sizeHint() const override { return {kMaxContentWidth, QWidget::sizeHint().height()}; }
};

// Removes every row of a panel body before it is filled again.
void clear(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once; deleted later, since a row may be running its own tap.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

QWidget* panelTitle(const QString& text, const QString& name, QLabel* icon = nullptr) {
    QLabel* title = AppPanel::titleLabel(text);
    title->setObjectName(name);
    if (!icon) return title;
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(icon);
    row->addWidget(title, 1);
    return box;
}

QPushButton* link(const QString& text, const QString& name, std::function<void()> onTap) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::accent), .fontSize = 13, .fontWeight = 600}).applyTo(*button);
    QObject::connect(button, &QPushButton::clicked, button, std::move(onTap));
    return button;
}

AppRow* row(QWidget* inner, const QString& name, std::function<void()> onTap) {
    auto* appRow = new AppRow(inner, kRowPadding);
    appRow->setObjectName(name);
    if (onTap) {
        appRow->setTappable(true);
        QObject::connect(appRow, &AppRow::tapped, appRow, std::move(onTap));
    }
    return appRow;
}

void setInert(QWidget* w, bool inert) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(inert ? kInertOpacity : 1.0);
}

}  // namespace

HomeScreen::HomeScreen(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> go,
                       QString displayName, std::function<void(QString)> openNote, QWidget* parent)
    : HomeScreen(std::move(client), std::move(go), std::move(displayName), std::move(openNote),
                 QTimeZone::systemTimeZone(), parent) {}

HomeScreen::HomeScreen(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> go,
                       QString displayName, std::function<void(QString)> openNote, QTimeZone zone, QWidget* parent)
    : QWidget(parent),
      _state(new HomeState(std::move(client), openNote, std::move(displayName), std::move(zone), this)),
      _go(std::move(go)),
      _openNote(std::move(openNote)) {
    setObjectName(QStringLiteral("homeScreen"));
    build();
    connect(_state, &HomeState::changed, this, &HomeScreen::refresh);
    // A line captured while the backend could not take it is kept on disk and goes by itself later.
    keepUnsentInDesk(this, [state = _state](UnsentDrafts& drafts) { state->keepUnsentIn(drafts, QStringLiteral("capture")); });
    refresh();
}

HomeScreen::~HomeScreen() { _state->dispose(); }

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_recoveryBound) {
        // When the session's sync goes through again, a failed load tries again by itself.
        if (DeskController* desk = DeskScope::maybeOf(this)) {
            _recoveryBound = true;
            connect(&desk->session(), &SessionController::syncSucceeded, _state, &HomeState::recoverAfterFailure);
        }
    }
    if (_loadStarted) return;
    // Once per showing of the page; it does not reload while shown.
    _loadStarted = true;
    _state->loadWorkspaceData();
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePanels();
}

void HomeScreen::build() {
    QVBoxLayout* outer = deskboard::paperColumn(this);

    _spinner = deskboard::loadingPane(QStringLiteral("homeLoading"));
    outer->addWidget(_spinner);

    auto* content = new WideContent;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(buildHeader());
    column->addWidget(buildCapture());
    column->addWidget(buildLoadError());
    _comingPanel = buildComingPanel();
    _notesPanel = buildNotesPanel();
    _tasksPanel = buildTasksPanel();
    _panels = new QGridLayout;
    _panels->setContentsMargins(0, 0, 0, 0);
    _panels->setSpacing(16);
    column->addLayout(_panels);
    column->addStretch(1);
    _page = new DeskPageFrame(content, kMaxContentWidth);
    _page->setObjectName(QStringLiteral("homePage"));
    outer->addWidget(_page);
    placePanels();
}

QWidget* HomeScreen::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    _greeting = label(QString(), QStringLiteral("homeGreeting"), Canvas::displayFont(28));
    // Both wrap, so that the counters beside them keep their room in a narrow window.
    _greeting->setWordWrap(true);
    titles->addWidget(_greeting);
    QLabel* subtitle = label(QStringLiteral("Here is your daily stationery overview across notes, tasks, and agenda."),
                             QStringLiteral("homeSubtitle"), muted(14));
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    _openTasksBadge = new MetricBadge(QIcon::fromTheme(QStringLiteral("object-select-symbolic")), QStringLiteral("0"),
                                      QStringLiteral("open tasks"));
    _openTasksBadge->setObjectName(QStringLiteral("homeOpenTasks"));
    connect(_openTasksBadge, &MetricBadge::tapped, this, [this] { goLater(QStringLiteral("tasks")); });
    _notesBadge = new MetricBadge(QIcon::fromTheme(QStringLiteral("text-x-generic-symbolic")), QStringLiteral("0"),
                                  QStringLiteral("notes"));
    _notesBadge->setObjectName(QStringLiteral("homeNotesCount"));
    connect(_notesBadge, &MetricBadge::tapped, this, [this] { goLater(QStringLiteral("graph")); });
    row->addWidget(_openTasksBadge, 0, Qt::AlignTop);
    row->addWidget(_notesBadge, 0, Qt::AlignTop);
    return header;
}

QWidget* HomeScreen::buildCapture() {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QLabel* plus = label(QStringLiteral("+"), QStringLiteral("homeCapturePlus"),
                         Canvas::sansFont({.color = QColor::fromRgba(Canvas::card), .fontSize = 18, .fontWeight = 700}));
    plus->setFixedSize(28, 28);
    plus->setAlignment(Qt::AlignCenter);
    plus->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(QColor::fromRgba(Canvas::accent).name()));
    row->addWidget(plus);
    _captureField = new QLineEdit;
    _captureField->setObjectName(QStringLiteral("homeCaptureField"));
    _captureField->setAccessibleName(QStringLiteral("New note or task"));
    // Where the keyboard goes when Home opens: what the page is for.
    _captureField->setProperty("initialFocus", true);
    _captureField->setFrame(false);
    Canvas::sansFont({.fontSize = 15}).applyTo(*_captureField);
    _captureField->setPlaceholderText(
        QStringLiteral("Type a new note title (or 'task: buy milk') and press Enter..."));
    connect(_captureField, &QLineEdit::textChanged, _state, &HomeState::setCaptureText);
    connect(_captureField, &QLineEdit::returnPressed, this, &HomeScreen::capture);
    row->addWidget(_captureField, 1);
    _captureButton = new PrimaryButton(QStringLiteral("Capture"));
    _captureButton->setObjectName(QStringLiteral("homeCaptureButton"));
    connect(_captureButton, &PrimaryButton::clicked, this, &HomeScreen::capture);
    row->addWidget(_captureButton);
    auto* card = new AppCard(inner, QMargins(14, 10, 10, 10));
    card->setObjectName(QStringLiteral("homeCaptureCard"));
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(card);
    _captureError = label(QString(), QStringLiteral("homeCaptureError"),
                          Canvas::sansFont({.color = QColor::fromRgba(Canvas::danger), .fontSize = 13}));
    _captureError->setWordWrap(true);
    _captureError->hide();
    syncOftenWhileShown(_captureError);
    column->addWidget(_captureError);
    return box;
}

QWidget* HomeScreen::buildLoadError() {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    _loadErrorText = label(QString(), QStringLiteral("homeLoadError"),
                           Canvas::sansFont({.color = QColor::fromRgba(Canvas::danger), .fontSize = 14}));
    _loadErrorText->setWordWrap(true);
    row->addWidget(_loadErrorText, 1);
    auto* retry = new PrimaryButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("homeLoadRetry"));
    connect(retry, &PrimaryButton::clicked, this, [this] {
        syncNowFromDesk(this);
        _state->loadWorkspaceData();
    });
    row->addWidget(retry);
    auto* card = new AppCard(inner, QMargins(14, 10, 10, 10));
    card->setObjectName(QStringLiteral("homeLoadErrorCard"));
    _loadError = card;
    _loadError->hide();
    syncOftenWhileShown(_loadError);
    return card;
}

AppPanel* HomeScreen::buildComingPanel() {
    _dateBadge = new AccentDateBadge(QString(), QString(), QString());
    _dateBadge->setObjectName(QStringLiteral("homeDateBadge"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("homeComingList"));
    _comingFocus = new RovingFocus(body);
    _comingBody = new QVBoxLayout(body);
    _comingBody->setContentsMargins(0, 0, 0, 0);
    _comingBody->setSpacing(8);
    auto* panel = new AppPanel(panelTitle(QStringLiteral("Coming up"), QStringLiteral("homeComingPanelTitle")),
                               _dateBadge, body);
    panel->setObjectName(QStringLiteral("homeComingPanel"));
    return panel;
}

AppPanel* HomeScreen::buildNotesPanel() {
    QPushButton* viewAll =
        link(QStringLiteral("View all"), QStringLiteral("homeNotesViewAll"), [this] { goLater(QStringLiteral("notes")); });
    viewAll->setIcon(QIcon::fromTheme(QStringLiteral("go-next-symbolic")));
    viewAll->setAccessibleDescription(QStringLiteral("Notes"));
    viewAll->setLayoutDirection(Qt::RightToLeft);  // the caret after the words
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("homeNotesList"));
    _notesFocus = new RovingFocus(body);
    _notesBody = new QVBoxLayout(body);
    _notesBody->setContentsMargins(0, 0, 0, 0);
    _notesBody->setSpacing(8);
    auto* panel = new AppPanel(panelTitle(QStringLiteral("Notes"), QStringLiteral("homeNotesPanelTitle"),
                                          glyph("text-x-generic-symbolic", QStringLiteral("📝"), QStringLiteral("homeNotesIcon"))),
                               viewAll, body);
    panel->setObjectName(QStringLiteral("homeNotesPanel"));
    return panel;
}

AppPanel* HomeScreen::buildTasksPanel() {
    QPushButton* viewAll = link(QStringLiteral("View all →"), QStringLiteral("homeTasksViewAll"),
                                [this] { goLater(QStringLiteral("tasks")); });
    viewAll->setAccessibleDescription(QStringLiteral("Tasks"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _taskSearch = new QLineEdit;
    _taskSearch->setObjectName(QStringLiteral("homeTaskSearch"));
    _taskSearch->setPlaceholderText(QStringLiteral("Search"));
    // The magnifier is drawn as a button of the field: it is named like any control.
    _taskSearch->addAction(QIcon::fromTheme(QStringLiteral("system-search-symbolic")), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    _taskSearch->setAccessibleName(QStringLiteral("Search tasks"));
    _taskSearch->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 16px; "
                                              "padding: 6px 12px; }")
                                   .arg(QColor::fromRgba(Canvas::line).name()));
    Canvas::sansFont({.fontSize = 13}).applyTo(*_taskSearch);
    connect(_taskSearch, &QLineEdit::textChanged, _state, &HomeState::setTaskSearchText);
    column->addWidget(_taskSearch);
    auto* taskList = new QWidget;
    taskList->setObjectName(QStringLiteral("homeTasksList"));
    _tasksFocus = new RovingFocus(taskList);
    _tasksBody = new QVBoxLayout(taskList);
    _tasksBody->setContentsMargins(0, 0, 0, 0);
    _tasksBody->setSpacing(8);
    column->addWidget(taskList);
    // Beside the two stacked panels the card is taller than its rows: the room goes below them,
    // not above the heading.
    column->addStretch(1);
    auto* panel =
        new AppPanel(panelTitle(QStringLiteral("Tasks"), QStringLiteral("homeTasksPanelTitle")), viewAll, body);
    panel->setObjectName(QStringLiteral("homeTasksPanel"));
    return panel;
}

// Navigation replaces this page, so it runs after the click that asked for it has been handled:
// a control is never deleted inside its own mouse event.
void HomeScreen::goLater(const QString& key) {
    QMetaObject::invokeMethod(this, [go = _go, key] { go(key); }, Qt::QueuedConnection);
}

void HomeScreen::openNoteLater(const QString& id) {
    QMetaObject::invokeMethod(this, [open = _openNote, id] { open(id); }, Qt::QueuedConnection);
}

void HomeScreen::capture() {
    if (!_state->canCapture()) return;
    _state->handleQuickCapture();
}

void HomeScreen::placePanels() {
    const bool side = HomeState::panelsSideBySide(width());
    if (_panelsPlaced && side == _sideBySide) return;
    _panelsPlaced = true;
    _sideBySide = side;
    for (QWidget* p : {static_cast<QWidget*>(_comingPanel), static_cast<QWidget*>(_notesPanel),
                       static_cast<QWidget*>(_tasksPanel)}) {
        _panels->removeWidget(p);
    }
    if (side) {
        _comingPanel->setFixedWidth(kSideColumnWidth);
        _notesPanel->setFixedWidth(kSideColumnWidth);
        _panels->addWidget(_comingPanel, 0, 0);
        _panels->addWidget(_notesPanel, 1, 0);
        _panels->addWidget(_tasksPanel, 0, 1, 2, 1);
        _panels->setColumnStretch(1, 1);
        _panels->setRowStretch(1, 1);
    } else {
        for (QWidget* p : {static_cast<QWidget*>(_comingPanel), static_cast<QWidget*>(_notesPanel)}) {
            p->setMinimumWidth(0);
            p->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        _panels->addWidget(_comingPanel, 0, 0);
        _panels->addWidget(_notesPanel, 1, 0);
        _panels->addWidget(_tasksPanel, 2, 0);
        _panels->setColumnStretch(1, 0);
        _panels->setRowStretch(1, 0);
    }
}

void HomeScreen::refresh() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    _page->setVisible(!loading);

    _greeting->setText(_state->headline());
    _openTasksBadge->setValue(QString::number(_state->openTasks().size()));
    _notesBadge->setValue(QString::number(_state->notePages().size()));
    // A failed load says so where the lists would be: no counters or empty panels that pass for
    // real data.
    const std::optional<QString>& error = _state->loadError();
    _loadError->setVisible(error.has_value());
    _loadErrorText->setText(error.value_or(QString()));
    for (QWidget* w : {static_cast<QWidget*>(_openTasksBadge), static_cast<QWidget*>(_notesBadge),
                       static_cast<QWidget*>(_comingPanel), static_cast<QWidget*>(_notesPanel),
                       static_cast<QWidget*>(_tasksPanel)}) {
        w->setVisible(!error);
    }

    const bool capturing = _state->capturing();
    if (_captureField->text() != _state->captureText()) _captureField->setText(_state->captureText());
    _captureField->setEnabled(!capturing);
    _captureButton->setLabel(capturing ? QStringLiteral("Creating...") : QStringLiteral("Capture"));
    const bool active = _state->canCapture();
    _captureButton->setEnabled(active);
    setInert(_captureButton, !active);
    const std::optional<QString>& captureError = _state->captureError();
    _captureError->setText(captureError.value_or(QString()));
    _captureError->setVisible(captureError.has_value());

    const TodayParts today = _state->today();
    _dateBadge->setTexts(today.day, today.month, today.weekday);

    fillComing();
    fillNotes();
    fillTasks();
}

void HomeScreen::fillComing() {
    clear(_comingBody);
    _comingFocus->setItems({});
    QList<QWidget*> rows;
    const std::vector<ComingItem>& coming = _state->coming();
    if (coming.empty()) {
        _comingBody->addWidget(hint(QStringLiteral("Nothing on the calendar yet. Speak a reminder or an event into "
                                                   "Tamvo and it will land here."),
                                    QStringLiteral("homeComingEmpty")));
        return;
    }
    for (const ComingItem& item : coming) {
        const bool reminder = item.kind == QLatin1String("reminder");
        auto* inner = new QWidget;
        auto* line = new QHBoxLayout(inner);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(reminder ? glyph("alarm-symbolic", QStringLiteral("🔔"), QStringLiteral("homeComingIcon"))
                                 : glyph("x-office-calendar-symbolic", QStringLiteral("📅"), QStringLiteral("homeComingIcon")));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(item.title, QStringLiteral("homeComingTitle"),
                               Canvas::sansFont({.fontSize = 14, .fontWeight = 600})));
        texts->addWidget(label(formatWhen(item.time, _state->zone()), QStringLiteral("homeComingWhen"), muted(12)));
        line->addLayout(texts, 1);
        std::function<void()> onTap;
        if (reminder) onTap = [this] { goLater(QStringLiteral("reminders")); };
        AppRow* comingRow = row(inner, QStringLiteral("homeComingRow"), std::move(onTap));
        comingRow->setProperty("rovingKey", item.kind + u':' + item.title + u':' + item.time);
        _comingBody->addWidget(comingRow);
        rows.append(comingRow);
    }
    _comingFocus->setItems(rows);
}

void HomeScreen::fillNotes() {
    clear(_notesBody);
    _notesFocus->setItems({});
    QList<QWidget*> rows;
    const std::vector<WorkspaceNote> pages = _state->notePages();
    if (pages.empty()) {
        _notesBody->addWidget(
            hint(QStringLiteral("Notes you file appear here."), QStringLiteral("homeNotesEmpty")));
        return;
    }
    const std::size_t count = std::min(pages.size(), HomeState::kNoteRows);
    for (std::size_t i = 0; i < count; ++i) {
        const WorkspaceNote& note = pages[i];
        auto* inner = new QWidget;
        auto* line = new QHBoxLayout(inner);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(glyph("text-x-generic-symbolic", QStringLiteral("📄"), QStringLiteral("homeNoteIcon")));
        auto* title = new ElidedLabel(HomeState::noteRowTitle(note));
        title->setObjectName(QStringLiteral("homeNoteTitle"));
        Canvas::sansFont({.fontSize = 14, .fontWeight = 500}).applyTo(*title);
        line->addWidget(title, 1);
        line->addWidget(label(HomeState::noteRowTime(note, _state->zone()), QStringLiteral("homeNoteWhen"), muted(12)));
        AppRow* noteRow = row(inner, QStringLiteral("homeNoteRow"), [this, id = note.id] { openNoteLater(id); });
        noteRow->setProperty("rovingKey", note.id);
        _notesBody->addWidget(noteRow);
        rows.append(noteRow);
    }
    _notesFocus->setItems(rows);
}

void HomeScreen::fillTasks() {
    clear(_tasksBody);
    _tasksFocus->setItems({});
    QList<QWidget*> rows;
    const std::vector<TaskGroup> groups = _state->taskGroups();
    if (groups.empty()) {
        _tasksBody->addWidget(hint(QStringLiteral("No tasks yet. Add one above, or speak it into Tamvo."),
                                   QStringLiteral("homeTasksEmpty")));
        return;
    }
    for (const TaskGroup& group : groups) {
        _tasksBody->addWidget(label(group.label, QStringLiteral("homeTaskGroup"), muted(12)));
        for (const WorkspaceTask& task : group.tasks) {
            auto* inner = new QWidget;
            auto* line = new QHBoxLayout(inner);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(label(oneLineDisplay(task.title), QStringLiteral("homeTaskTitle"),
                                  Canvas::sansFont({.fontSize = 14, .fontWeight = 500})),
                            1);
            auto* pill = new StatusPill(labelStatus(task.status));
            pill->setObjectName(QStringLiteral("homeTaskStatus"));
            line->addWidget(pill);
            AppRow* taskRow = row(inner, QStringLiteral("homeTaskRow"), [this] { goLater(QStringLiteral("tasks")); });
            taskRow->setProperty("rovingKey", task.id);
            _tasksBody->addWidget(taskRow);
            rows.append(taskRow);
            const QString body = task.body.trimmed();
            if (!body.isEmpty()) {
                auto* preview = new LineClampLabel(body, kTaskBodyLines);
                preview->setObjectName(QStringLiteral("homeTaskBody"));
                muted(12.5).applyTo(*preview);
                _tasksBody->addWidget(preview);
            }
        }
    }
    _tasksFocus->setItems(rows);
}

}  // namespace tamvo
