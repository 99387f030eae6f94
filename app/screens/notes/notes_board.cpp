#include "screens/notes/note_screen_parts.h"
#include "screens/notes/notes_board.h"

#include "platform/labels.h"
#include "screens/boards/board_failure.h"
#include "platform/text_direction.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/elided_label.h"

#include <QEnterEvent>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace notes_board_parts {


void addColumns(QHBoxLayout* row, QWidget* name, QWidget* date, QWidget* kind, QWidget* actions) {
    row->addWidget(name, 5);
    row->addWidget(date, 3);
    row->addWidget(kind, 2);
    actions->setFixedWidth(60);
    row->addWidget(actions);
}

}  // namespace notes_board_parts
using namespace note_screens;
using namespace notes_board_parts;

NoteTreeRow::NoteTreeRow(const NoteTreeNode& node, int depth, bool expanded, Actions actions, QWidget* parent)
    : QWidget(parent), _id(node.id), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("noteRow"));
    setAccessibleName(orUntitled(node.title));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(depth * 18 + 8, 2, 4, 2);
    auto* name = new QWidget(this);
    auto* nameRow = new QHBoxLayout(name);
    nameRow->setContentsMargins(0, 0, 0, 0);
    const bool parent_ = !node.children.empty();
    auto* caret = new QPushButton(parent_ ? (expanded ? QStringLiteral("▾") : QStringLiteral("▸")) : QString(), name);
    caret->setFlat(true);
    caret->setFixedWidth(18);
    caret->setEnabled(parent_);
    caret->setAccessibleName(expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    connect(caret, &QPushButton::clicked, this, [this] {
        if (_actions.toggle) _actions.toggle(_id);
    });
    nameRow->addWidget(caret);
    const QString icon = !node.icon.isEmpty()               ? node.icon
                         : parent_                           ? (expanded ? QStringLiteral("▣") : QStringLiteral("▢"))
                         : node.source == QLatin1String("assistant") ? QStringLiteral("✦")
                                                             : QStringLiteral("▤");
    nameRow->addWidget(new QLabel(icon, name));
    // A long title is cut with an ellipsis: the row stays as wide as the board, its date, kind and
    // actions in sight. The whole title is the row's name, and the label's tooltip when cut.
    auto* title = new ElidedLabel(oneLineDisplay(orUntitled(node.title)), name);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setLayoutDirection(isRtlText(node.title) ? Qt::RightToLeft : Qt::LeftToRight);
    title->setAlignment(isRtlText(node.title) ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    nameRow->addWidget(title, 1);
    if (parent_) nameRow->addWidget(new QLabel(QString::number(node.children.size()), name));
    const QString kind = node.source == QLatin1String("assistant") ? QStringLiteral("Assistant Note")
                         : parent_                                 ? QStringLiteral("Folder")
                                                                   : QStringLiteral("Note");
    _actionBox = new QWidget(this);
    new QHBoxLayout(_actionBox);
    _actionBox->layout()->setContentsMargins(0, 0, 0, 0);
    addColumns(row, name, new QLabel(formatWhen(node.updatedAt), this), new QLabel(kind, this), _actionBox);
    _rebuildActions();
}

void NoteTreeRow::setHovered(bool on) {
    _hovered = on;
    setStyleSheet(on ? QStringLiteral("#noteRow { background: rgba(0,0,0,10); }") : QString());
    _rebuildActions();
}

void NoteTreeRow::setConfirmingDelete(bool on) {
    _confirming = on;
    _rebuildActions();
}

void NoteTreeRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void NoteTreeRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void NoteTreeRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _actions.open) {
        const auto open = _actions.open;
        open(_id);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void NoteTreeRow::_rebuildActions() {
    QLayout* box = _actionBox->layout();
    clearLayout(box);
    const QString id = _id;
    if (_confirming) {
        auto* del = new QPushButton(QStringLiteral("Del"), _actionBox);
        del->setStyleSheet(QStringLiteral("color: white; background: #d14343; border-radius: 4px;"));
        connect(del, &QPushButton::clicked, this, [this, id] {
            const auto remove = _actions.remove;
            if (remove) remove(id);
        });
        box->addWidget(del);
        auto* cancel = new QPushButton(QStringLiteral("✕"), _actionBox);
        cancel->setFlat(true);
        cancel->setAccessibleName(QStringLiteral("Cancel delete"));
        connect(cancel, &QPushButton::clicked, this, [this] { setConfirmingDelete(false); });
        box->addWidget(cancel);
    } else if (_hovered) {
        auto* add = new QPushButton(QStringLiteral("+"), _actionBox);
        add->setFlat(true);
        add->setToolTip(QStringLiteral("Add subnote"));
        add->setAccessibleName(QStringLiteral("Add subnote"));
        connect(add, &QPushButton::clicked, this, [this, id] {
            const auto create = _actions.createChild;
            if (create) create(id);
        });
        box->addWidget(add);
        auto* del = new QPushButton(QStringLiteral("✕"), _actionBox);
        del->setFlat(true);
        del->setToolTip(QStringLiteral("Delete"));
        del->setAccessibleName(QStringLiteral("Delete"));
        connect(del, &QPushButton::clicked, this, [this] { setConfirmingDelete(true); });
        box->addWidget(del);
    }
}

NotesBoard::NotesBoard(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote,
                       std::function<void()> openGraph, QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<NotesBoardState>(std::move(client), std::move(openNote))),
      _openGraph(std::move(openGraph)) {
    setObjectName(QStringLiteral("notesBoard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 16, 24);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("▣"), this));
    auto* title = new QLabel(QStringLiteral("Notes"), this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSize(tf.pointSize() + 4);
    title->setFont(tf);
    header->addWidget(title);
    auto* count = new QLabel(this);
    count->setObjectName(QStringLiteral("notesCount"));
    header->addWidget(count);
    header->addStretch();
    _search = new QLineEdit(this);
    _search->setPlaceholderText(QStringLiteral("Search notes…"));
    _search->setAccessibleName(QStringLiteral("Search notes"));
    _search->setClearButtonEnabled(true);
    // The toolkit's clear button is a control of the field: it gets a name to be read by.
    if (auto* clear = _search->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(QStringLiteral("Clear search"));
    _search->setFixedWidth(220);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& t) { _state->setQuery(t); });
    header->addWidget(_search);
    auto* graph = new QPushButton(QStringLiteral("Graph"), this);
    connect(graph, &QPushButton::clicked, this, [this] {
        if (_openGraph) _openGraph();
    });
    header->addWidget(graph);
    auto* create = new QPushButton(this);
    create->setObjectName(QStringLiteral("newNote"));
    connect(create, &QPushButton::clicked, this, [this] { _state->createNote(); });
    header->addWidget(create);
    outer->addLayout(header);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _content = new QWidget(scroll);
    new QVBoxLayout(_content);
    scroll->setWidget(_content);
    outer->addWidget(scroll, 1);
    connect(_state.get(), &NotesBoardState::changed, this, [this, count, create] {
        count->setText(_state->countText());
        create->setText(_state->creating() ? QStringLiteral("Creating…") : QStringLiteral("+ New Note"));
        create->setAccessibleName(_state->creating() ? QStringLiteral("Creating…") : QStringLiteral("New Note"));
        create->setEnabled(!_state->creating());
        _refresh();
    });
    reloadOnSyncRecovery(this, [state = QPointer<NotesBoardState>(_state.get())] {
        if (state) state->reloadAfterFailure();
    });
    _state->loadNotes();
}

NotesBoard::~NotesBoard() = default;

void NotesBoard::_refresh() {
    auto* box = static_cast<QVBoxLayout*>(_content->layout());
    clearLayout(box);
    if (_state->loading()) {
        box->addWidget(new QLabel(QStringLiteral("Loading…"), _content), 0, Qt::AlignCenter);
        return;
    }
    if (_state->error()) box->addWidget(new DeskMessage(*_state->error(), true, _content));
    auto* head = new QHBoxLayout;
    auto* actions = new QLabel(QStringLiteral("Actions"), _content);
    actions->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addColumns(head, new QLabel(QStringLiteral("Name"), _content), new QLabel(QStringLiteral("Date Modified"), _content),
               new QLabel(QStringLiteral("Kind"), _content), actions);
    box->addLayout(head);
    const std::vector<NoteTreeNode> shown = _state->shown();
    if (shown.empty()) {
        const QString text = _state->query().isEmpty()
                                 ? QStringLiteral("No notes yet.")
                                 : QStringLiteral("No notes match \"") + _state->query() + QLatin1Char('"');
        box->addWidget(new QLabel(text, _content), 0, Qt::AlignCenter);
        auto* create = new QPushButton(QStringLiteral("+ New Note"), _content);
        create->setAccessibleName(QStringLiteral("New Note"));
        connect(create, &QPushButton::clicked, this, [this] { _state->createNote(); });
        box->addWidget(create, 0, Qt::AlignCenter);
    } else {
        _addRows(shown, 0, box);
    }
    box->addStretch();
}

void NotesBoard::_addRows(const std::vector<NoteTreeNode>& nodes, int depth, QVBoxLayout* into) {
    for (const NoteTreeNode& node : nodes) {
        const bool expanded = !_collapsed.contains(node.id);
        NoteTreeRow::Actions a;
        a.open = [this](QString id) { _state->openNote(id); };
        a.createChild = [this](QString id) { _state->createNote(id); };
        a.remove = [this](QString id) { _state->deleteNote(id); };
        a.toggle = [this](QString id) {
            if (_collapsed.contains(id))
                _collapsed.remove(id);
            else
                _collapsed.insert(id);
            QMetaObject::invokeMethod(this, &NotesBoard::_refresh, Qt::QueuedConnection);
        };
        into->addWidget(new NoteTreeRow(node, depth, expanded, a, _content));
        if (expanded && !node.children.empty()) _addRows(node.children, depth + 1, into);
    }
}

}  // namespace tamvo
