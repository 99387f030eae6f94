#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tamvo {

// Keeps the keyboard where the user is while a page builds anew what is under it (a pane that
// saves, a board that reloads, a list drawn again): when the control that has the keyboard goes
// (hidden, disabled or deleted), the keyboard goes to the control that stands for it (see
// FocusKeeper) as soon as that shows, and waits on the page meanwhile, rather than where the
// toolkit would move it (the next control, the top of the window) for the user's next key to act
// there. The same holds when the window gets the keyboard back (a dialog closes) and its control
// went meanwhile. What the page does itself (it gives the keyboard to a control of its choice),
// a key or a click of the user and the page going end the wait. Lives as long as the page.
class FocusHold : public QObject {
    Q_OBJECT
public:
    // A widget of the page that puts the keyboard back in itself as it rebuilds (a note's blocks)
    // carries this property, true: the keyboard inside it is left to it.
    static constexpr const char* kOwnFocusProperty = "keepsItsFocus";

    explicit FocusHold(QWidget* page);
    ~FocusHold() override;

    // Whether the keyboard waits for its control to show again.
    bool waiting() const { return _waiting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged(QWidget* old, QWidget* now);
    bool inPage(const QWidget* widget) const;
    // Whether the keyboard on `widget` is left to a part of the page that keeps it itself.
    bool leftToItsOwner(const QWidget* widget) const;
    void note(QWidget* focus);
    void lose(QWidget* movedTo);
    // What holds the keyboard is being hidden: it waits on the page at once, so that the toolkit
    // moves it nowhere (not even for a moment a screen reader would tell).
    void hiding(QWidget* hidden);
    QWidget* spotNear(QWidget* from) const;
    // The control that stands for the one that had the keyboard, once it can take it again.
    QWidget* counterpart() const;
    void restoreLater();
    void restore();
    void place(QWidget* target);
    void stop();

    QPointer<QWidget> _page;
    // The control of the page that had the keyboard last, what it is known by, and its ancestors
    // inside the page, nearest first.
    QPointer<QWidget> _held;
    QString _key;
    QString _name;
    QList<QPointer<QWidget>> _ancestors;
    // The keyboard left the window from the held control (a dialog took it).
    bool _away = false;
    bool _waiting = false;
    bool _queued = false;
    bool _placing = false;
    // Where the toolkit put the keyboard as the control went, and where the wait keeps it.
    QPointer<QWidget> _movedTo;
    QPointer<QWidget> _parked;
};

}  // namespace tamvo
