#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tamvo {

// Makes a list or a tree of items one Tab stop, as the lists and trees of every desktop toolkit
// are: Tab enters the list at its current item and leaves it from there; Up and Down (Left and
// Right for a row of items) move to the item before or after, Home and End to the first and the
// last, and a typed letter to the next item whose name begins with it. An item may hold controls
// of its own (a row's Edit and Delete): Tab reaches those of the current item only. The item that
// last had the keyboard stays current, also across a new set of items that holds it again (an item
// is known by its "rovingKey" property, else by its object name).
//
// In a window that holds such lists Tab goes in reading order (each widget before its children,
// the children in their layout's order), so that rows built anew after the page still come where
// they stand; inside a widget with the "focusTrap" property (the palette over the desk) it goes
// round that widget only.
class RovingFocus : public QObject {
    Q_OBJECT
public:
    enum class Axis { vertical, horizontal };

    // Lives as long as `container`, which holds the items.
    explicit RovingFocus(QWidget* container, Axis axis = Axis::vertical);
    ~RovingFocus() override;

    QWidget* container() const;
    Axis axis() const { return _axis; }

    // The items in reading order. The current one stays when the new items hold it again; else
    // `preferred` (a selected row) when given, else the first.
    void setItems(const QList<QWidget*>& items, QWidget* preferred = nullptr);
    QList<QWidget*> items() const;
    QWidget* currentItem() const;
    // Makes `item` current without moving the keyboard.
    void setCurrentItem(QWidget* item);
    // Moves the keyboard to `item` (its entry), which becomes current. False when it cannot take it.
    bool focusItem(QWidget* item, Qt::FocusReason reason = Qt::OtherFocusReason);
    // Where the keyboard goes in an item: the item itself when it takes the keyboard, else the first
    // of its controls that Tab reaches.
    static QWidget* entryOf(QWidget* item);
    // The item holding `widget`, or null.
    QWidget* itemOf(const QWidget* widget) const;
    // Whether Tab passes over `widget`: it lies in an item that is not current.
    bool passesOver(const QWidget* widget) const;

    // Every list and tree of the process (for the keys, which one application filter handles).
    static QList<RovingFocus*> all();
    // Moves the keyboard from `from` to the next (or, backwards, the previous) Tab stop of its
    // window in reading order, passing over items that are not current and staying inside what
    // holds the keyboard (the palette): Tab's way, for a control that takes Tab itself and passes
    // it on (a note's text). False when there is no stop to go to.
    static bool tabFrom(QWidget* from, bool forward);

private:
    static QString keyOf(const QWidget* item);

    QPointer<QWidget> _container;
    Axis _axis;
    QList<QPointer<QWidget>> _items;
    QHash<const QWidget*, QPointer<QWidget>> _index;
    QPointer<QWidget> _current;
    QString _currentKey;
};

}  // namespace tamvo
