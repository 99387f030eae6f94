#include "screens/boards/command_palette.h"

#include "screens/boards/board_kit.h"
#include "widgets/desk/loading_block.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tamvo {

namespace {

constexpr int kPanelWidth = 580;
constexpr int kPanelTop = 80;
constexpr int kRowHeight = 44;
constexpr int kTile = 24;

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

}  // namespace

// One entry's row: it selects itself under the pointer and runs its entry when tapped.
class PaletteRow : public QWidget {
public:
    PaletteRow(const PaletteItem& item, int index, CommandPaletteState* state) : _index(index), _state(state), _action(item.action) {
        setObjectName(QStringLiteral("paletteRow"));
        setFixedHeight(kRowHeight);
        setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(14 * item.depth + 8, 4, 12, 4);
        line->setSpacing(8);
        auto* arrow = new QLabel(item.hasChildren ? (item.expanded ? QStringLiteral("▾") : QStringLiteral("▸")) : QString());
        arrow->setFixedWidth(14);
        line->addWidget(arrow);
        // The entry's icon in its tile, drawn by the row (accent with a light glyph when selected).
        _icon = item.icon;
        line->addSpacing(kTile + 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        _title = boardkit::label(item.title, QStringLiteral("paletteRowTitle"), Canvas::sansFont({.fontSize = 14}));
        texts->addWidget(_title);
        if (item.category == PaletteCategory::notes && item.depth > 0 && item.path) {
            QLabel* path = boardkit::label(*item.path, QStringLiteral("paletteRowPath"), boardkit::muted(10));
            QFont mono = path->font();
            mono.setStyleHint(QFont::Monospace);
            mono.setFamily(QStringLiteral("monospace"));
            path->setFont(mono);
            texts->addWidget(path);
        }
        line->addLayout(texts, 1);
        if (item.subtitle)
            line->addWidget(boardkit::tag(item.subtitle->toUpper(), boardkit::colour(Canvas::muted), QStringLiteral("paletteRowBadge")));
        if (item.noteId && item.hasChildren) {
            const QString id = *item.noteId;
            _toggle = [state, id] { state->toggleExpand(id); };
            arrow->installEventFilter(this);
            _arrow = arrow;
        }
    }
    void setSelected(bool selected) {
        if (_selected == selected) return;
        _selected = selected;
        QFont f = _title->font();
        f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        _title->setFont(f);
        update();
    }
    bool selected() const { return _selected; }
    int index() const { return _index; }
    // The same entry at another place of a new list.
    void reuse(int index, std::function<void()> action) {
        _index = index;
        _action = std::move(action);
    }
    const QString& icon() const { return _icon; }
    // Where the icon tile sits in the row.
    QRectF tileRect() const {
        const int left = contentsMargins().left() + (layout() ? layout()->contentsMargins().left() : 0) + 14 + 8;
        return QRectF(left, (height() - kTile) / 2.0, kTile, kTile);
    }

protected:
    void enterEvent(QEnterEvent*) override { _state->setSelectedIndex(_index); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        // The entry closes the palette, which removes this row: after the click returns.
        QTimer::singleShot(0, _state, [action = _action] {
            if (action) action();
        });
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _arrow && event->type() == QEvent::MouseButtonRelease && _toggle) {
            QTimer::singleShot(0, _state, _toggle);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (_selected) {
            p.setBrush(boardkit::colour(Canvas::accent, 0.14));
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 10, 10);
        }
        const QRectF tile = tileRect();
        p.setBrush(_selected ? boardkit::colour(Canvas::accent) : boardkit::colour(Canvas::line));
        p.drawRoundedRect(tile, 6, 6);
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(_selected ? boardkit::colour(Canvas::card) : boardkit::colour(Canvas::muted));
        p.drawText(tile, Qt::AlignCenter, _icon);
    }

private:
    int _index;
    CommandPaletteState* _state;
    std::function<void()> _action;
    std::function<void()> _toggle;
    QLabel* _title;
    QObject* _arrow = nullptr;
    QString _icon;
    bool _selected = false;
};

namespace {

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
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("paletteResults"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setMaximumHeight(340);
    _scroll->setMinimumHeight(200);
    column->addWidget(_scroll);
    _scroll->viewport()->installEventFilter(this);
    auto* footer = new QHBoxLayout;
    footer->addWidget(keyChip(QStringLiteral("↑↓"), QStringLiteral("navigate")));
    footer->addWidget(keyChip(QStringLiteral("←→"), QStringLiteral("expand")));
    footer->addWidget(keyChip(QStringLiteral("↵"), QStringLiteral("select")));
    footer->addStretch(1);
    footer->addWidget(boardkit::label(QStringLiteral("Tamvo Command Palette"), QStringLiteral("paletteFooter"), boardkit::muted(10.5)));
    column->addLayout(footer);

    connect(_state, &CommandPaletteState::changed, this, &CommandPalette::refresh);
    // An arrow key or the pointer moves the selection: only the two rows concerned are drawn anew.
    connect(_state, &CommandPaletteState::selectionChanged, this, [this](int from, int to) {
        if (PaletteRow* row = rowAt(from)) row->setSelected(false);
        if (PaletteRow* row = rowAt(to)) row->setSelected(true);
    });
    connect(_state, &CommandPaletteState::scrollTo, this, [this](int index) {
        QScrollBar* bar = _scroll->verticalScrollBar();
        bar->setValue(std::clamp(index * kRowHeight, 0, bar->maximum()));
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
    if (!_list) return out;
    for (const QLabel* l : _list->findChildren<QLabel*>(QStringLiteral("paletteRowTitle"))) out << l->text();
    return out;
}

int CommandPalette::selectedRow() const {
    return _state->shownSelection(_state->items().size());
}

PaletteRow* CommandPalette::rowAt(int index) const {
    if (index < 0 || std::size_t(index) >= _rows.size()) return nullptr;
    return _rows[std::size_t(index)];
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
    if (_scroll && watched == _scroll->viewport() && event->type() == QEvent::Resize) {
        const int width = std::max(1, _scroll->viewport()->width());
        for (PaletteRow* row : _rows) row->setFixedWidth(width);
    }
    if (watched == _search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat()) return QWidget::eventFilter(watched, event);
        const CommandPaletteState::Key k = paletteKey(key->key());
        if (k != CommandPaletteState::Key::other && _state->handleKey(k)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPalette::refresh() {
    const std::vector<PaletteItem>& items = _state->items();
    const int selected = _state->shownSelection(items.size());
    _spinner->setVisible(_state->loading());
    _noResults->setVisible(!_state->loading() && items.empty());
    _noResults->setText(_state->noResultsText());
    _scroll->setVisible(!_state->loading() && !items.empty());

    QStringList signature;
    for (const PaletteItem& item : items)
        signature << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                         .arg(int(item.category))
                         .arg(item.depth)
                         .arg(item.expanded)
                         .arg(item.hasChildren)
                         .arg(item.noteId.value_or(QString()), item.subtitle.value_or(QString()), item.path.value_or(QString()),
                              item.icon, item.title);
    if (signature != _shownSignature || !_list) {
        // Entries still listed keep their rows, which move into the new list: typing another
        // letter makes rows only for entries that were not shown before.
        QHash<QString, QList<PaletteRow*>> spare;
        for (std::size_t i = 0; i < _rows.size() && i < std::size_t(_shownSignature.size()); ++i)
            spare[_shownSignature[qsizetype(i)]].append(_rows[i]);
        _shownSignature = signature;
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("paletteList"));
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        std::optional<PaletteCategory> section;
        _rows.clear();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (section != items[i].category) {
                section = items[i].category;
                rows->addWidget(boardkit::label(CommandPaletteState::sectionHeader(*section), QStringLiteral("paletteSection"),
                                                Canvas::sansFont({.color = boardkit::colour(Canvas::muted), .fontSize = 10,
                                                                  .fontWeight = 700, .letterSpacing = 0.6})));
            }
            PaletteRow* row = nullptr;
            if (auto kept = spare.find(signature[qsizetype(i)]); kept != spare.end() && !kept->isEmpty()) {
                row = kept->takeFirst();
                row->reuse(int(i), items[i].action);
            } else {
                row = new PaletteRow(items[i], int(i), _state);
                // A row of fixed size keeps a change inside it (the selected title's weight) from
                // laying out the whole list again.
                row->setFixedWidth(std::max(1, _scroll->viewport()->width()));
            }
            _rows.push_back(row);
            rows->addWidget(row);
        }
        rows->addStretch(1);
        // The old list may hold the row under the pointer that asked for this: it goes later.
        if (QWidget* old = _scroll->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        _scroll->setWidget(list);
        _list = list;
        // A row that moved lost its visibility with its old parent.
        for (PaletteRow* row : _rows) row->show();
    }
    for (std::size_t i = 0; i < _rows.size(); ++i) _rows[i]->setSelected(int(i) == selected);
    update();
}

}  // namespace tamvo
