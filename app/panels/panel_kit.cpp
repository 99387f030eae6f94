#include "panels/panel_kit.h"

#include "engine/engine.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tamvo {

namespace {

QPointer<uiengine::Engine>& boundEngine() {
    static QPointer<uiengine::Engine> engine;
    return engine;
}

// A soft shadow: a few widening, fading rounded rectangles under the shape.
void paintSoftShadow(QPainter& painter, const QRectF& shape, qreal radius, int spread, qreal strength) {
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = spread; i >= 1; --i) {
        const qreal alpha = strength * (1.0 - static_cast<qreal>(i) / (spread + 1)) / spread;
        painter.setBrush(QColor(40, 30, 15, static_cast<int>(std::lround(255 * alpha))));
        const QRectF r = shape.adjusted(-i * 0.8, -i * 0.6, i * 0.8, i * 1.1);
        painter.drawRoundedRect(r, radius + i * 0.8, radius + i * 0.8);
    }
    painter.restore();
}

}  // namespace

QColor withOpacity(const QColor& color, qreal opacity) {
    QColor c = color;
    c.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return c;
}

void applyPanelFieldColours(QWidget* field) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, panelpalette::ink);
    palette.setColor(QPalette::PlaceholderText, panelpalette::grey);
    palette.setColor(QPalette::Highlight, withOpacity(panelpalette::bronze, 0.28));
    palette.setColor(QPalette::HighlightedText, panelpalette::ink);
    field->setPalette(palette);
}

bool replaceLayoutChild(QWidget* owner, QPointer<QWidget>& slot, QWidget* child) {
    if (slot == child) return false;
    if (slot) {
        owner->layout()->removeWidget(slot);
        slot->hide();
        slot->deleteLater();
    }
    slot = child;
    if (child) {
        owner->layout()->addWidget(child);
        child->show();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

QFont panelFont(qreal pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

PanelTextStyle panelTextStyle() { return {panelFont(), panelpalette::ink}; }

// ---------------------------------------------------------------------------------------------

void bindPanelEngine(uiengine::Engine* engine) { boundEngine() = engine; }

uiengine::Engine* panelEngine() { return boundEngine().data(); }

bool panelReducedMotion() {
    const uiengine::Engine* engine = panelEngine();
    return engine && engine->animationsDisabled();
}

void runAfterFrame(QWidget* widget, std::function<void()> callback) {
    QPointer<QWidget> guarded(widget);
    auto run = [guarded, callback = std::move(callback)] {
        if (guarded) callback();
    };
    uiengine::Engine* engine = panelEngine();
    const uiengine::ViewId view = engine && widget ? engine->viewForWidget(widget) : 0;
    if (view != 0) {
        engine->addPostFrameCallback(view, [run](uiengine::ViewId) { run(); });
        return;
    }
    QTimer::singleShot(0, widget ? static_cast<QObject*>(widget) : qApp, run);
}

// ---------------------------------------------------------------------------------------------

KitClock::KitClock(QWidget* owner, Millis period, Repeat repeat)
    : QObject(owner), _owner(owner), _period(std::max(period, Millis{1})), _repeat(repeat) {
    if (owner) owner->installEventFilter(this);
}

KitClock::~KitClock() { QObject::disconnect(_motion); }

qreal KitClock::valueAt(Millis period, Repeat repeat, std::chrono::nanoseconds elapsed) {
    const auto each = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(period, Millis{1})).count();
    if (elapsed.count() <= 0) return 0;
    if (repeat == Repeat::restart) return static_cast<qreal>(elapsed.count() % each) / static_cast<qreal>(each);
    const auto inCycle = elapsed.count() % (2 * each);
    const qreal part = static_cast<qreal>(inCycle) / static_cast<qreal>(each);
    return part <= 1 ? part : 2 - part;
}

void KitClock::start() {
    if (_started) return;
    _started = true;
    _sync();
}

void KitClock::setTickInterval(Millis interval) {
    interval = std::max(interval, Millis{1});
    if (interval == _tickInterval) return;
    _tickInterval = interval;
    // Restarted on the new interval; the value keeps its time.
    if (_timer) _arm();
}

void KitClock::setSteps(int steps) {
    steps = std::max(steps, 0);
    if (steps == _steps) return;
    _steps = steps;
    if (_timer) _arm();
}

void KitClock::setSilent(bool silent) {
    if (silent == _silent) return;
    _silent = silent;
    if (!_running) return;
    // The value runs on from where it is either way; only the timer comes or goes.
    if (_silent) _timer.reset();
    else _arm();
}

void KitClock::_arm() {
    _timer.reset();
    // One timer for all the steps, each wait timed for the moment the step changes.
    if (_steps > 0) _timer = clock().repeating([this] { return _untilNextStep(); }, [this] { emit ticked(); });
    else _timer = clock().periodic(_tickInterval, [this] { emit ticked(); });
}

std::chrono::nanoseconds KitClock::nextStepAt(Millis period, Repeat repeat, int steps,
                                              std::chrono::nanoseconds elapsed) {
    // The step round(value × steps) changes where value × steps crosses a half: at the odd
    // multiples of one half-step, P / (2 steps), of running time. Rising it changes on reaching
    // the mark; falling (the second half of a reversing cycle) only once past it.
    const qint64 each = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(period, Millis{1})).count();
    const qint64 halves = 2 * static_cast<qint64>(std::max(steps, 1));
    const qint64 cycle = repeat == Repeat::restart ? each : 2 * each;
    const qint64 at = std::max<qint64>(elapsed.count(), 0);
    const qint64 base = at - at % cycle;
    const qint64 inCycle = at % cycle;
    const qint64 marks = repeat == Repeat::restart ? halves : 2 * halves;
    const auto due = [&](qint64 mark) {
        const qint64 exact = mark * each;  // the moment, times `halves`
        const bool rising = mark < halves;
        return rising ? (exact + halves - 1) / halves : exact / halves + 1;
    };
    // Restarting, the value falls back to 0 at the end of the cycle; reversing, the next cycle's
    // first change follows.
    qint64 best = repeat == Repeat::restart ? cycle : cycle + due(1);
    const qint64 reached = inCycle * halves / each;
    for (qint64 mark = reached - 1; mark <= reached + 2; ++mark) {
        if (mark < 1 || mark % 2 == 0 || mark >= marks) continue;
        const qint64 when = due(mark);
        if (when > inCycle) best = std::min(best, when);
    }
    return std::chrono::nanoseconds(base + best);
}

Millis KitClock::_untilNextStep() const {
    const std::chrono::nanoseconds elapsed = _accumulated + (clock().monotonic() - _runningSince);
    const std::chrono::nanoseconds next = nextStepAt(_period, _repeat, _steps, elapsed);
    return std::max(std::chrono::ceil<Millis>(next - elapsed), Millis{1});
}

void KitClock::stop() {
    if (!_started) return;
    _started = false;
    _sync();
}

std::chrono::nanoseconds KitClock::elapsed() const {
    if (!_running) return _accumulated;
    return _accumulated + (clock().monotonic() - _runningSince);
}

qreal KitClock::value() const { return valueAt(_period, _repeat, elapsed()); }

void KitClock::_sync() {
    uiengine::Engine* engine = panelEngine();
    if (engine && !_motion) {
        _motion = connect(engine, &uiengine::Engine::animationsDisabledChanged, this, [this] { _sync(); });
    }
    const bool shouldTick = _started && _owner && _owner->isVisible() && !panelReducedMotion();
    if (shouldTick && !_running) {
        _runningSince = clock().monotonic();
        _running = true;
        if (!_silent) _arm();
        emit tickingChanged(true);
        if (!_silent) emit ticked();
    } else if (!shouldTick && _running) {
        // The value holds where it is, so nothing needs drawing again; and the owner may be
        // hiding on its way out (a widget's destructor hides it), past the point of taking a tick.
        _accumulated += clock().monotonic() - _runningSince;
        _running = false;
        _timer.reset();
        emit tickingChanged(false);
    }
}

bool KitClock::eventFilter(QObject* watched, QEvent* event) {
    // Visibility is already updated when these arrive, for the widget itself and for the
    // children of a window that is shown or hidden.
    if (watched == _owner && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) _sync();
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

void paintSurface(QPainter& painter, const QRectF& card, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintSoftShadow(painter, card, radius, 5, 0.22);
    painter.setPen(QPen(withOpacity(panelpalette::bronze, 0.16), 1));
    painter.setBrush(panelpalette::cream);
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

Surface::Surface(QWidget* child, qreal radius, QWidget* parent) : QWidget(parent), _radius(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
    layout->setSpacing(0);
    setChild(child);
    declareWindowShape(*this, kShadowMargin, radius);
}

void Surface::setChild(QWidget* child) { replaceLayoutChild(this, _child, child); }

void Surface::setRadius(qreal radius) {
    if (_radius == radius) return;
    _radius = radius;
    declareWindowShape(*this, kShadowMargin, radius);
    update();
}

QRectF Surface::cardRect() const {
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void Surface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSurface(painter, cardRect(), _radius);
}

Surface* surface(QWidget* child, qreal radius) { return new Surface(child, radius); }

void declareWindowShape(QWidget& widget, qreal inset, qreal radius) {
    widget.setProperty("windowShapeInset", inset);
    widget.setProperty("windowShapeRadius", radius);
}

// ---------------------------------------------------------------------------------------------

void paintFrostedSurface(QPainter& painter, const QRectF& card, qreal radius, qreal hover, qreal glow) {
    hover = std::clamp(hover, 0.0, 1.0);
    glow = std::clamp(glow, 0.0, 1.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintSoftShadow(painter, card, radius, 5, 0.20);
    if (glow > 0) {
        painter.setPen(Qt::NoPen);
        for (int i = 4; i >= 1; --i) {
            painter.setBrush(withOpacity(panelpalette::bronze, glow * 0.05 * (5 - i)));
            painter.drawRoundedRect(card.adjusted(-i, -i, i, i), radius + i, radius + i);
        }
    }
    // Two warm off-white tones, top left to bottom right, slightly translucent; lighter on hover.
    const QColor from = QColor(252, 250, 245).lighter(100 + static_cast<int>(2 * hover));
    const QColor to = QColor(242, 236, 226).lighter(100 + static_cast<int>(4 * hover));
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0, withOpacity(from, 0.92 + 0.05 * hover));
    fill.setColorAt(1, withOpacity(to, 0.88 + 0.07 * hover));
    painter.setBrush(fill);
    painter.setPen(QPen(withOpacity(panelpalette::bronze, 0.22 + 0.28 * hover), 1));
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // A faint highlight along the top edge gives the glass its sheen.
    QLinearGradient sheen(card.topLeft(), QPointF(card.left(), card.top() + std::min(card.height(), 18.0)));
    sheen.setColorAt(0, QColor(255, 255, 255, 90));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sheen);
    painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter.restore();
}

}  // namespace tamvo
