#include "screens/desk_shell/tree_item_row.h"

#include "platform/text_direction.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/elided_label.h"
#include "screens/desk_shell/shell_style.h"
#include "screens/desk_shell/shell_view_model.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamvo {

namespace {

// Glyphs of the tree by role.
const QString kExpandedGlyph = QStringLiteral("▾");
const QString kCollapsedGlyph = QStringLiteral("▸");
const QString kMeetingGlyph = QStringLiteral("◉");
const QString kAssistantGlyph = QStringLiteral("✦");
const QString kPageGlyph = QStringLiteral("▤");
const QString kAddGlyph = QStringLiteral("+");
const QString kSurfacePrefix = QStringLiteral("noteRowSurface:");

QToolButton* smallButton(const QString& name, const QString& glyph, int side, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(glyph);
    button->setAutoRaise(true);
    button->setFixedSize(side, side);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* iconOf(const NoteTreeNode& node, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("noteIcon:") + node.id);
    QPalette colors = icon->palette();
    if (!node.icon.isEmpty()) {
        icon->setText(node.icon);
        icon->setFont(shellstyle::sans(13));
        return icon;
    }
    const bool meeting = node.source == QLatin1String("meeting");
    const bool assistant = node.source == QLatin1String("assistant");
    icon->setText(meeting ? kMeetingGlyph : assistant ? kAssistantGlyph : kPageGlyph);
    icon->setFont(shellstyle::sans(12));
    colors.setColor(QPalette::WindowText, meeting || assistant ? shellstyle::accent() : shellstyle::muted());
    icon->setPalette(colors);
    return icon;
}

// The hairline on the left of a column of child rows.
class ChildColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(shellstyle::hairline());
        painter.drawLine(0, 0, 0, height());
    }
};

const QString kExpandAction = QStringLiteral("expand");
const QString kCollapseAction = QStringLiteral("collapse");

// A note's row as a screen reader meets it: a tree item with its state in the states (expandable,
// expanded or collapsed, selected), whose actions open, expand or collapse it.
class TreeRowAccessible final : public QAccessibleWidget {
public:
    explicit TreeRowAccessible(TreeRowSurface* row) : QAccessibleWidget(row, QAccessible::TreeItem) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->facts().title;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const TreeRowSurface::Facts& facts = row()->facts();
        state.selectable = true;
        state.selected = facts.selected;
        if (facts.hasChildren) {
            state.expandable = true;
            state.expanded = !facts.collapsed;
            state.collapsed = facts.collapsed;
        }
        return state;
    }

    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (row()->facts().hasChildren) names << (row()->facts().collapsed ? kExpandAction : kCollapseAction);
        return names << setFocusAction();
    }

    QString localizedActionDescription(const QString& name) const override {
        if (name == pressAction()) return QStringLiteral("Opens the note");
        if (name == kExpandAction) return QStringLiteral("Shows the note's subnotes");
        if (name == kCollapseAction) return QStringLiteral("Hides the note's subnotes");
        return QAccessibleWidget::localizedActionDescription(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) return {QStringLiteral("Return")};
        if (name == kExpandAction) return {QStringLiteral("Right")};
        if (name == kCollapseAction) return {QStringLiteral("Left")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

    // Of the row's widgets only what a reader can use: its buttons while they show. The icon and
    // the title are the row's name already, and a hidden button is nothing to use; a tree of
    // thousands of notes is read with a fraction of the questions.
    int childCount() const override { return int(usable().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = usable();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(usable().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

    void doAction(const QString& name) override {
        // What runs may rebuild the tree and delete this row: nothing of it is touched after.
        if (name == pressAction()) {
            if (row()->open) row()->open();
        } else if (name == kExpandAction || name == kCollapseAction) {
            if (row()->toggle) row()->toggle();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    TreeRowSurface* row() const { return static_cast<TreeRowSurface*>(object()); }
    QList<QWidget*> usable() const {
        QList<QWidget*> buttons;
        for (QAbstractButton* button : row()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            if (!button->isHidden()) buttons << button;
        return buttons;
    }
};

class NotesTreeAccessible final : public QAccessibleWidget {
public:
    explicit NotesTreeAccessible(NotesTree* tree) : QAccessibleWidget(tree, QAccessible::Tree) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Note tree");
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* treeFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<TreeRowSurface*>(object)) return new TreeRowAccessible(row);
    if (auto* tree = qobject_cast<NotesTree*>(object)) return new NotesTreeAccessible(tree);
    return nullptr;
}

void installTreeFaces() {
    static const bool installed = [] {
        QAccessible::installFactory(treeFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

TreeRowSurface::TreeRowSurface(Facts facts, QWidget* parent) : QWidget(parent), _facts(std::move(facts)) {
    installTreeFaces();
}

NotesTree::NotesTree(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notesRows"));
    installTreeFaces();
}

TreeItemRow::TreeItemRow(const NoteTreeNode& node, int depth, const TreeRowContext& context, QWidget* parent)
    : QWidget(parent),
      _id(node.id),
      _depth(depth),
      _selected(context.selectedNoteId && *context.selectedNoteId == node.id),
      _open(context.open) {
    setObjectName(QStringLiteral("noteRow:") + node.id);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const bool hasChildren = !node.children.empty();
    const bool collapsed = context.collapsedIds.contains(node.id);
    _row = new TreeRowSurface({.title = ShellViewModel::rowTitle(node),
                               .depth = depth,
                               .hasChildren = hasChildren,
                               .collapsed = collapsed,
                               .selected = _selected},
                              this);
    _row->setObjectName(kSurfacePrefix + node.id);
    _row->setAttribute(Qt::WA_Hover);
    _row->setCursor(Qt::PointingHandCursor);
    // The tree is one Tab stop (the shell view's RovingFocus): Up and Down, Home and End and a
    // typed letter move between rows; Enter or Space opens the note, Right expands it or goes to
    // its first subnote, Left collapses it or goes to its parent, Insert adds a subnote.
    _row->setFocusPolicy(Qt::StrongFocus);
    _row->installEventFilter(this);
    auto* line = new QHBoxLayout(_row);
    line->setContentsMargins(kIndentPerLevel * depth + 6, 4, 6, 4);
    line->setSpacing(0);

    if (hasChildren) {
        QToolButton* toggle = smallButton(QStringLiteral("noteToggle:") + node.id,
                                          collapsed ? kCollapsedGlyph : kExpandedGlyph, 16, _row);
        toggle->setAccessibleDescription(ShellViewModel::rowTitle(node));
        const auto toggleAction = context.toggle;
        const QString id = node.id;
        _toggle = [toggleAction, id] {
            if (toggleAction) toggleAction(id);
        };
        _collapsed = collapsed;
        connect(toggle, &QToolButton::clicked, this, [toggleAction, id] {
            if (toggleAction) toggleAction(id);
        });
        // The row's own expand and collapse say it to a screen reader: the arrow is the pointer's.
        toggle->setAccessibleName(collapsed ? QStringLiteral("Expand") : QStringLiteral("Collapse"));
        line->addWidget(toggle);
    } else {
        line->addSpacing(16);
    }
    line->addSpacing(4);
    line->addWidget(iconOf(node, _row));
    line->addSpacing(6);

    _title = new ElidedLabel(ShellViewModel::rowTitle(node), _row);
    _title->setObjectName(QStringLiteral("noteTitle:") + node.id);
    _title->setFont(shellstyle::sans(12, _selected ? QFont::DemiBold : QFont::Normal));
    QPalette titleColors = _title->palette();
    titleColors.setColor(QPalette::WindowText, _selected ? shellstyle::ink() : shellstyle::faded(shellstyle::ink(), 0.85));
    _title->setPalette(titleColors);
    _title->setLayoutDirection(isRtlText(node.title) ? Qt::RightToLeft : Qt::LeftToRight);
    line->addWidget(_title, 1);

    _addChild = smallButton(QStringLiteral("noteAddChild:") + node.id, kAddGlyph, 20, _row);
    _addChild->setToolTip(QStringLiteral("Add subnote"));
    _addChild->setAccessibleName(QStringLiteral("Add subnote"));
    _addChild->setAccessibleDescription(ShellViewModel::rowTitle(node));
    _addChild->setVisible(false);
    const auto createChild = context.createChild;
    _createChild = [createChild, id = node.id] {
        if (createChild) createChild(id);
    };
    connect(_addChild, &QToolButton::clicked, this, [create = _createChild] { create(); });
    line->addWidget(_addChild);
    column->addWidget(_row);
    _row->open = [open = _open, id = node.id] {
        if (open) open(id);
    };
    _row->toggle = _toggle;

    if (hasChildren && !collapsed) {
        auto* children = new ChildColumn(this);
        children->setObjectName(QStringLiteral("noteChildren:") + node.id);
        auto* list = new QVBoxLayout(children);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (const NoteTreeNode& child : node.children) {
            auto* row = new TreeItemRow(child, depth + 1, context, children);
            _children.append(row);
            list->addWidget(row);
        }
        auto* inset = new QHBoxLayout();
        inset->setContentsMargins(kIndentPerLevel * depth + kChildRuleInset, 0, 0, 0);
        inset->addWidget(children);
        column->addLayout(inset);
    }
}

void TreeItemRow::collectRows(QList<QWidget*>& rows) const {
    rows.append(_row);
    for (const TreeItemRow* child : _children) child->collectRows(rows);
}

void TreeItemRow::_setHovered(bool hovered) {
    if (_hovered == hovered) return;
    _hovered = hovered;
    _addChild->setVisible(hovered || _keyboardFocus);
    _row->update();
}

bool TreeItemRow::_key(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat() && _open) _open(_id);
        return true;
    case Qt::Key_Right:
        if (_toggle && _collapsed) {
            _toggle();
        } else if (!_children.isEmpty()) {
            _children.first()->row()->setFocus(Qt::OtherFocusReason);
        }
        return true;
    case Qt::Key_Left:
        if (_toggle && !_collapsed) {
            _toggle();
            return true;
        }
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            if (auto* parentRow = qobject_cast<TreeItemRow*>(up)) {
                parentRow->row()->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
        return true;
    case Qt::Key_Insert:
        if (!event->isAutoRepeat() && _createChild) _createChild();
        return true;
    default:
        return false;
    }
}

bool TreeItemRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _row) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        _setHovered(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        _setHovered(false);
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) return true;
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // The keyboard's row shows its add button as the pointer's does.
        _keyboardFocus = event->type() == QEvent::FocusIn &&
                         static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason;
        _addChild->setVisible(_hovered || _keyboardFocus);
        _row->update();
        break;
    case QEvent::KeyPress:
        if (_key(static_cast<QKeyEvent*>(event))) return true;
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && _row->rect().contains(mouse->position().toPoint())) {
            if (_open) _open(_id);
            return true;
        }
        break;
    }
    case QEvent::Paint: {
        QPainter painter(_row);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(_row->rect());
        if (_selected) {
            deskpaint::fillRounded(painter, box, 6, shellstyle::faded(shellstyle::accent(), 0.1),
                                   shellstyle::faded(shellstyle::accent(), 0.2));
        } else if (_hovered) {
            deskpaint::fillRounded(painter, box, 6, shellstyle::line());
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tamvo
