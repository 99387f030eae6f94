#include "screens/home/home_screen.h"

#include "api/tamvo_client.h"
#include "screens/home/app_row.h"
#include "screens/home/elided_label.h"
#include "screens/home/home_state.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace tamvo {

namespace {

constexpr int kMaxContentWidth = 1024;
constexpr int kSideColumnWidth = 352;
constexpr qreal kInertOpacity = 0.4;
constexpr int kTaskBodyLines = 2;

QLabel* label(const QString& text, const QString& name, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // Titles and messages come from the backend: never read them as markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* hint(const QString& text, const QString& name) {
    QLabel* l = label(text, name);
    l->setWordWrap(true);
    return l;
}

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

QPushButton* metricBadge(const QString& name, const QString& caption, std::function<void()> onTap) {
    auto* badge = new QPushButton;
    badge->setObjectName(name);
    badge->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(10, 6, 10, 6);
    row->addWidget(label(QString(), name + QStringLiteral("Value")));
    row->addWidget(label(caption, name + QStringLiteral("Caption")));
    badge->setMinimumHeight(32);
    QObject::connect(badge, &QPushButton::clicked, badge, std::move(onTap));
    return badge;
}

// A titled panel: the title, an optional trailing element on the same row, then the body.
QWidget* panel(const QString& name, const QString& title, QWidget* trailing, QWidget* above, QVBoxLayout*& body) {
    auto* card = new QWidget;
    card->setObjectName(name);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    auto* head = new QHBoxLayout;
    head->addWidget(label(title, name + QStringLiteral("Title")));
    head->addStretch(1);
    if (trailing) head->addWidget(trailing);
    column->addLayout(head);
    if (above) column->addWidget(above);
    body = new QVBoxLayout;
    body->setSpacing(8);
    column->addLayout(body);
    column->addStretch(1);
    return card;
}

QPushButton* link(const QString& text, const QString& name, std::function<void()> onTap) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, std::move(onTap));
    return button;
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
    refresh();
}

HomeScreen::~HomeScreen() { _state->dispose(); }

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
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
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    _spinner = new QWidget;
    _spinner->setObjectName(QStringLiteral("homeLoading"));
    auto* spinnerLayout = new QVBoxLayout(_spinner);
    auto* ring = new QProgressBar;
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(22, 22);
    spinnerLayout->addWidget(ring, 0, Qt::AlignCenter);
    outer->addWidget(_spinner);

    _page = new QScrollArea;
    _page->setObjectName(QStringLiteral("homePage"));
    _page->setWidgetResizable(true);
    _page->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setMaximumWidth(kMaxContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 16, 24);
    column->setSpacing(20);
    column->addWidget(buildHeader());
    column->addWidget(buildCapture());
    _comingPanel = buildComingPanel();
    _notesPanel = buildNotesPanel();
    _tasksPanel = buildTasksPanel();
    _panels = new QGridLayout;
    _panels->setSpacing(16);
    column->addLayout(_panels);
    column->addStretch(1);
    _page->setWidget(content);
    outer->addWidget(_page);
    placePanels();
}

QWidget* HomeScreen::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    _greeting = label(QString(), QStringLiteral("homeGreeting"));
    QFont display = _greeting->font();
    display.setPointSizeF(28);
    display.setBold(true);
    _greeting->setFont(display);
    titles->addWidget(_greeting);
    titles->addWidget(label(QStringLiteral("Here is your daily stationery overview across notes, tasks, and agenda."),
                            QStringLiteral("homeSubtitle")));
    row->addLayout(titles, 1);
    _openTasksBadge = metricBadge(QStringLiteral("homeOpenTasks"), QStringLiteral("open tasks"),
                                  [this] { _go(QStringLiteral("tasks")); });
    _notesBadge = metricBadge(QStringLiteral("homeNotesCount"), QStringLiteral("notes"),
                              [this] { _go(QStringLiteral("graph")); });
    row->addWidget(_openTasksBadge, 0, Qt::AlignTop);
    row->addWidget(_notesBadge, 0, Qt::AlignTop);
    return header;
}

QWidget* HomeScreen::buildCapture() {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("homeCaptureCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    QLabel* plus = label(QStringLiteral("+"), QStringLiteral("homeCapturePlus"));
    plus->setFixedSize(28, 28);
    plus->setAlignment(Qt::AlignCenter);
    row->addWidget(plus);
    _captureField = new QLineEdit;
    _captureField->setObjectName(QStringLiteral("homeCaptureField"));
    _captureField->setPlaceholderText(
        QStringLiteral("Type a new note title (or 'task: buy milk') and press Enter..."));
    connect(_captureField, &QLineEdit::textChanged, _state, &HomeState::setCaptureText);
    connect(_captureField, &QLineEdit::returnPressed, this, &HomeScreen::capture);
    row->addWidget(_captureField, 1);
    _captureButton = new QPushButton(QStringLiteral("Capture"));
    _captureButton->setObjectName(QStringLiteral("homeCaptureButton"));
    connect(_captureButton, &QPushButton::clicked, this, &HomeScreen::capture);
    row->addWidget(_captureButton);
    return card;
}

QWidget* HomeScreen::buildComingPanel() {
    _dateBadge = label(QString(), QStringLiteral("homeDateBadge"));
    _dateBadge->setFixedSize(56, 56);
    _dateBadge->setAlignment(Qt::AlignCenter);
    return panel(QStringLiteral("homeComingPanel"), QStringLiteral("Coming up"), _dateBadge, nullptr, _comingBody);
}

QWidget* HomeScreen::buildNotesPanel() {
    QPushButton* viewAll =
        link(QStringLiteral("View all"), QStringLiteral("homeNotesViewAll"), [this] { _go(QStringLiteral("notes")); });
    return panel(QStringLiteral("homeNotesPanel"), QStringLiteral("Notes"), viewAll, nullptr, _notesBody);
}

QWidget* HomeScreen::buildTasksPanel() {
    QPushButton* viewAll = link(QStringLiteral("View all →"), QStringLiteral("homeTasksViewAll"),
                                [this] { _go(QStringLiteral("tasks")); });
    _taskSearch = new QLineEdit;
    _taskSearch->setObjectName(QStringLiteral("homeTaskSearch"));
    _taskSearch->setPlaceholderText(QStringLiteral("Search"));
    _taskSearch->addAction(QIcon::fromTheme(QStringLiteral("system-search")), QLineEdit::LeadingPosition);
    connect(_taskSearch, &QLineEdit::textChanged, _state, &HomeState::setTaskSearchText);
    return panel(QStringLiteral("homeTasksPanel"), QStringLiteral("Tasks"), viewAll, _taskSearch, _tasksBody);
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
    for (QWidget* p : {_comingPanel, _notesPanel, _tasksPanel}) _panels->removeWidget(p);
    if (side) {
        _comingPanel->setFixedWidth(kSideColumnWidth);
        _notesPanel->setFixedWidth(kSideColumnWidth);
        _panels->addWidget(_comingPanel, 0, 0);
        _panels->addWidget(_notesPanel, 1, 0);
        _panels->addWidget(_tasksPanel, 0, 1, 2, 1);
        _panels->setColumnStretch(1, 1);
    } else {
        for (QWidget* p : {_comingPanel, _notesPanel}) {
            p->setMinimumWidth(0);
            p->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        _panels->addWidget(_comingPanel, 0, 0);
        _panels->addWidget(_notesPanel, 1, 0);
        _panels->addWidget(_tasksPanel, 2, 0);
        _panels->setColumnStretch(1, 0);
    }
}

void HomeScreen::refresh() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    _page->setVisible(!loading);

    _greeting->setText(_state->headline());
    findChild<QLabel*>(QStringLiteral("homeOpenTasksValue"))->setText(QString::number(_state->openTasks().size()));
    findChild<QLabel*>(QStringLiteral("homeNotesCountValue"))->setText(QString::number(_state->notePages().size()));

    const bool capturing = _state->capturing();
    if (_captureField->text() != _state->captureText()) _captureField->setText(_state->captureText());
    _captureField->setEnabled(!capturing);
    _captureButton->setText(capturing ? QStringLiteral("Creating...") : QStringLiteral("Capture"));
    const bool active = _state->canCapture();
    _captureButton->setEnabled(active);
    setInert(_captureButton, !active);

    const TodayParts today = _state->today();
    _dateBadge->setText(today.day + QLatin1Char('\n') + today.month + QLatin1Char('\n') + today.weekday);

    fillComing();
    fillNotes();
    fillTasks();
}

void HomeScreen::fillComing() {
    clear(_comingBody);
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
        auto* row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label(reminder ? QStringLiteral("🔔") : QStringLiteral("📅"), QStringLiteral("homeComingIcon")));
        auto* texts = new QVBoxLayout;
        texts->addWidget(label(item.title, QStringLiteral("homeComingTitle")));
        texts->addWidget(label(formatWhen(item.time, _state->zone()), QStringLiteral("homeComingWhen")));
        row->addLayout(texts, 1);
        std::function<void()> onTap;
        if (reminder) onTap = [go = _go] { go(QStringLiteral("reminders")); };
        auto* appRow = new AppRow(inner, std::move(onTap), QMargins(12, 10, 12, 10));
        appRow->setObjectName(QStringLiteral("homeComingRow"));
        _comingBody->addWidget(appRow);
    }
}

void HomeScreen::fillNotes() {
    clear(_notesBody);
    const std::vector<WorkspaceNote> pages = _state->notePages();
    if (pages.empty()) {
        _notesBody->addWidget(
            hint(QStringLiteral("Notes you file from the Mac app appear here."), QStringLiteral("homeNotesEmpty")));
        return;
    }
    const std::size_t count = std::min(pages.size(), HomeState::kNoteRows);
    for (std::size_t i = 0; i < count; ++i) {
        const WorkspaceNote& note = pages[i];
        auto* inner = new QWidget;
        auto* row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label(QStringLiteral("📄"), QStringLiteral("homeNoteIcon")));
        auto* title = new ElidedLabel(HomeState::noteRowTitle(note), 1);
        title->setObjectName(QStringLiteral("homeNoteTitle"));
        row->addWidget(title, 1);
        row->addWidget(label(HomeState::noteRowTime(note, _state->zone()), QStringLiteral("homeNoteWhen")));
        auto* appRow = new AppRow(inner, [open = _openNote, id = note.id] { open(id); }, QMargins(12, 10, 12, 10));
        appRow->setObjectName(QStringLiteral("homeNoteRow"));
        _notesBody->addWidget(appRow);
    }
}

void HomeScreen::fillTasks() {
    clear(_tasksBody);
    const std::vector<TaskGroup> groups = _state->taskGroups();
    if (groups.empty()) {
        _tasksBody->addWidget(hint(QStringLiteral("No tasks yet. Add one above, or speak it into Tamvo."),
                                   QStringLiteral("homeTasksEmpty")));
        return;
    }
    for (const TaskGroup& group : groups) {
        _tasksBody->addWidget(label(group.label, QStringLiteral("homeTaskGroup")));
        for (const WorkspaceTask& task : group.tasks) {
            auto* inner = new QWidget;
            auto* row = new QHBoxLayout(inner);
            row->setContentsMargins(0, 0, 0, 0);
            QLabel* title = label(task.title, QStringLiteral("homeTaskTitle"));
            row->addWidget(title, 1);
            row->addWidget(label(labelStatus(task.status), QStringLiteral("homeTaskStatus")));
            auto* appRow = new AppRow(inner, [go = _go] { go(QStringLiteral("tasks")); }, QMargins(12, 10, 12, 10));
            appRow->setObjectName(QStringLiteral("homeTaskRow"));
            _tasksBody->addWidget(appRow);
            const QString body = task.body.trimmed();
            if (!body.isEmpty()) {
                auto* bodyLabel = new ElidedLabel(body, kTaskBodyLines);
                bodyLabel->setObjectName(QStringLiteral("homeTaskBody"));
                _tasksBody->addWidget(bodyLabel);
            }
        }
    }
}

}  // namespace tamvo
