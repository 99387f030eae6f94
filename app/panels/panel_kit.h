#pragma once

// The small drawing kit shared by the assistant panel and the capture panels: palette and text
// style, the card and frosted surfaces, the button primitives, the size-reporting wrapper, the
// animated orb, the thinking headline, the progress line, the level meter and the vector glyphs.
// Plain QPainter drawing, no style sheets, no hover or pressed looks. Every animation runs on the
// process clock (tamvo::clock()) and only while its widget is shown and motion is allowed.

#include "clock/clock.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace uiengine {
class Engine;
}

namespace tamvo::os {
class SpriteSheet;
}

namespace tamvo {

// ---------------------------------------------------------------------------------------------
// Palette (ARGB). The names are the ones every panel uses.
namespace panelpalette {
inline const QColor ink = QColor::fromRgba(0xFF1A1816u);          // text and strong strokes
inline const QColor mutedInk = QColor::fromRgba(0xFF403D38u);     // secondary text, dock icons
inline const QColor grey = QColor::fromRgba(0xFF78736Eu);         // tertiary text, placeholder
inline const QColor lightGrey = QColor::fromRgba(0xFF96918Cu);    // pager, small glyphs
inline const QColor bronze = QColor::fromRgba(0xFF8B6B3Du);       // accent: borders, active bars, send
inline const QColor lightBronze = QColor::fromRgba(0xFFAB9374u);  // thinking dots, bars on dark
inline const QColor cream = QColor::fromRgba(0xFFF9F7F2u);        // card and composer fill
inline const QColor amberTint = QColor::fromRgba(0x1FD97706u);    // icon tiles, task in progress
inline const QColor successGreen = QColor::fromRgba(0xFF22C55Eu); // done task
}  // namespace panelpalette

// `color` with its alpha multiplied by `opacity` (0..1).
QColor withOpacity(const QColor& color, qreal opacity);

// Puts `child` into `owner`'s layout in place of the one `slot` holds (that one is hidden and
// deleted later) and shows it; a null `child` just empties the slot. False when `child` is
// already the one in the slot.
bool replaceLayoutChild(QWidget* owner, QPointer<QWidget>& slot, QWidget* child);

// Gives a text field of a panel its colours: no background of its own, ink text, grey placeholder
// and a faint bronze selection.
void applyPanelFieldColours(QWidget* field);

// ---------------------------------------------------------------------------------------------
// Text style: ink, in the system's user-interface font. Sizes are in logical pixels (points).
struct PanelTextStyle {
    QFont font;
    QColor color;
};
PanelTextStyle panelTextStyle();
// The panel font at `pixelSize` and `weight`; every panel text derives from this.
QFont panelFont(qreal pixelSize = 13, QFont::Weight weight = QFont::Normal);

// ---------------------------------------------------------------------------------------------
// Process-wide binding to the UI engine, for reduced motion, end-of-frame callbacks and the
// clipboard. Start-up binds it once (nullptr unbinds). Without an engine motion is allowed,
// "after the frame" means "on the next turn of the event loop" and the clipboard is Qt's.
void bindPanelEngine(uiengine::Engine* engine);
uiengine::Engine* panelEngine();
// Whether the platform currently asks for reduced motion (false without an engine).
bool panelReducedMotion();
// Runs `callback` once after the end of the current frame of the view that shows `widget`
// (without an engine or outside any view: on the next event loop turn). Nothing runs when the
// widget is gone by then.
void runAfterFrame(QWidget* widget, std::function<void()> callback);

// ---------------------------------------------------------------------------------------------
// A repeating 0..1 animation value on the process clock, owned by a widget. It ticks (every 16 ms,
// or as set below, emitting `ticked`) only while it is started, its owner is visible and reduced
// motion is not asked for; otherwise no timer runs, and it holds its value and resumes from there.
class KitClock : public QObject {
    Q_OBJECT
public:
    enum class Repeat { restart, reverse };
    static constexpr Millis kTick{16};

    // `period` is one way: with `reverse` the value goes 0 -> 1 in `period` and back in `period`.
    KitClock(QWidget* owner, Millis period, Repeat repeat = Repeat::restart);
    ~KitClock() override;

    // The value after `elapsed` of running (pure; exposed for tests).
    static qreal valueAt(Millis period, Repeat repeat, std::chrono::nanoseconds elapsed);

    // The moment, after `elapsed`, at which round(value × steps) next changes (pure; exposed for
    // tests). Rising, the step changes on reaching its half-way mark; falling, just past it.
    static std::chrono::nanoseconds nextStepAt(Millis period, Repeat repeat, int steps,
                                               std::chrono::nanoseconds elapsed);

    void start();
    void stop();  // holds the current value
    // How often it ticks while running (kTick unless set; a widget whose look changes in steps
    // ticks once a step).
    void setTickInterval(Millis interval);
    // A widget that shows round(value × steps) (a frame of a sprite): ticks only when that number
    // changes, each tick timed for the moment it does, instead of every kTick. 0 goes back to the
    // tick interval.
    void setSteps(int steps);
    // Silent, a running clock keeps its value moving with time but no timer wakes up for it and
    // it emits no `ticked` (something else shows its steps meanwhile); `ticking` and
    // `tickingChanged` still follow started, shown and motion allowed. Back from silence, the
    // ticks resume at the next step.
    void setSilent(bool silent);
    bool silent() const { return _silent; }
    bool started() const { return _started; }
    // True while the clock runs (started, its owner shown, motion allowed): a timer ticks then,
    // unless the clock is silent.
    bool ticking() const { return _running; }
    qreal value() const;
    // Running time behind the value (it only moves while the clock runs).
    std::chrono::nanoseconds elapsed() const;

signals:
    void ticked();
    // The timer started or stopped (shown or hidden, motion allowed or not, started or stopped).
    void tickingChanged(bool ticking);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _sync();
    Millis _untilNextStep() const;
    void _arm();

    QPointer<QWidget> _owner;
    Millis _period;
    Repeat _repeat;
    Millis _tickInterval = kTick;
    int _steps = 0;
    bool _started = false;
    bool _running = false;
    bool _silent = false;
    std::chrono::nanoseconds _accumulated{0};
    std::chrono::nanoseconds _runningSince{0};
    std::unique_ptr<Timer> _timer;
    QMetaObject::Connection _motion;
};

// ---------------------------------------------------------------------------------------------
// `_surface`: the card surface. Cream fill, a thin faint bronze border, rounded corners and a soft
// shadow drawn in a margin of kShadowMargin around the card (the widget is that much larger than
// the card on every side; its content sits inside the card).
void paintSurface(QPainter& painter, const QRectF& card, qreal radius = 14);

// Declares the rounded shape `widget` paints, `inset` inside its rectangle (the room kept for a
// shadow) with corners of `radius` (negative: fully rounded ends). Where no compositing manager
// blends see-through windows, the panel's window takes the shape of what its widgets declare, so
// that no opaque box stands around its pills and cards (the window host reads these properties).
void declareWindowShape(QWidget& widget, qreal inset, qreal radius);

class Surface : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShadowMargin = 6;
    explicit Surface(QWidget* child = nullptr, qreal radius = 14, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }
    // Replaces the child (the old one is deleted later).
    void setChild(QWidget* child);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    // The card's rectangle inside the widget.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> _child;
    qreal _radius;
};
// `_surface(child, radius: 14)`.
Surface* surface(QWidget* child, qreal radius = 14);

// The frosted surface of the dock shell and the activity card: a slightly translucent diagonal
// gradient of two warm off-white tones, a thin bronze border and a soft shadow. X11 does not blur
// what lies behind a window, so the tones stay opaque enough to read on any backdrop. `hover` (0..1) lightens the tones and
// strengthens the border; `glow` (0..1) adds an accent glow. `card` is the shape's rectangle; the
// shadow and glow need kFrostedMargin around it.
inline constexpr int kFrostedMargin = 6;
void paintFrostedSurface(QPainter& painter, const QRectF& card, qreal radius, qreal hover = 0, qreal glow = 0);

// ---------------------------------------------------------------------------------------------
// `_SmallButton`: the button primitive. A button to accessibility, named `label`, enabled exactly
// when `onTap` is set; pointing-hand cursor when enabled, arrow otherwise; a tap anywhere in its
// bounds calls `onTap`. It shows `child` (sized by its own hint) at opacity 1 when enabled and 0.45
// when disabled, and has no hover or pressed look. It never takes focus on click.
class SmallButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kDisabledOpacity = 0.45;

    SmallButton(QString label, QWidget* child, std::function<void()> onTap, QWidget* parent = nullptr);
    ~SmallButton() override;

    QString label() const { return _label; }
    void setLabel(const QString& label);
    QWidget* child() const { return _child; }
    // Replaces the drawn child (the old one is deleted later).
    void setChild(QWidget* child);
    bool hasOnTap() const { return static_cast<bool>(_onTap); }
    // Setting none disables the button.
    void setOnTap(std::function<void()> onTap);
    // The opacity the child is drawn at now.
    qreal childOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _applyEnabled();

    QString _label;
    QPointer<QWidget> _child;
    std::function<void()> _onTap;
};

// `_ChromeButton`: a SmallButton whose child draws the glyph `icon` (a NativeGlyph name) in ink in
// the centre of a small, faintly filled circle of kDiameter.
class ChromeButton : public SmallButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 26;
    static constexpr int kGlyph = 13;

    ChromeButton(QString icon, QString label, std::function<void()> onTap, QWidget* parent = nullptr);
    QString icon() const { return _icon; }
    void setIcon(const QString& icon);

private:
    QString _icon;
};

// `_CopyButton`: a ChromeButton labelled "Copy reply" with the "copy" glyph, or "Copied" with the
// "check" glyph while `copied`. Enabled only for non-empty text. A tap puts the text on the
// clipboard as plain text and shows "Copied" until kResetDelay after the last tap.
class CopyButton : public ChromeButton {
    Q_OBJECT
public:
    static constexpr Millis kResetDelay{1200};
    static inline const QString kCopyLabel = QStringLiteral("Copy reply");
    static inline const QString kCopiedLabel = QStringLiteral("Copied");

    explicit CopyButton(QString text, QWidget* parent = nullptr);
    ~CopyButton() override;

    QString text() const { return _text; }
    void setText(const QString& text);
    bool copied() const { return _copied; }

private:
    void _copy();
    void _setCopied(bool copied);

    QString _text;
    bool _copied = false;
    std::unique_ptr<Timer> _resetTimer;
};

// ---------------------------------------------------------------------------------------------
// `_Measured`: shows its child unchanged and reports the laid-out size. After every layout in
// which the size or the revision differs from the last report, it remembers both and, after the
// end of that frame, calls `onSize` with the size if it still exists. The first layout always
// reports; equal size and revision report nothing. Setting `onSize` or `revision` re-checks.
//
// With `fitsChild` (the default) and no parent layout managing it, the wrapper sizes itself to its
// child's size hint (the child's natural size; height for width when the child has one), so a
// panel reports what it wants to be, also while its window is hidden. Panels place it as a free
// child of their root (no layout) for that.
class Measured : public QWidget {
    Q_OBJECT
public:
    using OnSize = std::function<void(QSize)>;

    Measured(QWidget* child, OnSize onSize, QVariant revision = {}, QWidget* parent = nullptr);
    ~Measured() override;

    QWidget* child() const { return _child; }
    void setChild(QWidget* child);
    void setOnSize(OnSize onSize);
    QVariant revision() const { return _revision; }
    void setRevision(const QVariant& revision);
    bool fitsChild() const { return _fitsChild; }
    void setFitsChild(bool fits);

    // What the last report carried (`_MeasureRender`'s memory); invalid size before the first.
    QSize lastSize() const { return _lastSize; }
    QVariant lastRevision() const { return _lastRevision; }
    // Runs the after-layout check now (layout passes call this; tests may too).
    void checkSize();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool _managedByParentLayout() const;
    void _fit();
    void _scheduleCheck();

    QPointer<QWidget> _child;
    OnSize _onSize;
    QVariant _revision;
    bool _fitsChild = true;
    bool _reportedOnce = false;
    QSize _lastSize;
    QVariant _lastRevision;
};

// ---------------------------------------------------------------------------------------------
// `_thinkingLabel(text)`: drop every "**", then every "__", keep the part before the first line
// break, trim; empty gives "Thinking".
QString thinkingLabel(const QString& text);

// `_Thinking`: the headline (thinkingLabel of `headline`, ink or muted ink, one line, elided
// first) followed by 0..3 light bronze dots in a fixed box; the dots cycle every 1428 ms.
class Thinking : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kPeriod{1428};
    static constexpr qreal kFontSize = 13;
    static constexpr int kDotsBox = 18;

    explicit Thinking(QString headline = {}, bool muted = false, QWidget* parent = nullptr);

    // Dots shown at clock value t: floor(4 t) limited to 0..3.
    static int dotCount(qreal t);

    QString headline() const { return _headline; }
    void setHeadline(const QString& headline);
    bool muted() const { return _muted; }
    void setMuted(bool muted);
    // The text drawn now (elided to the width).
    QString shownLabel() const;
    int dots() const;
    KitClock* animation() const { return _clock; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The colour of the text: ink, or the muted ink when muted.
    virtual QColor textColor() const;

private:
    QString _headline;
    bool _muted;
    KitClock* _clock;
};

// ---------------------------------------------------------------------------------------------
// `AssistantOrb`: the animated orb, a square of `size`, hidden from accessibility. Until the atlas
// is decoded (and for good when it cannot be) it shows a radial gradient circle; with the atlas it
// plays frames 0..119 forward over 4 s and back over 4 s, waking up once per frame change. Each
// frame is scaled from its cell once per process and shown size; painting one is a copy.
//
// Where the display keeps images for windows (os::WindowSprites: X11), an orb that has been left
// alone for a moment hands the display a sheet of its 120 frames exactly as its window shows them
// (what lies under and over it included) and from then on shows each new frame with one copy the
// display makes, without painting. Anything that repaints the orb's square otherwise (a hover
// under it, an expose, a move) drops the sheet until things are still again; its paint draws the
// same current frame, so both ways agree. Where the display can also play a sheet by itself
// (os::SpriteSheet::play), it is handed the orb's timing along with the sheet and makes each copy
// when its frame is due, while the orb's clock runs on silently and nothing in the UI wakes up per
// frame; anything that drops the sheet takes the frames back first.
class AssistantOrb : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 78;
    static constexpr int kColumns = 12;
    static constexpr int kRows = 10;
    static constexpr int kFrames = 120;
    static constexpr Millis kEachWay{4000};
    // The largest orb the app shows (the rewrite panel's header; the dock's is 30, the dictation
    // pill's 28). The atlas is decoded once with cells of this edge at the screens' highest pixel
    // ratio (at most the 78 px of the asset): a larger orb is drawn from those cells scaled up.
    static constexpr int kLargestShownEdge = 32;
    // How long the orb's square must go without a repaint it did not ask for before a sheet is
    // made; doubled (up to kSettleAtMost) each time a sheet is spoiled within kSettleAtMost.
    static constexpr Millis kSettle{300};
    static constexpr Millis kSettleAtMost{8000};
    static inline const QString kAtlasAsset = QStringLiteral("assets/assistant_orb.png");

    explicit AssistantOrb(int size = 34, QWidget* parent = nullptr);
    ~AssistantOrb() override;

    // The decoded atlas, loaded once per process on first call and shared by every orb (a null
    // image when it cannot be loaded): 12 x 10 cells of atlasCellFor(the screens' pixel ratio).
    // Decoding runs off the UI thread and reads the asset straight at that size; the shipped asset
    // at the cells the build baked (orbatlas::baked) is the library's read-only copy instead.
    static QFuture<QImage> loadAtlas();
    // The decoded cell's edge for a pixel ratio: the largest shown orb's edge in device pixels,
    // within 1..78.
    static int atlasCellFor(qreal pixelRatio);
    // Where the atlas is read from: the application's assets folder.
    static QString atlasPath();
    // For tests: forgets the loaded atlas and reads the next one from `path` (empty: the default).
    static void resetAtlasForTesting(const QString& path = {});

    // Frame index for clock value t: round(t * 119).
    static int frameFor(qreal t);
    // The atlas cell of `frame`: column frame mod 12, row frame div 12, `cell` px square (the
    // asset's 78 unless given).
    static QRect cellRect(int frame, int cell = kCell);

    int edge() const { return _size; }
    void setEdge(int size);
    int frame() const { return _frame; }
    bool hasAtlas() const { return !_atlas.isNull(); }
    KitClock* animation() const { return _clock; }
    // Paint calls so far (a tick that keeps the frame does not repaint).
    int paintCount() const { return _paints; }
    // Frames shown by the display's copy from the sheet so far.
    int copyCount() const { return _copies; }
    // Whether a sheet is in the display's hands now.
    bool hasSheet() const { return static_cast<bool>(_sheet); }
    // Whether the display plays the sheet by itself now (the orb's clock is silent meanwhile).
    bool playing() const { return _playing; }
    // The opacity the orb is drawn at (1 unless set).
    qreal opacity() const { return _opacity; }
    void setOpacity(qreal opacity);
    // For tests: how many frames have been scaled to their shown size so far in this process.
    static int scaledFrameCount();

    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> _waitForAtlas();
    void _onTick();
    void _onTickingChanged(bool ticking);
    // Asks Qt to paint the orb (its own repaint, which says nothing about what lies around it).
    void _repaint();
    // Shows the current frame with the display's copy; false when the orb has no sheet to copy
    // from and cannot make one now.
    bool _copyFrame();
    bool _sheetPossible() const;
    void _makeSheet();
    // Hands the sheet's frames to the display to play by itself; false where it cannot.
    bool _play();
    // Takes the frames back from the display: the orb ticks again, on the frame due now.
    void _stopPlaying();
    void _dropSheet();
    // Something repainted the orb's square: its sheet (if any) may no longer be what the window
    // shows, and the next one waits until the square has been still for `_settle`.
    void _unsettled();

    int _size;
    int _frame = 0;
    int _paints = 0;
    int _copies = 0;
    qreal _opacity = 1;
    QImage _atlas;
    KitClock* _clock;
    std::unique_ptr<os::SpriteSheet> _sheet;
    // The part of each cell the window shows (the square less a parent's clip), and where it goes.
    QRect _sheetPart;
    QPoint _sheetAt;
    std::chrono::nanoseconds _sheetMadeAt{0};
    std::chrono::nanoseconds _unsettledAt{0};
    Millis _settle = kSettle;
    bool _ownRepaint = false;
    bool _makingSheet = false;
    bool _playing = false;
    // The window's own pixels (Qt's backing store) hold an older frame than the display shows.
    bool _copiedPastPaint = false;
};

// `_OrbPainter`: copies the frame's atlas cell onto `target` with smooth filtering, or, with a null
// atlas, paints the gradient circle (light amber centre to bronze edge).
void paintOrb(QPainter& painter, const QRectF& target, const QImage& atlas, int frame);

// ---------------------------------------------------------------------------------------------
// `_InkProgress`: a thin full-width strip with a faint line and a 0.28-wide bronze segment that
// fades out at both ends and swings left-right-left every 2600 ms.
class InkProgress : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kPeriod{2600};
    static constexpr qreal kSegment = 0.28;
    static constexpr int kHeight = 3;

    explicit InkProgress(QWidget* parent = nullptr);

    // The segment's left edge at clock value t: width * 0.72 * (sin(2 pi t) + 1) / 2.
    static qreal segmentLeft(qreal width, qreal t);
    KitClock* animation() const { return _clock; }

    QSize sizeHint() const override { return {120, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitClock* _clock;
};

// ---------------------------------------------------------------------------------------------
// `_Waveform`'s bar rules, pure: the five bar values from the levels (first five, each limited to
// 0..1, missing ones 0), and a bar's height in points.
std::array<double, 5> waveformBars(const std::vector<double>& levels);
double waveformBarHeight(double value);  // 3 when value <= 0.03, else 3 + 11 * value
inline constexpr double kWaveformIdleThreshold = 0.03;

// `_Waveform`: the five-bar level meter, 26 x 14. Bars in the active colour (light bronze when
// `onDark`, bronze otherwise) or the faint idle colour; height and colour changes ease out over
// 100 ms.
class Waveform : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 26;
    static constexpr int kHeight = 14;
    static constexpr Millis kEase{100};

    explicit Waveform(bool onDark = false, QWidget* parent = nullptr);
    ~Waveform() override;

    // Shows `source.value()` now and on every `changed` of `source` (an observable list of
    // doubles such as ObservableList). One source at a time.
    template <class Source>
    void follow(const Source* source) {
        QObject::disconnect(_follow);
        if (!source) return;
        _follow = connect(source, &Source::changed, this, [this, source] { setLevels(source->value()); });
        setLevels(source->value());
    }

    void setLevels(const std::vector<double>& levels);
    bool onDark() const { return _onDark; }
    void setOnDark(bool onDark);
    // The target bar values and the heights drawn now (mid-animation they differ from the targets).
    std::array<double, 5> bars() const { return _target; }
    std::array<double, 5> shownHeights() const;
    // The colour of bar `i` drawn now.
    QColor shownColor(int i) const;

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _tick();

    bool _onDark;
    std::array<double, 5> _target{};
    std::array<double, 5> _from{};
    std::chrono::nanoseconds _easeStart{0};
    bool _easing = false;
    std::unique_ptr<Timer> _timer;
    QMetaObject::Connection _follow;
};

// ---------------------------------------------------------------------------------------------
// `_GlyphPainter`: draws glyph `name` on a 16 x 16 grid scaled onto `target` (strokes 1.45 units,
// round caps and joins; fills in `color`). Names: "mic", "up", "keyboard", "tab", "bubble",
// "left", "right", "close", "copy"; anything else draws the check mark ("check").
void paintGlyph(QPainter& painter, const QRectF& target, const QString& name, const QColor& color);
// Whether `name` has a drawing of its own (otherwise the check mark is drawn).
bool isKnownGlyph(const QString& name);

// How a glyph widget draws its name: `paintGlyph`, or a painter with more names that falls back to it.
using GlyphPainter = void (*)(QPainter& painter, const QRectF& target, const QString& name, const QColor& color);

// `_NativeGlyph`: a square of `size` showing one glyph; repaints when the name or colour changes.
// The panels' own icon squares are this widget with their own painter.
class NativeGlyph : public QWidget {
    Q_OBJECT
public:
    explicit NativeGlyph(QString name, int size = 16, QColor color = panelpalette::ink, QWidget* parent = nullptr);
    NativeGlyph(GlyphPainter painter, QString name, int size, QColor color, QWidget* parent = nullptr);

    QString name() const { return _name; }
    void setName(const QString& name);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    int edge() const { return _size; }
    void setEdge(int size);

    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlyphPainter _painter;
    QString _name;
    int _size;
    QColor _color;
};

}  // namespace tamvo
