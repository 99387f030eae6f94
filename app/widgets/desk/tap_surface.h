#pragma once

#include <QWidget>

#include <optional>

namespace tamvo {

// A surface that takes clicks over its whole rectangle when tappable (tapped(), hand pointer) and
// knows whether the pointer is over it. Cards, rows and badges build on it. When tappable it is a
// button to the keyboard and to a screen reader too: Tab reaches it, Enter, Return or Space taps
// it, and its accessible face (a button named by its accessible name, else its tooltip, else the
// texts it shows) has the press action, which taps it.
class TapSurface : public QWidget {
    Q_OBJECT
public:
    bool tappable() const { return _tappable; }
    void setTappable(bool tappable);
    bool hovered() const { return _hovered; }
    // Runs what a click runs, when tappable: the keys and a screen reader's press come here.
    void tap();
    // Makes it one choice among several (a segment of tabs): a radio button to a screen reader,
    // checked while `checked`. Unset, it is a plain button.
    void setChoice(bool checked);
    std::optional<bool> choice() const { return _choice; }
    // Makes it a disclosure, whose tap shows or hides what it holds (a card's tiles): a screen
    // reader hears whether that is open, and its expand and collapse actions tap it.
    void setExpanded(bool expanded);
    std::optional<bool> expanded() const { return _expanded; }

signals:
    void tapped();

protected:
    explicit TapSurface(QWidget* parent = nullptr);
    // Hooks for the look: the pointer came or went; the tappable flag changed; a press by the
    // pointer or by Space began or ended (ended too when it was cancelled).
    virtual void hoverChanged() {}
    virtual void tappableChanged() {}
    virtual void pressChanged(bool /*down*/) {}

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void endSpacePress();

    bool _tappable = false;
    bool _hovered = false;
    bool _spaceDown = false;
    std::optional<bool> _choice;
    std::optional<bool> _expanded;
};

// Tells a screen reader that `object` was opened or closed (its expanded and collapsed states).
void announceExpandedChange(QObject* object);

}  // namespace tamvo
