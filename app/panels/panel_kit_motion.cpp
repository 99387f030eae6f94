#include "panels/panel_kit.h"

#include "os/window_sprites.h"
#include "panels/orb_atlas.h"

#include <QDir>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>

namespace tamvo {

namespace {

struct OrbAtlasStore {
    QString pathOverride;
    std::optional<QFuture<QImage>> future;
};

OrbAtlasStore& orbAtlasStore() {
    static OrbAtlasStore store;
    return store;
}

// The atlas's frames at one shown edge (in device pixels), in the atlas's own 12 × 10 layout,
// each scaled the first time it is shown. The cells' memory is only touched as they are made.
struct ScaledOrbFrames {
    qint64 atlasKey = 0;
    QImage frames;
    std::bitset<AssistantOrb::kFrames> made;
};

struct ScaledOrbStore {
    std::map<int, ScaledOrbFrames> byEdge;
    int scaled = 0;
};

ScaledOrbStore& scaledOrbStore() {
    static ScaledOrbStore store;
    return store;
}

// Where `frame` of `atlas` sits, scaled to `edge` device pixels, in the image returned (a null
// image when the atlas has no such cell).
const QImage& scaledOrbFrame(const QImage& atlas, int frame, int edge, QRect& source) {
    static const QImage none;
    const QRect cell = AssistantOrb::cellRect(frame, atlas.width() / AssistantOrb::kColumns);
    if (atlas.isNull() || cell.isEmpty() || !atlas.rect().contains(cell) || edge < 1) return none;
    if (edge == cell.width()) {
        // Decoded at the size shown: the atlas is its own scaled copy.
        source = cell;
        return atlas;
    }
    ScaledOrbStore& store = scaledOrbStore();
    ScaledOrbFrames& scaled = store.byEdge[edge];
    if (scaled.frames.isNull() || scaled.atlasKey != atlas.cacheKey()) {
        scaled.frames = QImage(AssistantOrb::kColumns * edge, AssistantOrb::kRows * edge,
                               QImage::Format_ARGB32_Premultiplied);
        scaled.atlasKey = atlas.cacheKey();
        scaled.made.reset();
    }
    if (scaled.frames.isNull()) return none;
    source = QRect((frame % AssistantOrb::kColumns) * edge, (frame / AssistantOrb::kColumns) * edge, edge, edge);
    const auto index = static_cast<size_t>(frame);
    if (!scaled.made.test(index)) {
        // Drawn as the orb drew each frame before: the cell onto the square with smooth filtering.
        QPainter painter(&scaled.frames);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(source, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(source), atlas, cell);
        scaled.made.set(index);
        ++store.scaled;
    }
    return scaled.frames;
}

// Lets go of the frames scaled to `edge` (they are made again as they are painted).
void releaseScaledOrbFrames(int edge) { scaledOrbStore().byEdge.erase(edge); }

static_assert(AssistantOrb::kColumns == orbatlas::kColumns && AssistantOrb::kRows == orbatlas::kRows &&
              AssistantOrb::kCell == orbatlas::kCell);

// The atlas with cells of `cell` px: the one the build baked when it has one of that size and the
// shipped asset is asked for, else the asset decoded now.
QImage loadOrbAtlas(const QString& path, int cell, bool shippedAsset) {
    if (shippedAsset) {
        if (std::optional<QImage> baked = orbatlas::baked(cell)) return *baked;
    }
    return orbatlas::decode(path, cell);
}

double clamp01(double v) {
    if (!std::isfinite(v)) return 0;
    return std::clamp(v, 0.0, 1.0);
}

QColor mixColors(const QColor& a, const QColor& b, qreal t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QColor waveformIdleColor(bool onDark) {
    return onDark ? QColor(255, 255, 255, 64) : withOpacity(panelpalette::ink, 0.18);
}

QColor waveformActiveColor(bool onDark) { return onDark ? panelpalette::lightBronze : panelpalette::bronze; }

}  // namespace

// ---------------------------------------------------------------------------------------------

QString thinkingLabel(const QString& text) {
    QString label = text;
    label.remove(QStringLiteral("**"));
    label.remove(QStringLiteral("__"));
    const qsizetype lineBreak = label.indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0) label.truncate(lineBreak);
    label = label.trimmed();
    return label.isEmpty() ? QStringLiteral("Thinking") : label;
}

Thinking::Thinking(QString headline, bool muted, QWidget* parent)
    : QWidget(parent), _headline(std::move(headline)), _muted(muted),
      _clock(new KitClock(this, kPeriod, KitClock::Repeat::restart)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(thinkingLabel(_headline));
    // The dots change every quarter period: one tick each, not one a frame.
    _clock->setTickInterval(Millis(kPeriod.count() / 4));
    connect(_clock, &KitClock::ticked, this, [this, last = -1]() mutable {
        const int now = dots();
        if (now == last) return;  // the text never moves; only the dots do
        last = now;
        update();
    });
    _clock->start();
}

int Thinking::dotCount(qreal t) {
    if (!std::isfinite(t)) return 0;
    return std::clamp(static_cast<int>(std::floor(t * 4)), 0, 3);
}

int Thinking::dots() const { return dotCount(_clock->value()); }

void Thinking::setHeadline(const QString& headline) {
    if (_headline == headline) return;
    _headline = headline;
    setAccessibleName(thinkingLabel(_headline));
    updateGeometry();
    update();
}

void Thinking::setMuted(bool muted) {
    if (_muted == muted) return;
    _muted = muted;
    update();
}

QSize Thinking::sizeHint() const {
    const QFontMetrics metrics(panelFont(kFontSize, QFont::Medium));
    // One spare pixel: the eliding below must not cut a text given exactly its own width.
    return {metrics.horizontalAdvance(thinkingLabel(_headline)) + 3 + kDotsBox, metrics.height()};
}

QSize Thinking::minimumSizeHint() const {
    const QFontMetrics metrics(panelFont(kFontSize, QFont::Medium));
    return {kDotsBox + metrics.horizontalAdvance(QStringLiteral("…")), metrics.height()};
}

QString Thinking::shownLabel() const {
    const QFontMetrics metrics(panelFont(kFontSize, QFont::Medium));
    // The text gives way before the dots do.
    return metrics.elidedText(thinkingLabel(_headline), Qt::ElideRight, std::max(0, width() - kDotsBox - 2));
}

QColor Thinking::textColor() const { return _muted ? panelpalette::mutedInk : panelpalette::ink; }

void Thinking::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = panelFont(kFontSize, QFont::Medium);
    const QFontMetrics metrics(font);
    const QString label = shownLabel();
    painter.setFont(font);
    painter.setPen(textColor());
    const int textWidth = metrics.horizontalAdvance(label);
    painter.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.setPen(Qt::NoPen);
    painter.setBrush(panelpalette::lightBronze);
    const qreal baseline = (height() + metrics.ascent() - metrics.descent()) / 2.0;
    const int count = dots();
    for (int i = 0; i < count; ++i) {
        painter.drawEllipse(QPointF(textWidth + 4 + i * 5.0, baseline - 1.6), 1.6, 1.6);
    }
}

// ---------------------------------------------------------------------------------------------

QFuture<QImage> AssistantOrb::loadAtlas() {
    OrbAtlasStore& store = orbAtlasStore();
    if (!store.future) {
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        store.future = QtConcurrent::run(loadOrbAtlas, atlasPath(), atlasCellFor(ratio), store.pathOverride.isEmpty());
    }
    return *store.future;
}

int AssistantOrb::atlasCellFor(qreal pixelRatio) {
    if (!std::isfinite(pixelRatio) || pixelRatio <= 0) pixelRatio = 1;
    return std::clamp(static_cast<int>(std::ceil(kLargestShownEdge * pixelRatio - 0.01)), 1, kCell);
}

QString AssistantOrb::atlasPath() {
    const OrbAtlasStore& store = orbAtlasStore();
    if (!store.pathOverride.isEmpty()) return store.pathOverride;
    return QDir(QCoreApplication::applicationDirPath()).filePath(kAtlasAsset);
}

void AssistantOrb::resetAtlasForTesting(const QString& path) {
    OrbAtlasStore& store = orbAtlasStore();
    if (store.future) store.future->waitForFinished();
    store.future.reset();
    store.pathOverride = path;
}

int AssistantOrb::frameFor(qreal t) {
    if (!std::isfinite(t)) return 0;
    return std::clamp(static_cast<int>(std::lround(t * (kFrames - 1))), 0, kFrames - 1);
}

QRect AssistantOrb::cellRect(int frame, int cell) {
    frame = std::clamp(frame, 0, kFrames - 1);
    cell = std::max(cell, 0);
    return {(frame % kColumns) * cell, (frame / kColumns) * cell, cell, cell};
}

AssistantOrb::AssistantOrb(int size, QWidget* parent)
    : QWidget(parent), _size(std::max(1, size)), _clock(new KitClock(this, kEachWay, KitClock::Repeat::reverse)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(_size, _size);
    setFocusPolicy(Qt::NoFocus);
    // The frame changes about every 34 ms; the clock wakes up only then, not every 16 ms.
    _clock->setSteps(kFrames - 1);
    connect(_clock, &KitClock::ticked, this, &AssistantOrb::_onTick);
    connect(_clock, &KitClock::tickingChanged, this, &AssistantOrb::_onTickingChanged);
    _unsettledAt = clock().monotonic();
    _waitForAtlas();
}

AssistantOrb::~AssistantOrb() {
    // The clock stops as the widget hides on its way out, past the point of taking a call.
    QObject::disconnect(_clock, nullptr, this, nullptr);
}

QCoro::Task<void> AssistantOrb::_waitForAtlas() {
    QPointer<AssistantOrb> self(this);
    QFuture<QImage> future = loadAtlas();
    const QImage atlas = co_await future;
    if (!self) co_return;
    // A missing or unreadable atlas keeps the gradient circle for good, and nothing ticks.
    if (atlas.isNull()) co_return;
    self->_atlas = atlas;
    self->_repaint();
    self->_clock->start();
}

void AssistantOrb::_onTick() {
    const int next = frameFor(_clock->value());
    if (next == _frame) return;
    _frame = next;
    if (_copyFrame()) return;
    _repaint();
}

void AssistantOrb::_onTickingChanged(bool ticking) {
    if (ticking) {
        // Shown again or moving again: the window settles before a sheet is made.
        _unsettledAt = clock().monotonic();
        return;
    }
    // Standing still (hidden, or motion no longer wanted): the window's own pixels get the frame
    // the display shows, for the exposes to come; a later start waits for a fresh sheet.
    _dropSheet();
    if (std::exchange(_copiedPastPaint, false)) _repaint();
}

void AssistantOrb::_repaint() {
    _ownRepaint = true;
    update();
}

bool AssistantOrb::_copyFrame() {
    if (!_sheet) {
        if (!_sheetPossible()) return false;
        _makeSheet();
        if (!_sheet) return false;
    }
    if (_play()) return true;
    if (!_sheet->draw(_frame, _sheetPart, _sheetAt)) {
        _unsettled();
        return false;
    }
    ++_copies;
    _copiedPastPaint = true;
    return true;
}

bool AssistantOrb::_sheetPossible() const {
    // Not while a repaint of its own is on its way either: that paint would spoil the new sheet.
    if (_atlas.isNull() || _ownRepaint || !isVisible() || clock().monotonic() - _unsettledAt < _settle) return false;
    const QWidget* top = window();
    const QWindow* handle = top ? top->windowHandle() : nullptr;
    if (!handle || !handle->isExposed() || !os::windowSprites().keepsSheetsFor(handle)) return false;
    // Whole device pixels only: the copy lands on exactly the pixels Qt paints.
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::round(ratio)) return false;
    // Drawn straight, and seen through one rectangle (a parent may clip the square, but no opaque
    // neighbour cuts into it): an effect on the way (the dimming of a disabled button) or a
    // ragged clip leaves painting to Qt.
    for (const QWidget* w = this; w; w = w->parentWidget()) {
        if (w->graphicsEffect()) return false;
        if (w->isWindow()) break;
    }
    const QRegion seen = visibleRegion();
    return seen.rectCount() == 1 && !seen.boundingRect().isEmpty();
}

void AssistantOrb::_makeSheet() {
    QWidget* top = window();
    const qreal ratio = devicePixelRatioF();
    const int cell = static_cast<int>(std::lround(_size * ratio));
    std::unique_ptr<os::SpriteSheet> sheet = os::windowSprites().create(top->windowHandle(), cell, kFrames);
    if (sheet) {
        // Each frame as the window shows it: the window rendered over the orb's square with the orb
        // on that frame (and whatever covers it drawn too), handed over one cell at a time.
        const QPoint inWindow = mapTo(top, QPoint(0, 0));
        const QRegion square(QRect(inWindow, size()));
        QImage one(cell, cell, QImage::Format_ARGB32_Premultiplied);
        one.setDevicePixelRatio(ratio);
        const int shown = _frame;
        _makingSheet = true;
        for (int frame = 0; frame < kFrames; ++frame) {
            _frame = frame;
            one.fill(Qt::transparent);
            top->render(&one, QPoint(), square);
            sheet->put(frame, one);
        }
        _frame = shown;
        _makingSheet = false;
        if (sheet->ready()) {
            _sheet = std::move(sheet);
            // Only the part of the square that is seen: what lies past a clip is some other
            // widget's, and that one may change without the orb hearing of it.
            const QRect seen = visibleRegion().boundingRect();
            const auto device = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
            _sheetPart = QRect(device(seen.x()), device(seen.y()), device(seen.width()), device(seen.height()))
                             .intersected(QRect(0, 0, cell, cell));
            _sheetAt = QPoint(device(inWindow.x()), device(inWindow.y())) + _sheetPart.topLeft();
            _sheetMadeAt = clock().monotonic();
            // The display keeps the frames now; the few paints still to come scale theirs again.
            releaseScaledOrbFrames(static_cast<int>(std::ceil(_size * ratio)));
            return;
        }
    }
    // Not to be had for this window (a display that keeps no pictures, an unusual visual): asked
    // again only after the longest wait.
    _settle = kSettleAtMost;
    _unsettledAt = clock().monotonic();
}

bool AssistantOrb::_play() {
    if (_playing) return true;
    // The clock's own timing, as values: the display runs it on another thread. The steady clock's
    // moment `now` is `now - origin` into the clock's running time.
    const std::chrono::nanoseconds origin = clock().monotonic() - _clock->elapsed();
    os::SpriteSheet::Schedule schedule = [origin](std::chrono::nanoseconds now) {
        const std::chrono::nanoseconds elapsed = now - origin;
        const int frame = frameFor(KitClock::valueAt(kEachWay, KitClock::Repeat::reverse, elapsed));
        return os::SpriteSheet::Due{frame, origin + KitClock::nextStepAt(kEachWay, KitClock::Repeat::reverse,
                                                                         kFrames - 1, elapsed)};
    };
    if (!_sheet->play(std::move(schedule), _sheetPart, _sheetAt)) return false;
    _playing = true;
    _copiedPastPaint = true;
    _clock->setSilent(true);
    return true;
}

void AssistantOrb::_stopPlaying() {
    if (!_playing) return;
    // Once stop() returns the display makes no copy any more: whatever is drawn next lies over it.
    if (_sheet) _sheet->stop();
    _playing = false;
    _frame = frameFor(_clock->value());
    _clock->setSilent(false);
}

void AssistantOrb::_dropSheet() {
    _stopPlaying();
    _sheet.reset();
}

void AssistantOrb::_unsettled() {
    _unsettledAt = clock().monotonic();
    _stopPlaying();
    if (!_sheet) return;
    // A sheet spoiled soon after it was made: something keeps repainting around the orb, so the
    // next one waits twice as long (up to kSettleAtMost); one that lasted goes back to the short wait.
    const bool shortLived = _unsettledAt - _sheetMadeAt < std::chrono::nanoseconds(kSettleAtMost);
    _settle = shortLived ? std::min(_settle * 2, kSettleAtMost) : kSettle;
    _sheet.reset();
}

void AssistantOrb::setEdge(int size) {
    size = std::max(1, size);
    if (size == _size) return;
    _size = size;
    setFixedSize(size, size);
    _dropSheet();
    _unsettled();
    _repaint();
}

void AssistantOrb::setOpacity(qreal opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == _opacity) return;
    _opacity = opacity;
    _dropSheet();
    _unsettled();
    _repaint();
}

int AssistantOrb::scaledFrameCount() { return scaledOrbStore().scaled; }

void AssistantOrb::paintEvent(QPaintEvent*) {
    if (!_makingSheet) {
        ++_paints;
        // A repaint the orb did not ask for: something around or over it changed, or the window
        // was exposed. The sheet may no longer match the window, and the window's pixels now hold
        // the current frame again.
        if (!std::exchange(_ownRepaint, false)) _unsettled();
        _copiedPastPaint = false;
    }
    QPainter painter(this);
    painter.setOpacity(_opacity);
    const QRectF target(rect());
    const int edge = static_cast<int>(std::ceil(_size * devicePixelRatioF()));
    QRect source;
    const QImage& frames = scaledOrbFrame(_atlas, _frame, edge, source);
    if (frames.isNull()) {
        paintOrb(painter, target, _atlas, _frame);
        return;
    }
    // One copy of a cell already at the size it is shown.
    painter.drawImage(target, frames, QRectF(source));
}

void paintOrb(QPainter& painter, const QRectF& target, const QImage& atlas, int frame) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect cell = AssistantOrb::cellRect(frame, atlas.width() / AssistantOrb::kColumns);
    if (!atlas.isNull() && !cell.isEmpty() && atlas.rect().contains(cell)) {
        painter.drawImage(target, atlas, cell);
    } else {
        // The same body as the atlas frames draw (a little inside the square, which leaves room for
        // their halo), so the orb does not jump when the atlas arrives.
        const QRectF body = target.adjusted(target.width() * 0.1, target.height() * 0.1, -target.width() * 0.1,
                                            -target.height() * 0.1);
        QRadialGradient fill(body.center(), body.width() / 2.0,
                             body.center() - QPointF(body.width() * 0.12, body.height() * 0.14));
        fill.setColorAt(0, QColor(0xFF, 0xE2, 0xA8));
        fill.setColorAt(0.55, QColor(0xD9, 0xA4, 0x5B));
        fill.setColorAt(1, panelpalette::bronze);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(body);
    }
    painter.restore();
}

// ---------------------------------------------------------------------------------------------

InkProgress::InkProgress(QWidget* parent)
    : QWidget(parent), _clock(new KitClock(this, kPeriod, KitClock::Repeat::restart)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    connect(_clock, &KitClock::ticked, this, qOverload<>(&QWidget::update));
    _clock->start();
}

qreal InkProgress::segmentLeft(qreal width, qreal t) {
    return width * (1 - kSegment) * (std::sin(2 * std::numbers::pi * t) + 1) / 2;
}

void InkProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(panelpalette::bronze, 0.12));
    painter.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    const qreal left = segmentLeft(w, _clock->value());
    const qreal length = w * kSegment;
    QLinearGradient fade(left, 0, left + length, 0);
    fade.setColorAt(0, withOpacity(panelpalette::bronze, 0));
    fade.setColorAt(0.5, panelpalette::bronze);
    fade.setColorAt(1, withOpacity(panelpalette::bronze, 0));
    painter.setBrush(fade);
    painter.drawRoundedRect(QRectF(left, 0, length, h), h / 2, h / 2);
}

// ---------------------------------------------------------------------------------------------

std::array<double, 5> waveformBars(const std::vector<double>& levels) {
    std::array<double, 5> l{};
    for (size_t i = 0; i < l.size() && i < levels.size(); ++i) l[i] = clamp01(levels[i]);
    return {
        (0.65 * l[0] + 0.35 * l[1]) * 0.62,
        (0.6 * l[1] + 0.4 * l[2]) * 0.88,
        std::max(l[2], (l[1] + l[3]) / 2),
        (0.6 * l[3] + 0.4 * l[2]) * 0.88,
        (0.65 * l[4] + 0.35 * l[3]) * 0.62,
    };
}

double waveformBarHeight(double value) { return value <= kWaveformIdleThreshold ? 3.0 : 3.0 + 11.0 * value; }

Waveform::Waveform(bool onDark, QWidget* parent) : QWidget(parent), _onDark(onDark) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    setAccessibleName(QStringLiteral("Level"));
}

Waveform::~Waveform() { QObject::disconnect(_follow); }

void Waveform::setLevels(const std::vector<double>& levels) {
    const std::array<double, 5> next = waveformBars(levels);
    if (next == _target) return;
    // The animation continues from what is drawn now.
    const std::array<double, 5> shown = _easing ? [this] {
        std::array<double, 5> values{};
        const double p = std::clamp(std::chrono::duration<double>(clock().monotonic() - _easeStart) /
                                        std::chrono::duration<double>(kEase), 0.0, 1.0);
        const double e = 1 - (1 - p) * (1 - p) * (1 - p);
        for (size_t i = 0; i < values.size(); ++i) values[i] = _from[i] + (_target[i] - _from[i]) * e;
        return values;
    }() : _target;
    _from = shown;
    _target = next;
    if (panelReducedMotion() || !isVisible()) {
        _easing = false;
        _timer.reset();
        update();
        return;
    }
    _easeStart = clock().monotonic();
    _easing = true;
    if (!_timer) _timer = clock().periodic(KitClock::kTick, [this] { _tick(); });
    update();
}

void Waveform::_tick() {
    if (clock().monotonic() - _easeStart >= kEase) {
        _easing = false;
        _timer.reset();
    }
    update();
}

std::array<double, 5> Waveform::shownHeights() const {
    std::array<double, 5> heights{};
    double e = 1;
    if (_easing) {
        const double p = std::clamp(std::chrono::duration<double>(clock().monotonic() - _easeStart) /
                                        std::chrono::duration<double>(kEase), 0.0, 1.0);
        e = 1 - (1 - p) * (1 - p) * (1 - p);  // ease out
    }
    for (size_t i = 0; i < heights.size(); ++i) {
        const double from = waveformBarHeight(_from[i]);
        const double to = waveformBarHeight(_target[i]);
        heights[i] = _easing ? from + (to - from) * e : to;
    }
    return heights;
}

QColor Waveform::shownColor(int i) const {
    if (i < 0 || i >= 5) return {};
    const auto index = static_cast<size_t>(i);
    const qreal to = _target[index] > kWaveformIdleThreshold ? 1 : 0;
    qreal active = to;
    if (_easing) {
        const qreal from = _from[index] > kWaveformIdleThreshold ? 1 : 0;
        const double p = std::clamp(std::chrono::duration<double>(clock().monotonic() - _easeStart) /
                                        std::chrono::duration<double>(kEase), 0.0, 1.0);
        active = from + (to - from) * (1 - (1 - p) * (1 - p) * (1 - p));
    }
    return mixColors(waveformIdleColor(_onDark), waveformActiveColor(_onDark), active);
}

void Waveform::setOnDark(bool onDark) {
    if (_onDark == onDark) return;
    _onDark = onDark;
    update();
}

void Waveform::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const std::array<double, 5> heights = shownHeights();
    constexpr qreal barWidth = 3;
    // Five bars spread across the width with equal gaps between them.
    const qreal gap = (width() - 5 * barWidth) / 4.0;
    for (int i = 0; i < 5; ++i) {
        const qreal h = std::min<qreal>(heights[static_cast<size_t>(i)], height());
        const QRectF bar(i * (barWidth + gap), (height() - h) / 2.0, barWidth, h);
        painter.setBrush(shownColor(i));
        painter.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
}

}  // namespace tamvo
