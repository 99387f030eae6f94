#include "screens/desk_shell/shell_view.h"

#include "screens/desk_shell/account_avatar.h"
#include "screens/desk_shell/desk_window.h"
#include "screens/desk_shell/shell_keys.h"
#include "screens/desk_shell/shell_style.h"
#include "screens/desk_shell/tree_item_row.h"
#include "platform/unawaited.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/desktop_title_bar.h"
#include "widgets/desk/disclosure_button.h"
#include "widgets/desk/elided_label.h"
#include "widgets/desk/nav_item.h"
#include "widgets/desk/roving_focus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tamvo {

namespace {

// The sidebar's filter leaves the desk's own chords (Ctrl+K is "delete to the end" in a line
// edit) to the shell's key listener above it.
class FilterField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (isShellChord(event->key(), event->modifiers())) return event->ignore();
        QLineEdit::keyPressEvent(event);
    }
};

// A plain surface with a fill, an optional border and rounded corners.
class ShellSurface : public QWidget {
public:
    ShellSurface(QColor fill, QColor border, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent), _fill(fill), _border(border), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        deskpaint::fillRounded(painter, QRectF(rect()), _radius, _fill, _border.alpha() ? _border : QColor());
    }

private:
    QColor _fill;
    QColor _border;
    qreal _radius;
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), shellstyle::hairline()); }
};

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::ButtonText, color);
    colors.setColor(QPalette::Text, color);
    widget->setPalette(colors);
}

QToolButton* textButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// An icon drawn from a text glyph; the kit tints it.
QIcon glyphIcon(const QString& glyph) { return deskpaint::glyphIcon(glyph, 26); }

// Navigation glyphs by key: plain and selected.
QString navGlyph(const QString& key, bool selected) {
    static const std::map<QString, std::pair<QString, QString>> glyphs{
        {QStringLiteral("home"), {QStringLiteral("⌂"), QStringLiteral("⌂")}},
        {QStringLiteral("tasks"), {QStringLiteral("☐"), QStringLiteral("☑")}},
        {QStringLiteral("automations"), {QStringLiteral("↻"), QStringLiteral("↻")}},
        {QStringLiteral("reminders"), {QStringLiteral("◔"), QStringLiteral("◕")}},
        {QStringLiteral("meetings"), {QStringLiteral("○"), QStringLiteral("●")}},
        {QStringLiteral("assistant-activity"), {QStringLiteral("✧"), QStringLiteral("✦")}},
    };
    const auto it = glyphs.find(key);
    if (it == glyphs.end()) return {};
    return selected ? it->second.second : it->second.first;
}

}  // namespace

ShellView::ShellView(ShellActions actions, QWidget* page, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)), _page(page) {
    setObjectName(QStringLiteral("shellView"));
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, shellstyle::paper());
    setPalette(colors);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildTitleBar());

    auto* body = new QHBoxLayout();
    body->setContentsMargins(12, 8, 12, kBottomMargin);
    body->setSpacing(12);
    body->addWidget(_buildSidebar());
    _body = body;
    if (!_page) _page = new QWidget();
    _page->setParent(this);
    _pageColumn = new QVBoxLayout();
    _pageColumn->setContentsMargins(0, 0, 0, 0);
    _pageColumn->addWidget(_page);
    body->addLayout(_pageColumn, 1);
    column->addLayout(body, 1);

    connect(&_model, &ShellViewModel::changed, this, &ShellView::_refresh);
    _refresh();
}

QWidget* ShellView::_buildTitleBar() {
    _titleBar = new DesktopTitleBar(QString(), this);
    connect(_titleBar, &DesktopTitleBar::homeRequested, this, [this] { _go(QStringLiteral("home")); });
    connect(_titleBar, &DesktopTitleBar::feedbackRequested, this, [this] {
        if (_actions.feedback) _actions.feedback();
    });
    connect(_titleBar, &DesktopTitleBar::dragRequested, this, [this] { runUnawaited(DeskWindow::startDragging(this)); });
    connect(_titleBar, &DesktopTitleBar::zoomRequested, this, [this] { runUnawaited(DeskWindow::toggleZoom(this)); });
    return _titleBar;
}

QWidget* ShellView::_buildSidebar() {
    auto* card = new QWidget();
    card->setObjectName(QStringLiteral("sidebarContent"));
    _treeFocus = new RovingFocus(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    for (const ShellNavItem& item : ShellViewModel::navItems()) {
        auto* nav = new NavItem(glyphIcon(navGlyph(item.key, false)), glyphIcon(navGlyph(item.key, true)), item.label,
                                false, card);
        nav->setObjectName(QStringLiteral("nav:") + item.key);
        const QString key = item.key;
        connect(nav, &NavItem::clicked, this, [this, key] { _go(key); });
        _nav[item.key] = nav;
        column->addWidget(nav);
        column->addSpacing(2);
    }

    column->addSpacing(8);
    column->addWidget(new Divider(card));
    column->addSpacing(10);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    // The header goes to the notes board; it also heads the tree below, which folds away under it
    // (Left and Right, or the arrow beside it).
    _notesHeader = new DisclosureButton(kNotesHeader, card);
    _notesHeader->setObjectName(QStringLiteral("notesHeader"));
    _notesHeader->setAutoRaise(true);
    _notesHeader->setCursor(Qt::PointingHandCursor);
    _notesHeader->setFocusPolicy(Qt::TabFocus);
    QFont headerFont = shellstyle::sans(11, QFont::DemiBold);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    _notesHeader->setFont(headerFont);
    connect(_notesHeader, &QToolButton::clicked, this, [this] { _go(QStringLiteral("notes")); });
    connect(_notesHeader, &DisclosureButton::toggleRequested, this, [this] { _model._toggleNotesFolded(); });
    header->addWidget(_notesHeader);
    // The pointer's way to fold the tree; the keyboard's is the header's own.
    _notesFold = textButton(QStringLiteral("notesFold"), QString(), card);
    _notesFold->setFocusPolicy(Qt::NoFocus);
    _notesFold->setFixedSize(20, 20);
    setTextColor(_notesFold, shellstyle::muted());
    connect(_notesFold, &QToolButton::clicked, this, [this] { _model._toggleNotesFolded(); });
    header->addWidget(_notesFold);
    header->addStretch();
    QToolButton* add = textButton(QStringLiteral("notesAdd"), QStringLiteral("+"), card);
    add->setFixedSize(24, 24);
    add->setToolTip(ShellViewModel::kNewNote);
    add->setAccessibleName(ShellViewModel::kNewNote);
    setTextColor(add, shellstyle::accent());
    connect(add, &QToolButton::clicked, this, [this] { _createNote(std::nullopt); });
    header->addWidget(add);
    column->addLayout(header);
    column->addSpacing(6);

    auto* filterBox = new ShellSurface(shellstyle::faded(shellstyle::line(), 0.7), Qt::transparent, 8, card);
    filterBox->setFixedHeight(32);
    auto* filterRow = new QHBoxLayout(filterBox);
    filterRow->setContentsMargins(8, 0, 8, 0);
    filterRow->setSpacing(6);
    auto* search = new QLabel(QStringLiteral("⌕"), filterBox);
    setTextColor(search, shellstyle::muted());
    filterRow->addWidget(search);
    _filter = new FilterField(filterBox);
    _filter->setObjectName(QStringLiteral("notesFilter"));
    _filter->setPlaceholderText(kFilterHint);
    _filter->setAccessibleName(QStringLiteral("Filter notes"));
    // Said after the name instead of the hint, which repeats it.
    _filter->setAccessibleDescription(QStringLiteral("Shows only the notes whose titles hold these words"));
    _filter->setFrame(false);
    _filter->setFont(shellstyle::sans(12));
    _filter->setAttribute(Qt::WA_MacShowFocusRect, false);
    _filter->setStyleSheet(QStringLiteral("background: transparent;"));
    connect(_filter, &QLineEdit::textChanged, this, [this](const QString& text) { _model.setFilterText(text); });
    filterRow->addWidget(_filter, 1);
    column->addWidget(filterBox);
    column->addSpacing(8);

    _notesSlot = new QVBoxLayout();
    _notesSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_notesSlot, 1);

    QToolButton* newNote = textButton(QStringLiteral("newNoteRow"), QStringLiteral("+  ") + ShellViewModel::kNewNote, card);
    newNote->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    newNote->setFont(shellstyle::sans(12));
    setTextColor(newNote, shellstyle::muted());
    connect(newNote, &QToolButton::clicked, this, [this] { _createNote(std::nullopt); });
    column->addWidget(newNote);
    column->addSpacing(6);
    column->addWidget(_buildAccountCard());
    auto* sidebar = new AppCard(card, QMargins(10, 10, 10, 10), this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    return sidebar;
}

QWidget* ShellView::_buildAccountCard() {
    auto* card = new ShellSurface(shellstyle::faded(shellstyle::line(), 0.7), Qt::transparent, 10);
    card->setObjectName(QStringLiteral("accountCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    _avatar = new AccountAvatar(card);
    row->addWidget(_avatar);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    _accountName = new ElidedLabel(QString(), card);
    _accountName->setObjectName(QStringLiteral("accountName"));
    _accountName->setFont(shellstyle::sans(13, QFont::Medium));
    setTextColor(_accountName, shellstyle::ink());
    texts->addWidget(_accountName);
    _accountEmail = new ElidedLabel(QString(), card);
    _accountEmail->setObjectName(QStringLiteral("accountEmail"));
    _accountEmail->setFont(shellstyle::sans(11));
    setTextColor(_accountEmail, shellstyle::muted());
    texts->addWidget(_accountEmail);
    row->addLayout(texts, 1);

    QToolButton* settings = textButton(QStringLiteral("accountSettings"), QStringLiteral("⚙"), card);
    settings->setToolTip(QStringLiteral("Settings"));
    settings->setAccessibleName(QStringLiteral("Settings"));
    setTextColor(settings, shellstyle::muted());
    connect(settings, &QToolButton::clicked, this, [this] {
        if (_actions.openSettings) runUnawaited(_actions.openSettings());
    });
    row->addWidget(settings);
    return card;
}

void ShellView::setInputs(ShellInputs inputs) { _model.setInputs(std::move(inputs)); }

void ShellView::setPage(QWidget* page) {
    if (page == _page) return;
    QWidget* old = _page;
    _page = page ? page : new QWidget();
    _page->setParent(this);
    if (old) {
        // The layout hands back the old page's item; it is ours to delete.
        delete _pageColumn->replaceWidget(old, _page);
        old->hide();
        old->deleteLater();
    } else {
        _pageColumn->addWidget(_page);
    }
    _page->show();
}

void ShellView::setPageBottomInset(int inset) { _pageColumn->setContentsMargins(0, 0, 0, std::max(0, inset)); }

void ShellView::_go(const QString& key) {
    if (_actions.go) runUnawaited(_actions.go(key));
}

QCoro::Task<void> ShellView::_handleCreateNote(std::optional<QString> parentId) {
    if (!_actions.createPage) co_return;
    co_await _actions.createPage(std::move(parentId));
}

void ShellView::_createNote(std::optional<QString> parentId) { runUnawaited(_handleCreateNote(std::move(parentId))); }

void ShellView::_refresh() {
    _titleBar->setBreadcrumb(_model._routeBreadcrumb());
    for (const auto& [key, nav] : _nav) nav->setActive(_model._navActive(key));
    setTextColor(_notesHeader, _model._navActive(QStringLiteral("notes")) ? shellstyle::ink() : shellstyle::muted());
    const bool folded = _model.notesFolded();
    _notesHeader->setExpanded(!folded);
    _notesFold->setText(folded ? QStringLiteral("▸") : QStringLiteral("▾"));
    _notesFold->setAccessibleName(folded ? QStringLiteral("Show notes") : QStringLiteral("Hide notes"));
    _avatar->setAccount(_model._initial(), _model.inputs().imageUrl);
    _accountName->setFullText(_model._accountName());
    _accountEmail->setFullText(_model.accountEmail());
    _accountEmail->setVisible(!_model.accountEmail().isEmpty());
    const ShellViewModel::NotesArea area = _model.notesArea();
    const auto showsRows = [](ShellViewModel::NotesArea kind) {
        return kind == ShellViewModel::NotesArea::rows || kind == ShellViewModel::NotesArea::rowsWithError;
    };
    const bool sameRows = _drawnTree == _model.treeRevision();
    if (sameRows && area == _drawnArea && _model.inputs().notesError == _drawnError) return;
    const bool rowsStay = sameRows && _drawnArea && showsRows(area) && showsRows(*_drawnArea) && _rowsHost;
    _drawnTree = _model.treeRevision();
    _drawnArea = area;
    _drawnError = _model.inputs().notesError;
    if (rowsStay) {
        _placeRowsError();
        return;
    }
    _refreshNotesArea();
}

void ShellView::_placeRowsError() {
    // Over rows already shown, a failed load's message comes and goes above them; the rows stay.
    if (_rowsError) {
        _rowsError->hide();
        _rowsError->deleteLater();
    }
    _rowsError = nullptr;
    if (_model.notesArea() != ShellViewModel::NotesArea::rowsWithError || !_rowsHost) return;
    auto* list = static_cast<QBoxLayout*>(_rowsHost->layout());
    _rowsError = _notesErrorBox(_rowsHost);
    list->insertWidget(0, _rowsError);
    _rowsError->show();
}

void ShellView::_refreshNotesArea() {
    // Rows may be what the user just clicked: the old area goes once the click is over.
    std::optional<int> scrolled;
    if (_notesArea) {
        auto* oldList = qobject_cast<QScrollArea*>(_notesArea.data());
        if (!oldList) oldList = _notesArea->findChild<QScrollArea*>(QStringLiteral("notesList"));
        if (oldList) scrolled = oldList->verticalScrollBar()->value();
    }
    // The keyboard stays on its row across the rebuild (a note opened or a branch folded from it).
    QString focusedRow;
    if (QWidget* focused = QApplication::focusWidget(); focused && _notesArea && _notesArea->isAncestorOf(focused))
        focusedRow = focused->objectName();
    if (_notesArea) {
        _notesArea->hide();
        _notesSlot->removeWidget(_notesArea);
        _notesArea->deleteLater();
    }
    _treeFocus->setItems({});
    _rowsHost = nullptr;
    _rowsError = nullptr;
    QWidget* sidebar = _notesHeader->parentWidget();
    switch (_model.notesArea()) {
    case ShellViewModel::NotesArea::rows:
    case ShellViewModel::NotesArea::rowsWithError: {
        auto* scroll = new QScrollArea(sidebar);
        scroll->setObjectName(QStringLiteral("notesList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The rows take the keyboard and scroll themselves into view; the area is no stop of its own.
        scroll->setFocusPolicy(Qt::NoFocus);
        auto* rows = new NotesTree(scroll);
        auto* list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        TreeRowContext context;
        context.selectedNoteId = _model.inputs().selectedNoteId;
        context.collapsedIds = _model.collapsedIds();
        QPointer<ShellView> self(this);
        context.toggle = [self](const QString& id) {
            if (self) self->_model._toggleExpand(id);
        };
        context.open = [self](const QString& id) {
            if (self && self->_actions.openNote) runUnawaited(self->_actions.openNote(id));
        };
        context.createChild = [self](const QString& id) {
            if (self) self->_createNote(id);
        };
        QList<QWidget*> treeRows;
        QWidget* selectedRow = nullptr;
        for (const NoteTreeNode& node : _model.visibleTree()) {
            auto* row = new TreeItemRow(node, 0, context, rows);
            row->collectRows(treeRows);
            list->addWidget(row);
        }
        for (QWidget* row : treeRows)
            if (static_cast<TreeRowSurface*>(row)->facts().selected) selectedRow = row;
        list->addStretch(1);
        // One Tab stop for the whole tree, at the row the keyboard was last on, else the open note's.
        _treeFocus->setItems(treeRows, selectedRow);
        scroll->setWidget(rows);
        // Keeps the reader's place across rebuilds (a toggle, a reload).
        // The range is known once the new list is laid out.
        if (scrolled) {
            QTimer::singleShot(0, scroll, [scroll, value = *scrolled] { scroll->verticalScrollBar()->setValue(value); });
        }
        // A failure and its Retry go above the rows, out of the tree, whose rows are its notes alone;
        // they come and go there while the rows stay (`_placeRowsError`).
        auto* box = new QWidget(sidebar);
        box->setObjectName(QStringLiteral("notesRowsArea"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(scroll, 1);
        _notesArea = box;
        _rowsHost = box;
        if (_model.notesArea() == ShellViewModel::NotesArea::rowsWithError) {
            _rowsError = _notesErrorBox(box);
            column->insertWidget(0, _rowsError);
        }
        break;
    }
    case ShellViewModel::NotesArea::failed: {
        auto* failed = new QWidget(sidebar);
        failed->setObjectName(QStringLiteral("notesFailed"));
        auto* column = new QVBoxLayout(failed);
        column->addStretch(1);
        column->addWidget(_notesErrorBox(failed));
        column->addStretch(1);
        _notesArea = failed;
        break;
    }
    case ShellViewModel::NotesArea::loading: {
        auto* text = new QLabel(ShellViewModel::kLoadingNotes, sidebar);
        text->setObjectName(QStringLiteral("notesLoading"));
        text->setAlignment(Qt::AlignCenter);
        text->setFont(shellstyle::sans(12));
        setTextColor(text, shellstyle::muted());
        _notesArea = text;
        break;
    }
    case ShellViewModel::NotesArea::folded: {
        // The room stays between the header and the rows below it.
        auto* folded = new QWidget(sidebar);
        folded->setObjectName(QStringLiteral("notesFolded"));
        folded->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        _notesArea = folded;
        break;
    }
    case ShellViewModel::NotesArea::noMatch:
    case ShellViewModel::NotesArea::empty: {
        auto* empty = new QWidget(sidebar);
        empty->setObjectName(QStringLiteral("notesEmpty"));
        auto* column = new QVBoxLayout(empty);
        column->addStretch(1);
        const bool noMatch = _model.notesArea() == ShellViewModel::NotesArea::noMatch;
        auto* text = new QLabel(noMatch ? ShellViewModel::kNoMatch : ShellViewModel::kNoNotes, empty);
        text->setObjectName(QStringLiteral("notesEmptyText"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setFont(shellstyle::sans(12));
        setTextColor(text, shellstyle::muted());
        column->addWidget(text);
        if (!noMatch) {
            column->addSpacing(8);
            QToolButton* link = textButton(QStringLiteral("notesEmptyNewNote"), ShellViewModel::kNewNote, empty);
            link->setFont(shellstyle::sans(12, QFont::Medium));
            setTextColor(link, shellstyle::accent());
            connect(link, &QToolButton::clicked, this, [this] { _createNote(std::nullopt); });
            column->addWidget(link, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        _notesArea = empty;
        break;
    }
    }
    _notesSlot->addWidget(_notesArea);
    _notesArea->show();
    if (!focusedRow.isEmpty()) {
        if (auto* row = _notesArea->findChild<QWidget*>(focusedRow)) row->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* ShellView::_notesErrorBox(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("notesError"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 8, 12, 8);
    auto* text = new QLabel(_model.inputs().notesError.value_or(QString()), box);
    text->setObjectName(QStringLiteral("notesErrorText"));
    // The reason may come from the server: never read it as markup.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(shellstyle::sans(12));
    setTextColor(text, shellstyle::muted());
    column->addWidget(text);
    QToolButton* retry = textButton(QStringLiteral("notesRetry"), ShellViewModel::kRetry, box);
    retry->setFont(shellstyle::sans(12, QFont::Medium));
    setTextColor(retry, shellstyle::accent());
    // The area is rebuilt when the load ends, so the retry runs after this click is over.
    connect(retry, &QToolButton::clicked, this, [this] {
        QPointer<ShellView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->_actions.retryNotes) runUnawaited(self->_actions.retryNotes());
        });
    });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return box;
}

}  // namespace tamvo
