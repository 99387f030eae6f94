#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tamvo {

// Keeps the keyboard on its control while the content around it is built anew (a board redrawn
// from its new state, a row moved to another column): made before the rebuild, it notes which
// control of `root` has the keyboard; restore() afterwards gives the keyboard to the control that
// stands for it now. A control is known by the nearest of its ancestors (itself included) that
// carries a "focusKey" property (a task's row), then by its object name and kind, and among those
// by what it is called.
class FocusKeeper {
public:
    explicit FocusKeeper(QWidget* root);

    // Whether the keyboard was inside `root` when the keeper was made.
    bool held() const { return _held; }
    // Gives the keyboard back, when the control that had it is gone or hidden: to the control of
    // the same identity, else to `fallback` when given. True when the keyboard is back inside.
    bool restore(QWidget* fallback = nullptr);

    // The control of `root` that stands for `key` (see keyOf), preferring one called `name`.
    static QWidget* find(QWidget* root, const QString& key, const QString& name = {});
    static QString keyOf(const QWidget* widget, const QWidget* root);
    static QString nameOf(QWidget* widget);
    // The first meaningful control of a page: the one marked with the "initialFocus" property,
    // else its first Tab stop in reading order that is not a scroll area; null while it shows none.
    static QWidget* firstControl(QWidget* page);
    // The widgets under `root` that are not hidden, `root` first, in the order they read: each
    // before its children, the children in their layout's order (rows built anew after the page
    // still read where they stand), then those outside it (overlays) in the order they were made.
    static QList<QWidget*> readingOrder(QWidget* root);

private:
    QPointer<QWidget> _root;
    QPointer<QWidget> _focused;
    bool _held = false;
    QString _key;
    QString _name;
};

}  // namespace tamvo
