#include "widgets/desk/focus_ring.h"

#include "theme/canvas.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace tamvo {

namespace {

const QString kLayerName = QStringLiteral("focusRingLayer");

// The see-through layer in a window that the ring is drawn on, over the ring's rectangle alone:
// showing, moving or hiding it repaints only there, not the whole window under it. It takes no
// input and no focus.
class RingLayer final : public QWidget {
public:
    explicit RingLayer(QWidget* window) : QWidget(window) {
        setObjectName(kLayerName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // `ring` in the window's coordinates.
    void setRing(const QRect& ring) {
        _ring = ring;
        if (!ring.isEmpty()) setGeometry(ring);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (_ring.isEmpty()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen{QColor::fromRgba(Canvas::accent), qreal(FocusRing::kWidth)};
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal inset = FocusRing::kWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
    }

private:
    QRect _ring;
};

// Windows whose controls show the ring: ordinary windows and dialogs, not menus and tips, which
// mark their current item themselves.
bool ringWindow(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

}  // namespace

FocusRing::FocusRing(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("focusRing")); }

FocusRing::~FocusRing() { unwatchChain(); }

void FocusRing::installForApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly)) return;
    auto* ring = new FocusRing(app);
    app->installEventFilter(ring);
}

QWidget* FocusRing::layerOf(const QWidget* window) {
    return window ? window->findChild<QWidget*>(kLayerName, Qt::FindDirectChildrenOnly) : nullptr;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control || control->isWindow()) break;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A click shows where the focus went by itself; the keyboard's focus needs the ring.
        if (reason == Qt::MouseFocusReason) hide();
        else showAround(control);
        break;
    }
    case QEvent::FocusOut:
        if (watched == _control) hide();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        for (const QPointer<QWidget>& link : _watched) {
            if (link == watched) {
                place();
                break;
            }
        }
        break;
    case QEvent::Hide:
        if (watched == _control) hide();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusRing::showAround(QWidget* control) {
    QWidget* window = control->window();
    if (!ringWindow(window)) return hide();
    if (_control != control) {
        unwatchChain();
        _control = control;
        watchChain(control);
    }
    if (_layer && _layer->window() != window) _layer->hide();
    QWidget* layer = layerOf(window);
    if (!layer) layer = new RingLayer(window);
    _layer = layer;
    place();
}

void FocusRing::hide() {
    unwatchChain();
    _control = nullptr;
    if (_layer) {
        static_cast<RingLayer*>(_layer.data())->setRing({});
        _layer->hide();
    }
}

void FocusRing::place() {
    if (!_control || !_layer) return;
    if (!_control->isVisible()) return hide();
    QWidget* window = _layer->window();
    const QPoint topLeft = _control->mapTo(window, QPoint(0, 0));
    const int grow = kWidth + kGap;
    QRect ring = QRect(topLeft, _control->size()).adjusted(-grow, -grow, grow, grow);
    // Where the control is cut off by a scrolled parent, so is its ring.
    QRect shown = window->rect();
    for (QWidget* parent = _control->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        shown &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size()).adjusted(-grow, -grow, grow, grow);
    ring &= shown;
    static_cast<RingLayer*>(_layer.data())->setRing(ring);
    _layer->show();
    _layer->raise();
}

void FocusRing::watchChain(QWidget* control) {
    for (QWidget* link = control; link && !link->isWindow(); link = link->parentWidget()) _watched.emplace_back(link);
}

void FocusRing::unwatchChain() { _watched.clear(); }

}  // namespace tamvo
