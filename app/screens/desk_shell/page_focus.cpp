#include "screens/desk_shell/page_focus.h"

#include "widgets/desk/focus_keeper.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTimer>

namespace tamvo {

PageArrival::PageArrival(QWidget* page, QString key, QString name)
    : QObject(page), _page(page), _key(std::move(key)), _name(std::move(name)) {
    qApp->installEventFilter(this);
    placeLater();
}

PageArrival::~PageArrival() {
    if (qApp) qApp->removeEventFilter(this);
}

void PageArrival::placeLater() {
    if (_queued || !_waiting) return;
    _queued = true;
    // After the page has laid out what it just showed.
    QTimer::singleShot(0, this, [this] {
        _queued = false;
        place();
    });
}

void PageArrival::place() {
    if (!_waiting || !_page || !_page->isVisible()) return;
    QWidget* focus = QApplication::focusWidget();
    if (!_key.isEmpty()) {
        if (QWidget* back = FocusKeeper::find(_page, _key, _name)) {
            _placed = back;
            back->setFocus(Qt::OtherFocusReason);
            stop();
            return;
        }
    }
    // Something inside the page has the keyboard: it stays there (until the control of the key shows).
    if (focus && _page->isAncestorOf(focus)) {
        if (_key.isEmpty()) stop();
        return;
    }
    if (QWidget* first = FocusKeeper::firstControl(_page)) {
        _placed = first;
        first->setFocus(Qt::OtherFocusReason);
        if (_key.isEmpty()) stop();
    }
}

void PageArrival::stop() {
    if (!_waiting) return;
    _waiting = false;
    if (qApp) qApp->removeEventFilter(this);
}

bool PageArrival::eventFilter(QObject* watched, QEvent* event) {
    if (!_waiting || !_page) return false;
    switch (event->type()) {
    case QEvent::Show:
        if (auto* w = qobject_cast<QWidget*>(watched); w && (w == _page || _page->isAncestorOf(w))) placeLater();
        break;
    case QEvent::FocusIn: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w == _placed || w->window() != _page->window()) break;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The keyboard went elsewhere than where this put it: into the page (a page that places it
        // itself), or by the user's hand. The toolkit's own moves (the window coming to the
        // front, the old page going) leave the page to place it.
        const bool byHand = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                            reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        if (_page->isAncestorOf(w) || byHand) stop();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        // The user acts: whatever shows later takes nothing from them.
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == _page->window()) stop();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace tamvo
