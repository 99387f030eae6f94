#include "screens/boards/command_palette.h"

#include "screens/boards/board_kit.h"
#include "screens/boards/palette_rows.h"
#include "widgets/desk/loading_block.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tamvo {

namespace {

constexpr int kPanelWidth = 580;
constexpr int kPanelTop = 80;

CommandPaletteState::Key paletteKey(int key) {
    switch (key) {
    case Qt::Key_Down: return CommandPaletteState::Key::down;
    case Qt::Key_Up: return CommandPaletteState::Key::up;
    case Qt::Key_Return:
    case Qt::Key_Enter: return CommandPaletteState::Key::enter;
    case Qt::Key_Escape: return CommandPaletteState::Key::escape;
    case Qt::Key_Right: return CommandPaletteState::Key::right;
    case Qt::Key_Left: return CommandPaletteState::Key::left;
    default: return CommandPaletteState::Key::other;
    }
}

QWidget* keyChip(const QString& keys, const QString& what) {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(boardkit::tag(keys, boardkit::colour(Canvas::muted), QStringLiteral("paletteKeyChip")));
    if (!what.isEmpty()) line->addWidget(boardkit::label(what, QStringLiteral("paletteKeyText"), boardkit::muted(11)));
    return box;
}

}  // namespace

CommandPalette::CommandPalette(std::shared_ptr<const TamvoClient> client, PaletteActions actions, QWidget* parent)
    : QWidget(parent), _state(new CommandPaletteState(std::move(client), actions, this)), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("commandPalette"));
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent) setGeometry(parent->rect());

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("commandPalettePanel"));
    _panel->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(boardkit::label(QStringLiteral("🔍"), QStringLiteral("paletteSearchIcon"), boardkit::muted(14)));
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("paletteSearch"));
    _search->setFrame(false);
    _search->setPlaceholderText(QStringLiteral("Search notes, tasks, actions, or type a command…"));
    _search->setAccessibleName(QStringLiteral("Search the command palette"));
    Canvas::sansFont({.fontSize = 14}).applyTo(*_search);
    _search->installEventFilter(this);
    connect(_search, &QLineEdit::textChanged, _state, &CommandPaletteState::setQuery);
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(keyChip(QStringLiteral("ESC"), QString()));
    column->addLayout(searchRow);
    _spinner = new LoadingBlock;
    column->addWidget(_spinner, 0, Qt::AlignCenter);
    _noResults = boardkit::label(QString(), QStringLiteral("paletteNoResults"), boardkit::muted(13));
    _noResults->setAlignment(Qt::AlignCenter);
    column->addWidget(_noResults);
    _model = new PaletteListModel(this);
    _view = new QListView;
    _view->setObjectName(QStringLiteral("paletteResults"));
    _view->setAccessibleName(QStringLiteral("Command palette results"));
    _view->setModel(_model);
    _view->setItemDelegate(new PaletteRowDelegate(_view));
    _view->setFrameShape(QFrame::NoFrame);
    // The search field keeps the keyboard; the list follows the palette's selection.
    _view->setFocusPolicy(Qt::NoFocus);
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setAutoScroll(false);
    _view->setMouseTracking(true);
    _view->viewport()->setCursor(Qt::PointingHandCursor);
    _view->setUniformItemSizes(false);
    // An opaque card behind the rows: redrawing a row does not redraw the panel and scrim under it.
    QPalette card = _view->palette();
    card.setColor(QPalette::Base, boardkit::colour(Canvas::card));
    _view->setPalette(card);
    _view->viewport()->setAutoFillBackground(true);
    column->addWidget(_view);
    _view->viewport()->installEventFilter(this);
    // The pointer entering a row selects it.
    connect(_view, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        if (const PaletteRow* row = _model->row(index.row()); row && row->entry >= 0) _state->setSelectedIndex(row->entry);
    });
    auto* footer = new QHBoxLayout;
    footer->addWidget(keyChip(QStringLiteral("↑↓"), QStringLiteral("navigate")));
    footer->addWidget(keyChip(QStringLiteral("←→"), QStringLiteral("expand")));
    footer->addWidget(keyChip(QStringLiteral("↵"), QStringLiteral("select")));
    footer->addStretch(1);
    footer->addWidget(boardkit::label(QStringLiteral("Tamvo Command Palette"), QStringLiteral("paletteFooter"), boardkit::muted(10.5)));
    column->addLayout(footer);

    connect(_state, &CommandPaletteState::changed, this, &CommandPalette::refresh);
    // An arrow key or the pointer moves the selection: only the two rows concerned are drawn anew.
    connect(_state, &CommandPaletteState::selectionChanged, this, [this](int, int to) { showSelection(to); });
    connect(_state, &CommandPaletteState::scrollTo, this, [this](int index) {
        // Entries only, not section headers, count towards the offset.
        QScrollBar* bar = _view->verticalScrollBar();
        bar->setValue(std::clamp(index * PaletteRowDelegate::kRowHeight, 0, bar->maximum()));
    });
    refresh();
    _state->loadData();
    // The search field takes the keys once the overlay is on screen.
    QTimer::singleShot(0, _search, [search = QPointer<QLineEdit>(_search)] {
        if (search) search->setFocus();
    });
}

CommandPalette::~CommandPalette() {
    _state->dispose();
}

QStringList CommandPalette::rowTitles() const {
    QStringList out;
    for (int i = 0; i < _model->rowCount(); ++i) out << _model->row(i)->title;
    return out;
}

QStringList CommandPalette::sectionTitles() const {
    QStringList out;
    for (int i = 0; i < _model->rowCount(); ++i)
        if (const PaletteRow* row = _model->row(i); !row->header.isEmpty()) out << row->header;
    return out;
}

int CommandPalette::selectedRow() const {
    return _state->shownSelection(_state->items().size());
}

void CommandPalette::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), boardkit::colour(Canvas::ink, 0.35));
    const int width = std::min(kPanelWidth, this->width() - 32);
    _panel->setGeometry((this->width() - width) / 2, kPanelTop, width, _panel->sizeHint().height());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(boardkit::colour(Canvas::hairline), 1));
    p.setBrush(boardkit::colour(Canvas::card));
    p.drawRoundedRect(QRectF(_panel->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

void CommandPalette::mousePressEvent(QMouseEvent* event) {
    // A tap on the scrim closes; taps on the panel stay there.
    if (!_panel->geometry().contains(event->position().toPoint()) && _actions.close) {
        QTimer::singleShot(0, _state, _actions.close);
    }
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    if (_view && watched == _view->viewport()) {
        // The list's own pointer handling would select and take the keyboard: the palette's
        // selection and actions answer instead.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            _pressedRow = mouse->button() == Qt::LeftButton ? _view->indexAt(mouse->position().toPoint()).row() : -1;
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) release(mouse->position().toPoint());
            _pressedRow = -1;
            return true;
        }
        default: break;
        }
    }
    if (watched == _search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat()) return QWidget::eventFilter(watched, event);
        const CommandPaletteState::Key k = paletteKey(key->key());
        if (k != CommandPaletteState::Key::other && _state->handleKey(k)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPalette::release(const QPoint& at) {
    const QModelIndex index = _view->indexAt(at);
    const PaletteRow* row = _model->row(index.row());
    if (!row || row->entry < 0 || index.row() != _pressedRow) return;
    // The section's header above a first row is no part of the entry.
    const QRect entry = PaletteRowDelegate::entryRect(_view->visualRect(index), *row);
    if (!entry.contains(at)) return;
    const std::vector<PaletteItem>& items = _state->items();
    if (std::size_t(row->entry) >= items.size()) return;
    const PaletteItem& item = items[std::size_t(row->entry)];
    // The arrow toggles a note's children; elsewhere the row runs its entry. Both change or close
    // the palette, which rebuilds the list under this click: after it returns.
    if (item.hasChildren && item.noteId && PaletteRowDelegate::arrowRect(entry, item.depth).contains(at)) {
        QTimer::singleShot(0, _state, [state = _state, id = *item.noteId] { state->toggleExpand(id); });
        return;
    }
    QTimer::singleShot(0, _state, [action = item.action] {
        if (action) action();
    });
}

void CommandPalette::showSelection(int entry) {
    const QModelIndex index = _model->indexOfEntry(entry);
    // The list's selection is the palette's: it draws the two rows that changed and tells a screen
    // reader which entry is selected.
    if (index.isValid()) _view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else _view->selectionModel()->clear();
}

void CommandPalette::refresh() {
    const std::vector<PaletteItem>& items = _state->items();
    _spinner->setVisible(_state->loading());
    _noResults->setVisible(!_state->loading() && items.empty());
    _noResults->setText(_state->noResultsText());
    _view->setVisible(!_state->loading() && !items.empty());
    if (_model->setEntries(items)) {
        // As tall as its rows, within the panel's bounds; laid out now so that a key right after
        // scrolls within the new list.
        _view->setFixedHeight(std::clamp(_model->contentHeight(), 200, 340));
        _view->doItemsLayout();
    }
    showSelection(_state->shownSelection(items.size()));
    update();
}

}  // namespace tamvo
