#include "widgets/desk/focus_keeper.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QSet>

namespace tamvo {

FocusKeeper::FocusKeeper(QWidget* root) : _root(root) {
    QWidget* focus = QApplication::focusWidget();
    if (!root || !focus || !root->isAncestorOf(focus)) return;
    _held = true;
    _focused = focus;
    _key = keyOf(focus, root);
    _name = nameOf(focus);
}

QString FocusKeeper::keyOf(const QWidget* widget, const QWidget* root) {
    QString anchor;
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        anchor = w->property("focusKey").toString();
        if (!anchor.isEmpty()) break;
    }
    return anchor + u'\n' + widget->objectName() + u'\n' + QString::fromLatin1(widget->metaObject()->className());
}

QString FocusKeeper::nameOf(QWidget* widget) {
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget)) return face->text(QAccessible::Name);
    return widget->accessibleName();
}

QWidget* FocusKeeper::find(QWidget* root, const QString& key, const QString& name) {
    if (!root) return nullptr;
    QWidget* first = nullptr;
    for (QWidget* candidate : root->findChildren<QWidget*>()) {
        if (candidate->focusPolicy() == Qt::NoFocus || !candidate->isVisibleTo(root) || !candidate->isEnabled()) continue;
        if (keyOf(candidate, root) != key) continue;
        if (name.isEmpty() || nameOf(candidate) == name) return candidate;
        if (!first) first = candidate;
    }
    return first;
}

QWidget* FocusKeeper::firstControl(QWidget* page) {
    if (!page) return nullptr;
    const QWidget* window = page->window();
    const auto usable = [window](const QWidget* w) {
        return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window) && !w->focusProxy();
    };
    const QList<QWidget*> order = readingOrder(page);
    for (QWidget* w : order)
        if (w->property("initialFocus").toBool() && usable(w)) return w;
    for (QWidget* w : order)
        if (w != page && usable(w) && !qobject_cast<QAbstractScrollArea*>(w)) return w;
    return nullptr;
}

namespace {

void laidOut(QLayout* layout, QWidget* owner, QList<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget(); w && w->parentWidget() == owner) {
            out.append(w);
        } else if (QLayout* inner = item->layout()) {
            laidOut(inner, owner, out);
        }
    }
}

void readInto(QWidget* widget, QList<QWidget*>& order) {
    order.append(widget);
    QList<QWidget*> children;
    if (QLayout* layout = widget->layout()) laidOut(layout, widget, children);
    const QSet<QWidget*> placed(children.begin(), children.end());
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !placed.contains(child)) children.append(child);
    }
    for (QWidget* child : children)
        if (!child->isWindow() && !child->isHidden()) readInto(child, order);
}

}  // namespace

QList<QWidget*> FocusKeeper::readingOrder(QWidget* root) {
    QList<QWidget*> order;
    if (root) readInto(root, order);
    return order;
}

bool FocusKeeper::restore(QWidget* fallback) {
    if (!_held || !_root) return false;
    QWidget* focus = QApplication::focusWidget();
    // Still on its control, which still shows: nothing to give back.
    if (_focused && focus == _focused && _focused->isVisible()) return true;
    QWidget* target = find(_root, _key, _name);
    if (!target) target = fallback;
    if (!target || !target->isVisible()) return false;
    target->setFocus(Qt::OtherFocusReason);
    return target->hasFocus();
}

}  // namespace tamvo
