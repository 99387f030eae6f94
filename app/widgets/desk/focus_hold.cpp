#include "widgets/desk/focus_hold.h"

#include "widgets/desk/focus_keeper.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace tamvo {

namespace {

// The control that had the keyboard went with what was built anew: hidden, disabled or deleted
// (the keyboard then goes nowhere while its window stays the active one).
bool gone(const QWidget* old, const QWidget* now) {
    return !old->isVisible() || !old->isEnabled() || (!now && QApplication::activeWindow() == old->window());
}

}  // namespace

FocusHold::FocusHold(QWidget* page) : QObject(page), _page(page) {
    connect(qApp, &QApplication::focusChanged, this, &FocusHold::focusChanged);
    // Sees a hide before the toolkit hands the keyboard on.
    qApp->installEventFilter(this);
    if (QWidget* focus = QApplication::focusWidget(); inPage(focus)) note(focus);
}

FocusHold::~FocusHold() {
    if (qApp) qApp->removeEventFilter(this);
}

bool FocusHold::inPage(const QWidget* widget) const {
    return widget && _page && widget != _page && _page->isAncestorOf(widget);
}

bool FocusHold::leftToItsOwner(const QWidget* widget) const {
    for (const QWidget* up = widget; up && up != _page; up = up->parentWidget())
        if (up->property(kOwnFocusProperty).toBool()) return true;
    return false;
}

void FocusHold::note(QWidget* focus) {
    _away = false;
    // The keyboard in a part that puts it back itself is not held.
    if (leftToItsOwner(focus)) {
        _held = nullptr;
        return;
    }
    _held = focus;
    _key = FocusKeeper::keyOf(focus, _page);
    _name = FocusKeeper::nameOf(focus);
    _ancestors.clear();
    for (QWidget* up = focus->parentWidget(); up && up != _page; up = up->parentWidget()) _ancestors.append(up);
}

void FocusHold::focusChanged(QWidget* old, QWidget* now) {
    if (_placing || !_page) return;
    if (_waiting) {
        if (now == _movedTo.data() || (now && now == _parked.data())) return;
        // The toolkit moves on again from where it had put the keyboard: that control went too.
        if (old && old == _movedTo.data() && gone(old, now)) {
            _movedTo = now;
            restoreLater();
            return;
        }
        // The page or the user put the keyboard somewhere: that stands.
        stop();
    }
    if (!_page->isVisible()) return;
    QWidget* window = _page->window();
    if (old && old == _held.data()) {
        if (gone(old, now)) {
            lose(now);
            return;
        }
        // A dialog or another application took the keyboard from the page's control.
        if (!now || now->window() != window) {
            _away = true;
            return;
        }
    }
    if (_away && now && now->window() == window && !(old && old->window() == window)) {
        _away = false;
        // The window has the keyboard back, elsewhere than on its control, which went meanwhile.
        if (!inPage(now) && (!_held || !_held->isVisible() || !_held->isEnabled())) {
            lose(now);
            return;
        }
    }
    if (now && now->window() == window) _away = false;
    if (inPage(now)) note(now);
}

void FocusHold::lose(QWidget* movedTo) {
    _movedTo = movedTo;
    _parked = nullptr;
    _away = false;
    _waiting = true;
    restoreLater();
}

QWidget* FocusHold::spotNear(QWidget* from) const {
    for (QWidget* up = from; up && up != _page; up = up->parentWidget())
        if (inPage(up) && up->isVisible() && up->isEnabled()) return up;
    return _page;
}

void FocusHold::hiding(QWidget* hidden) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != hidden && !hidden->isAncestorOf(focus)) || !inPage(focus) || leftToItsOwner(focus)) return;
    if (!_page->isVisible() || _page->window() != QApplication::activeWindow()) return;
    if (focus != _held.data() && !_waiting) note(focus);
    QWidget* spot = spotNear(hidden->parentWidget());
    place(spot);
    lose(spot);
    _parked = spot;
}

void FocusHold::restoreLater() {
    if (_queued) return;
    _queued = true;
    // After what was built with the change has been laid out and shown.
    QTimer::singleShot(0, this, [this] {
        _queued = false;
        restore();
    });
}

void FocusHold::restore() {
    if (!_waiting) return;
    if (!_page || !_page->isVisible()) return stop();
    QWidget* focus = QApplication::focusWidget();
    if (focus != _movedTo.data() && !(focus && focus == _parked.data())) return stop();
    if (QWidget* back = counterpart()) {
        place(back);
        note(back);
        return stop();
    }
    if (_parked) return;
    // The toolkit left the keyboard on another control of the page that shows: it may stay there
    // until its own control is back.
    if (inPage(_movedTo) && _movedTo->isVisible() && _movedTo->isEnabled()) return;
    // Meanwhile on the page, as near as it still shows to where the control was: Tab goes on
    // from there, and a key acts on nothing.
    QWidget* spot = _page;
    for (const QPointer<QWidget>& up : _ancestors)
        if (up && inPage(up) && up->isVisible() && up->isEnabled()) {
            spot = up;
            break;
        }
    place(spot);
    _parked = spot;
}

QWidget* FocusHold::counterpart() const {
    // Known by its key and its name, when one control alone is so; by its key alone only when one
    // control has that key and none of that name is there at all (its name changed with the state
    // it shows: "Saving…"). Several alike stand for nothing: none is taken for another.
    QWidget* named = nullptr;
    int sameName = 0;
    bool nameWaits = false;
    QWidget* only = nullptr;
    int alike = 0;
    for (QWidget* candidate : _page->findChildren<QWidget*>()) {
        if (FocusKeeper::keyOf(candidate, _page) != _key) continue;
        const bool usable = candidate->focusPolicy() != Qt::NoFocus && candidate->isVisible() && candidate->isEnabled();
        if (FocusKeeper::nameOf(candidate) == _name) {
            // Its own control, not usable yet, is waited for.
            if (!usable) nameWaits = true;
            else if (++sameName == 1) named = candidate;
        } else if (usable) {
            only = candidate;
            ++alike;
        }
    }
    if (sameName > 0 || nameWaits) return sameName == 1 ? named : nullptr;
    return alike == 1 ? only : nullptr;
}

void FocusHold::place(QWidget* target) {
    _placing = true;
    target->setFocus(Qt::OtherFocusReason);
    _placing = false;
}

void FocusHold::stop() {
    _waiting = false;
    _movedTo = nullptr;
    _parked = nullptr;
}

bool FocusHold::eventFilter(QObject* watched, QEvent* event) {
    if (!_page || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // A window minimised hides nothing of its page for good (its hides come from the system).
    if (event->type() == QEvent::Hide && !event->spontaneous() && widget != _page && _page->isAncestorOf(widget)) {
        hiding(widget);
        return false;
    }
    if (!_waiting) return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::EnabledChange:
        if (widget == _page || _page->isAncestorOf(widget)) restoreLater();
        break;
    case QEvent::Hide:
        if (widget == _page) stop();
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        // The user acts: from where the keyboard is now.
        if (widget->window() == _page->window()) stop();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace tamvo
