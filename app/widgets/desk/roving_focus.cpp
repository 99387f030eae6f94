#include "widgets/desk/roving_focus.h"

#include "widgets/desk/focus_keeper.h"

#include <QAccessible>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

#include <algorithm>

namespace tamvo {

namespace {

constexpr int kPageStep = 10;

// A field keeps its own keys: arrows, Home and End move its caret, letters type.
bool takesTyping(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
    return false;
}

// A field that takes Tab as text.
bool takesTab(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly() && !edit->tabChangesFocus();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly() && !edit->tabChangesFocus();
    return false;
}

bool tabStop(const QWidget* widget, const QWidget* window) {
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->window() == window &&
           widget->isEnabled() && widget->isVisibleTo(window);
}

QString accessibleName(QWidget* widget) {
    if (!widget) return {};
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget)) return face->text(QAccessible::Name);
    return widget->accessibleName();
}

void scrollIntoView(QWidget* widget) {
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget);
}

// The one application filter behind every list: Tab passes over the items that are not current,
// the list keys move between items, and the item the keyboard goes to becomes current.
class RovingHub final : public QObject {
public:
    static RovingHub& instance() {
        static RovingHub* hub = [] {
            auto* made = new RovingHub(qApp);
            qApp->installEventFilter(made);
            connect(qApp, &QApplication::focusChanged, made, [made](QWidget*, QWidget* now) { made->focused(now); });
            return made;
        }();
        return *hub;
    }

    QList<RovingFocus*> lists;

    RovingFocus* listOf(const QWidget* widget) const {
        for (RovingFocus* list : lists)
            if (list->itemOf(widget)) return list;
        return nullptr;
    }

    bool passedOver(const QWidget* widget) const {
        return std::any_of(lists.begin(), lists.end(), [widget](RovingFocus* list) { return list->passesOver(widget); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && !lists.isEmpty()) {
            tabbedIn(watched, static_cast<QFocusEvent*>(event)->reason());
            return false;
        }
        if (event->type() != QEvent::KeyPress || lists.isEmpty()) return false;
        QWidget* focus = QApplication::focusWidget();
        // Once, for the control that has the keyboard; not again as the key goes up to its parents.
        if (!focus || watched != focus) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return tab(focus, *key);
        return listKey(focus, *key);
    }

private:
    using QObject::QObject;

    QPointer<QWidget> _passedBy;

    // A control that moves the keyboard itself on Tab (a text field of the note editor) goes by
    // the toolkit's chain, which knows nothing of lists: a row it lands on that is not current
    // hands the keyboard to the one that is.
    void tabbedIn(QObject* watched, Qt::FocusReason reason) {
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !passedOver(widget)) return;
        RovingFocus* list = listOf(widget);
        if (!list || !list->currentItem()) return;
        _passedBy = widget;
        QMetaObject::invokeMethod(
            list,
            [this, list, widget = QPointer<QWidget>(widget), item = QPointer<QWidget>(list->currentItem())] {
                _passedBy = nullptr;
                if (widget && widget->hasFocus() && item) list->focusItem(item, Qt::TabFocusReason);
            },
            Qt::QueuedConnection);
    }

    void focused(QWidget* now) {
        // A row Tab only passes by does not become current.
        if (!now || now == _passedBy) return;
        for (RovingFocus* list : lists)
            if (QWidget* item = list->itemOf(now)) list->setCurrentItem(item);
    }

    bool hasLists(const QWidget* window) const {
        return std::any_of(lists.begin(), lists.end(), [window](RovingFocus* list) {
            return list->container() && list->container()->window() == window;
        });
    }

    bool tab(QWidget* focus, const QKeyEvent& key) {
        if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        QWidget* window = focus->window();
        // Windows without lists keep the toolkit's own order; a field may take Tab as text.
        if (!hasLists(window) || takesTab(focus)) return false;
        return RovingFocus::tabFrom(focus, key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier));
    }

    bool listKey(QWidget* focus, const QKeyEvent& key) {
        RovingFocus* list = listOf(focus);
        if (!list || takesTyping(focus)) return false;
        const QList<QWidget*> items = list->items();
        QWidget* item = list->itemOf(focus);
        const int at = int(items.indexOf(item));
        if (at < 0) return false;
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        const bool vertical = list->axis() == RovingFocus::Axis::vertical;
        int to = -1;
        switch (key.key()) {
        case Qt::Key_Up: if (vertical) to = at - 1; else return false; break;
        case Qt::Key_Down: if (vertical) to = at + 1; else return false; break;
        case Qt::Key_Left: if (!vertical) to = at - 1; else return false; break;
        case Qt::Key_Right: if (!vertical) to = at + 1; else return false; break;
        case Qt::Key_Home: to = 0; break;
        case Qt::Key_End: to = int(items.size()) - 1; break;
        case Qt::Key_PageUp: to = std::max(0, at - kPageStep); break;
        case Qt::Key_PageDown: to = std::min(int(items.size()) - 1, at + kPageStep); break;
        default: {
            const QString text = key.text();
            if (modifiers & ~Qt::ShiftModifier || text.size() != 1 || !text.at(0).isPrint() || text.at(0).isSpace())
                return false;
            to = typedTo(items, at, text);
            // Nothing begins so: the key goes on to what holds the list (a page's own keys, such
            // as a meeting's 1 and 2 over its tabs).
            if (to < 0) return false;
        }
        }
        // At either end the keyboard stays where it is.
        if (to < 0 || to >= items.size()) return true;
        list->focusItem(items.at(to), Qt::OtherFocusReason);
        return true;
    }

    static int typedTo(const QList<QWidget*>& items, int at, const QString& text) {
        const int count = int(items.size());
        for (int step = 1; step <= count; ++step) {
            QWidget* item = items.at((at + step) % count);
            QString name = item->property("rovingText").toString();
            if (name.isEmpty()) name = accessibleName(RovingFocus::entryOf(item));
            if (name.trimmed().startsWith(text, Qt::CaseInsensitive)) return (at + step) % count;
        }
        return -1;
    }
};

}  // namespace

RovingFocus::RovingFocus(QWidget* container, Axis axis) : QObject(container), _container(container), _axis(axis) {
    RovingHub::instance().lists.append(this);
}

RovingFocus::~RovingFocus() { RovingHub::instance().lists.removeAll(this); }

QWidget* RovingFocus::container() const { return _container; }

QString RovingFocus::keyOf(const QWidget* item) {
    if (!item) return {};
    const QString key = item->property("rovingKey").toString();
    return key.isEmpty() ? item->objectName() : key;
}

void RovingFocus::setItems(const QList<QWidget*>& items, QWidget* preferred) {
    _items.clear();
    _index.clear();
    QWidget* current = nullptr;
    for (QWidget* item : items) {
        _items.append(item);
        _index.insert(item, item);
        if (!current && !_currentKey.isEmpty() && keyOf(item) == _currentKey) current = item;
    }
    if (!current) current = preferred && items.contains(preferred) ? preferred : (items.isEmpty() ? nullptr : items.first());
    setCurrentItem(current);
}

QList<QWidget*> RovingFocus::items() const {
    QList<QWidget*> out;
    for (const QPointer<QWidget>& item : _items)
        if (item) out.append(item);
    return out;
}

QWidget* RovingFocus::currentItem() const { return _current; }

void RovingFocus::setCurrentItem(QWidget* item) {
    _current = item;
    if (item) _currentKey = keyOf(item);
}

QWidget* RovingFocus::entryOf(QWidget* item) {
    if (!item) return nullptr;
    if (item->focusPolicy() != Qt::NoFocus) return item;
    const QWidget* window = item->window();
    for (QWidget* w : FocusKeeper::readingOrder(item))
        if (w != item && tabStop(w, window)) return w;
    return nullptr;
}

bool RovingFocus::focusItem(QWidget* item, Qt::FocusReason reason) {
    QWidget* entry = entryOf(item);
    if (!entry || !entry->isVisible()) return false;
    setCurrentItem(item);
    entry->setFocus(reason);
    scrollIntoView(entry);
    return entry->hasFocus();
}

QWidget* RovingFocus::itemOf(const QWidget* widget) const {
    if (!widget || !_container || !_container->isAncestorOf(widget)) return nullptr;
    // A deleted item's address may come back as another widget: its guard is empty then.
    for (const QWidget* w = widget; w && w != _container; w = w->parentWidget())
        if (const auto found = _index.constFind(w); found != _index.constEnd() && found.value() == w) return found.value();
    return nullptr;
}

bool RovingFocus::passesOver(const QWidget* widget) const {
    QWidget* item = itemOf(widget);
    if (!item) return false;
    // A current item that does not show (folded away, filtered out) leaves the first that shows.
    QWidget* current = _current;
    if (!current || !current->isVisibleTo(current->window())) {
        current = nullptr;
        for (const QPointer<QWidget>& candidate : _items)
            if (candidate && candidate->isVisibleTo(candidate->window())) {
                current = candidate;
                break;
            }
    }
    return item != current;
}

QList<RovingFocus*> RovingFocus::all() { return RovingHub::instance().lists; }

bool RovingFocus::tabFrom(QWidget* from, bool forward) {
    if (!from) return false;
    QWidget* window = from->window();
    // Tab stays inside what holds it (the palette over the desk).
    QWidget* scope = window;
    for (QWidget* w = from; w && w != window; w = w->parentWidget())
        if (w->property("focusTrap").toBool()) scope = w;
    const QList<QWidget*> order = FocusKeeper::readingOrder(scope);
    const int at = int(order.indexOf(from));
    if (at < 0) return false;
    const int count = int(order.size());
    const RovingHub& hub = RovingHub::instance();
    for (int step = 1; step < count; ++step) {
        QWidget* w = order.at(((forward ? at + step : at - step) % count + count) % count);
        if (!tabStop(w, window) || hub.passedOver(w)) continue;
        w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        scrollIntoView(w);
        return true;
    }
    return false;
}

}  // namespace tamvo
