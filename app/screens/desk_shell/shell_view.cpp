#include "screens/desk_shell/shell_view.h"

#include "screens/desk_shell/account_avatar.h"
#include "screens/desk_shell/drag_to_move_area.h"
#include "screens/desk_shell/elided_label.h"
#include "screens/desk_shell/feedback_text_button.h"
#include "screens/desk_shell/shell_keys.h"
#include "screens/desk_shell/shell_style.h"
#include "screens/desk_shell/tree_item_row.h"
#include "screens/desk_shell/unawaited.h"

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
class Surface : public QWidget {
public:
    Surface(QColor fill, QColor border, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent), _fill(fill), _border(border), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(_border.alpha() ? QPen(_border) : QPen(Qt::NoPen));
        painter.setBrush(_fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    QColor _fill;
    QColor _border;
    qreal _radius;
};

// The title bar: paper with a hairline at the bottom, and the window drag surface under it.
class TitleBarSurface : public DragToMoveArea {
public:
    using DragToMoveArea::DragToMoveArea;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), shellstyle::paper());
        painter.setPen(shellstyle::hairline());
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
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
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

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
    body->setContentsMargins(12, 8, 12, 12);
    body->setSpacing(12);
    body->addWidget(_buildSidebar());
    _body = body;
    if (!_page) _page = new QWidget();
    _page->setParent(this);
    body->addWidget(_page, 1);
    column->addLayout(body, 1);

    connect(&_model, &ShellViewModel::changed, this, &ShellView::_refresh);
    _refresh();
}

QWidget* ShellView::_buildTitleBar() {
    auto* bar = new TitleBarSurface(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(kTitleBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kWindowButtonsGap, 0, 20, 0);
    row->setSpacing(6);

    QToolButton* brand = textButton(QStringLiteral("titleBrand"), QStringLiteral("Tamvo"), bar);
    QFont brandFont = shellstyle::display(13, QFont::Bold);
    brandFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    brand->setFont(brandFont);
    setTextColor(brand, shellstyle::ink());
    connect(brand, &QToolButton::clicked, this, [this] { _go(QStringLiteral("home")); });
    row->addWidget(brand);

    auto* slash = new QLabel(QStringLiteral("/"), bar);
    slash->setObjectName(QStringLiteral("titleSlash"));
    setTextColor(slash, shellstyle::faded(shellstyle::muted(), 0.6));
    row->addWidget(slash);

    _breadcrumb = new ElidedLabel(QString(), bar);
    _breadcrumb->setObjectName(QStringLiteral("titleBreadcrumb"));
    _breadcrumb->setFont(shellstyle::sans(12, QFont::Medium));
    setTextColor(_breadcrumb, shellstyle::muted());
    row->addWidget(_breadcrumb, 1);

    auto* feedback = new FeedbackTextButton(FeedbackTextButton::kLabel, bar);
    connect(feedback, &FeedbackTextButton::clicked, this, [this] {
        if (_actions.feedback) _actions.feedback();
    });
    row->addWidget(feedback);
    return bar;
}

QWidget* ShellView::_buildSidebar() {
    auto* card = new Surface(shellstyle::card(), shellstyle::hairline(), 14, this);
    card->setObjectName(QStringLiteral("sidebar"));
    card->setFixedWidth(kSidebarWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);

    for (const ShellNavItem& item : ShellViewModel::navItems()) {
        QToolButton* nav = textButton(QStringLiteral("nav:") + item.key, item.label, card);
        nav->setToolButtonStyle(Qt::ToolButtonTextOnly);
        nav->setFixedHeight(36);
        nav->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        nav->setCheckable(true);
        const QString key = item.key;
        connect(nav, &QToolButton::clicked, this, [this, key] { _go(key); });
        _nav[item.key] = nav;
        column->addWidget(nav);
        column->addSpacing(2);
    }

    column->addSpacing(8);
    column->addWidget(new Divider(card));
    column->addSpacing(10);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    _notesHeader = textButton(QStringLiteral("notesHeader"), kNotesHeader, card);
    QFont headerFont = shellstyle::sans(11, QFont::DemiBold);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    _notesHeader->setFont(headerFont);
    connect(_notesHeader, &QToolButton::clicked, this, [this] { _go(QStringLiteral("notes")); });
    header->addWidget(_notesHeader);
    header->addStretch();
    QToolButton* add = textButton(QStringLiteral("notesAdd"), QStringLiteral("+"), card);
    add->setFixedSize(24, 24);
    add->setToolTip(ShellViewModel::kNewNote);
    setTextColor(add, shellstyle::accent());
    connect(add, &QToolButton::clicked, this, [this] { _createNote(std::nullopt); });
    header->addWidget(add);
    column->addLayout(header);
    column->addSpacing(6);

    auto* filterBox = new Surface(shellstyle::faded(shellstyle::line(), 0.7), Qt::transparent, 8, card);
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
    return card;
}

QWidget* ShellView::_buildAccountCard() {
    auto* card = new Surface(shellstyle::faded(shellstyle::line(), 0.7), Qt::transparent, 10, this);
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
        _body->replaceWidget(old, _page);
        old->hide();
        old->deleteLater();
    } else {
        _body->addWidget(_page, 1);
    }
    _page->show();
}

void ShellView::_go(const QString& key) {
    if (_actions.go) runUnawaited(_actions.go(key));
}

QCoro::Task<void> ShellView::_handleCreateNote(std::optional<QString> parentId) {
    if (!_actions.createPage) co_return;
    co_await _actions.createPage(std::move(parentId));
}

void ShellView::_createNote(std::optional<QString> parentId) { runUnawaited(_handleCreateNote(std::move(parentId))); }

void ShellView::_refresh() {
    _breadcrumb->setText(_model._routeBreadcrumb());
    _breadcrumb->setToolTip(_breadcrumb->text());
    for (const auto& [key, button] : _nav) {
        const bool active = _model._navActive(key);
        const ShellNavItem* item = nullptr;
        for (const ShellNavItem& candidate : ShellViewModel::navItems()) {
            if (candidate.key == key) item = &candidate;
        }
        button->setChecked(active);
        button->setText(navGlyph(key, active) + QStringLiteral("  ") + (item ? item->label : key));
        button->setFont(shellstyle::sans(13, active ? QFont::DemiBold : QFont::Normal));
        setTextColor(button, active ? shellstyle::ink() : shellstyle::muted());
    }
    setTextColor(_notesHeader, _model._navActive(QStringLiteral("notes")) ? shellstyle::ink() : shellstyle::muted());
    _avatar->setAccount(_model._initial(), _model.inputs().imageUrl);
    _accountName->setText(_model._accountName());
    _accountEmail->setText(_model.accountEmail());
    _accountEmail->setVisible(!_model.accountEmail().isEmpty());
    _refreshNotesArea();
}

void ShellView::_refreshNotesArea() {
    // Rows may be what the user just clicked: the old area goes once the click is over.
    std::optional<int> scrolled;
    if (auto* oldList = qobject_cast<QScrollArea*>(_notesArea.data())) scrolled = oldList->verticalScrollBar()->value();
    if (_notesArea) {
        _notesArea->hide();
        _notesSlot->removeWidget(_notesArea);
        _notesArea->deleteLater();
    }
    QWidget* sidebar = _notesHeader->parentWidget();
    switch (_model.notesArea()) {
    case ShellViewModel::NotesArea::rows: {
        auto* scroll = new QScrollArea(sidebar);
        scroll->setObjectName(QStringLiteral("notesList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* rows = new QWidget(scroll);
        rows->setObjectName(QStringLiteral("notesRows"));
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
        for (const NoteTreeNode& node : _model.visibleTree()) list->addWidget(new TreeItemRow(node, 0, context, rows));
        list->addStretch(1);
        scroll->setWidget(rows);
        // Keeps the reader's place across rebuilds (a toggle, a reload).
        // The range is known once the new list is laid out.
        if (scrolled) {
            QTimer::singleShot(0, scroll, [scroll, value = *scrolled] { scroll->verticalScrollBar()->setValue(value); });
        }
        _notesArea = scroll;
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
}

}  // namespace tamvo
