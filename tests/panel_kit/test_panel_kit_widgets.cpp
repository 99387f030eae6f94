// The kit's widgets: button primitives, copy button, size reports, orb atlas, animation clocks,
// level meter and glyphs.
#include "panels/panel_kit.h"
#include "panels/orb_atlas.h"

#include "clock/virtual_clock.h"
#include "engine/engine.h"
#include "os/fake/fake_window_sprites.h"

#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {
namespace test_panel_kit_widgets {

using namespace std::chrono_literals;

// An observable list of doubles, as the panel state keeps them.
class FakeBands : public QObject {
    Q_OBJECT
public:
    const std::vector<double>& value() const { return _value; }
    void setValue(std::vector<double> value) {
        _value = std::move(value);
        emit changed();
    }
signals:
    void changed();

private:
    std::vector<double> _value;
};

// A fixed-size block to measure.
QWidget* block(QSize size) {
    auto* w = new QWidget;
    w->setFixedSize(size);
    return w;
}

void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
}

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Engine bound to the kit for one test; unbound afterwards.
struct BoundEngine {
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    BoundEngine() { bindPanelEngine(&engine); }
    ~BoundEngine() { bindPanelEngine(nullptr); }
};

// ---------------------------------------------------------------------------------------------

TEST(SmallButton, EnabledExactlyWithACallback) {
    for (const bool withTap : {true, false}) {
        int taps = 0;
        std::function<void()> onTap;
        if (withTap) onTap = [&taps] { ++taps; };
        SmallButton button(QStringLiteral("Send"), block({40, 20}), onTap);
        button.resize(button.sizeHint());
        button.show();
        EXPECT_EQ(button.isEnabled(), withTap);
        EXPECT_EQ(button.cursor().shape(), withTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_DOUBLE_EQ(button.childOpacity(), withTap ? 1.0 : 0.45);
        // Anywhere in the bounds, the child's own area included, is the button's.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(39, 19));
        EXPECT_EQ(taps, withTap ? 2 : 0);
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&button);
        ASSERT_NE(a11y, nullptr);
        EXPECT_EQ(a11y->role(), QAccessible::Button);
        EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Send"));
        EXPECT_EQ(a11y->state().disabled, !withTap);
    }
}

TEST(SmallButton, SettingTheCallbackLaterEnablesAndUnsettingDims) {
    SmallButton button(QStringLiteral("Go"), block({20, 20}), {});
    EXPECT_FALSE(button.isEnabled());
    button.setOnTap([] {});
    EXPECT_TRUE(button.isEnabled());
    EXPECT_DOUBLE_EQ(button.childOpacity(), 1.0);
    button.setOnTap({});
    EXPECT_FALSE(button.isEnabled());
    EXPECT_DOUBLE_EQ(button.childOpacity(), 0.45);
}

TEST(SmallButton, DrawsNothingOfItsOwnAndDimsTheChildWhenDisabled) {
    auto* red = new QWidget;
    red->setFixedSize(20, 20);
    red->setAutoFillBackground(true);
    QPalette palette = red->palette();
    palette.setColor(QPalette::Window, Qt::red);
    red->setPalette(palette);
    SmallButton button(QStringLiteral("x"), red, [] {});
    button.resize(20, 20);
    EXPECT_EQ(QColor(render(button).pixel(10, 10)).alpha(), 255);
    button.setOnTap({});
    const QColor dimmed = QColor::fromRgba(render(button).pixel(10, 10));
    EXPECT_NEAR(dimmed.alpha(), 0.45 * 255, 3);
}

TEST(CopyButton, DisabledOnEmptyText) {
    CopyButton button{QString()};
    EXPECT_FALSE(button.isEnabled());
    EXPECT_DOUBLE_EQ(button.childOpacity(), 0.45);
    button.setText(QStringLiteral("reply"));
    EXPECT_TRUE(button.isEnabled());
    button.setText(QString());
    EXPECT_FALSE(button.isEnabled());
}

TEST(CopyButton, CopiesAndHoldsCopiedForTheDelayAfterTheLastTap) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    BoundEngine bound;
    CopyButton button(QStringLiteral("The reply"));
    button.resize(button.sizeHint());
    button.show();
    EXPECT_EQ(button.label(), QStringLiteral("Copy reply"));
    EXPECT_EQ(button.icon(), QStringLiteral("copy"));

    button.click();
    EXPECT_EQ(bound.engine.clipboardText(), QStringLiteral("The reply"));
    EXPECT_TRUE(button.copied());
    EXPECT_EQ(button.label(), QStringLiteral("Copied"));
    EXPECT_EQ(button.icon(), QStringLiteral("check"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name), QStringLiteral("Copied"));

    clock.advance(1000ms);
    button.click();  // a second copy restarts the 1.2 s
    clock.advance(1100ms);
    EXPECT_TRUE(button.copied());
    clock.advance(99ms);
    EXPECT_TRUE(button.copied());
    clock.advance(1ms);
    EXPECT_FALSE(button.copied());
    EXPECT_EQ(button.label(), QStringLiteral("Copy reply"));
    EXPECT_EQ(button.icon(), QStringLiteral("copy"));
}

TEST(CopyButton, RemovalCancelsTheTimer) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    auto button = std::make_unique<CopyButton>(QStringLiteral("x"));
    button->click();
    EXPECT_EQ(clock.pendingCount(), 1u);
    button.reset();
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(2s);
}

// ---------------------------------------------------------------------------------------------

TEST(Measured, ReportsAfterTheFrameOncePerSizeOrRevision) {
    BoundEngine bound;
    const uiengine::ViewId view = bound.engine.createView();
    auto* host = new QWidget;
    bound.engine.setViewContent(view, host);
    std::vector<QSize> reports;
    QWidget* child = block({100, 40});
    auto* measured = new Measured(child, [&reports](QSize s) { reports.push_back(s); }, 1, host);

    settle();
    // Laid out and remembered, but not reported during layout.
    EXPECT_EQ(measured->lastSize(), QSize(100, 40));
    EXPECT_TRUE(reports.empty());
    bound.engine.runFrame();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), QSize(100, 40));

    // A relayout with the same size and revision reports nothing.
    measured->setRevision(1);
    measured->updateGeometry();
    settle();
    bound.engine.runFrame();
    EXPECT_EQ(reports.size(), 1u);

    // A new revision with the same size is reported.
    measured->setRevision(2);
    settle();
    bound.engine.runFrame();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), QSize(100, 40));
    EXPECT_EQ(measured->lastRevision(), QVariant(2));

    // The child grows: the wrapper follows it, also while nothing is shown.
    child->setFixedSize(120, 60);
    settle();
    bound.engine.runFrame();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.back(), QSize(120, 60));
    EXPECT_FALSE(host->isVisible());
}

TEST(Measured, NothingWhenGoneBeforeTheFrameEnds) {
    BoundEngine bound;
    const uiengine::ViewId view = bound.engine.createView();
    auto* host = new QWidget;
    bound.engine.setViewContent(view, host);
    int reports = 0;
    auto* measured = new Measured(block({10, 10}), [&reports](QSize) { ++reports; }, {}, host);
    settle();
    delete measured;
    bound.engine.runFrame();
    EXPECT_EQ(reports, 0);
}

TEST(Measured, WithoutAnEngineReportsOnTheNextLoopTurn) {
    std::vector<QSize> reports;
    Measured measured(block({30, 12}), [&reports](QSize s) { reports.push_back(s); });
    QTRY_COMPARE(reports.size(), 1u);
    EXPECT_EQ(reports.front(), QSize(30, 12));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.size(), 1u);
}

// ---------------------------------------------------------------------------------------------

TEST(KitClock, TicksOnlyWhileStartedShownAndMotionAllowed) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    BoundEngine bound;
    QWidget owner;
    KitClock animation(&owner, 1000ms);
    animation.start();
    EXPECT_FALSE(animation.ticking());  // hidden
    owner.show();
    EXPECT_TRUE(animation.ticking());
    clock.advance(250ms);
    EXPECT_NEAR(animation.value(), 0.25, 0.02);

    owner.hide();
    EXPECT_FALSE(animation.ticking());
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(500ms);
    EXPECT_NEAR(animation.value(), 0.25, 0.02);  // held while hidden

    owner.show();
    bound.engine.setAnimationsDisabled(true);
    EXPECT_FALSE(animation.ticking());
    clock.advance(500ms);
    EXPECT_NEAR(animation.value(), 0.25, 0.02);
    bound.engine.setAnimationsDisabled(false);
    EXPECT_TRUE(animation.ticking());
    clock.advance(250ms);
    EXPECT_NEAR(animation.value(), 0.5, 0.02);
    animation.stop();
    EXPECT_FALSE(animation.ticking());
}

TEST(KitClock, StopsWithTheWindowOfItsOwner) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    QWidget window;
    auto* inner = new QWidget(&window);
    KitClock animation(inner, 1000ms);
    animation.start();
    window.show();
    EXPECT_TRUE(animation.ticking());
    window.hide();
    EXPECT_FALSE(animation.ticking());
    window.show();
    EXPECT_TRUE(animation.ticking());
}

TEST(KitClock, SilentItRunsOnWithoutWakingUp) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    BoundEngine bound;
    QWidget owner;
    KitClock animation(&owner, 1000ms);
    animation.setSteps(10);
    int ticks = 0;
    std::vector<bool> changes;
    QObject::connect(&animation, &KitClock::ticked, [&ticks] { ++ticks; });
    QObject::connect(&animation, &KitClock::tickingChanged, [&changes](bool on) { changes.push_back(on); });
    animation.start();
    owner.show();
    clock.advance(250ms);
    const int before = ticks;
    EXPECT_GT(before, 1);

    animation.setSilent(true);
    EXPECT_TRUE(animation.ticking()) << "silent is still running";
    EXPECT_EQ(clock.pendingCount(), 0u) << "a timer left for a silent clock";
    clock.advance(500ms);
    EXPECT_EQ(ticks, before);
    EXPECT_NEAR(animation.value(), 0.75, 0.02) << "the value stood still while silent";

    // Hidden and shown while silent: still no timer, the value holds while hidden.
    owner.hide();
    EXPECT_FALSE(animation.ticking());
    clock.advance(500ms);
    EXPECT_NEAR(animation.value(), 0.75, 0.02);
    owner.show();
    EXPECT_TRUE(animation.ticking());
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_EQ(ticks, before);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));

    // Back from silence: one tick per step again, from where the value is, with nothing emitted
    // for the silence itself.
    animation.setSilent(false);
    EXPECT_EQ(clock.pendingCount(), 1u);
    EXPECT_EQ(ticks, before);
    clock.advance(200ms);
    EXPECT_NEAR(animation.value(), 0.95, 0.02);
    EXPECT_EQ(ticks - before, 2) << "ticks at 0.8 and 0.9";
    EXPECT_EQ(changes.size(), 3u);
    // Silence asked for while stopped takes effect when it runs again.
    animation.stop();
    animation.setSilent(true);
    animation.start();
    EXPECT_TRUE(animation.ticking());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(Thinking, DotsFollowTheClockAndStopWithReducedMotion) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    BoundEngine bound;
    Thinking thinking(QStringLiteral("**Looking** things up\nmore"));
    thinking.show();
    EXPECT_EQ(thinking.accessibleName(), QStringLiteral("Looking things up"));
    EXPECT_EQ(thinking.dots(), 0);
    clock.advance(357ms);
    EXPECT_EQ(thinking.dots(), 1);
    clock.advance(714ms);
    EXPECT_EQ(thinking.dots(), 3);
    clock.advance(357ms);
    EXPECT_EQ(thinking.dots(), 0);
    int ticks = 0;
    QObject::connect(thinking.animation(), &KitClock::ticked, [&ticks] { ++ticks; });
    clock.advance(1428ms);
    EXPECT_EQ(ticks, 4) << "one wake-up per dot step, not one a frame";
    bound.engine.setAnimationsDisabled(true);
    clock.advance(700ms);
    EXPECT_EQ(thinking.dots(), 0);
    EXPECT_FALSE(thinking.animation()->ticking());
}

TEST(Thinking, TakesTheWidthItNeedsAndElidesTheTextFirst) {
    Thinking thinking(QStringLiteral("A fairly long headline for the row"));
    const QSize natural = thinking.sizeHint();
    thinking.resize(natural);
    EXPECT_EQ(thinking.shownLabel(), QStringLiteral("A fairly long headline for the row"));
    thinking.resize(natural.width() / 2, natural.height());
    EXPECT_TRUE(thinking.shownLabel().endsWith(QChar(0x2026)));
    EXPECT_LT(thinking.minimumSizeHint().width(), natural.width() / 2);
}

// ---------------------------------------------------------------------------------------------

class OrbAtlas : public testing::Test {
protected:
    void TearDown() override { AssistantOrb::resetAtlasForTesting(); }
};

TEST_F(OrbAtlas, OneLoadPerProcessSharedByEveryOrb) {
    AssistantOrb::resetAtlasForTesting();
    QFuture<QImage> first = AssistantOrb::loadAtlas();
    QFuture<QImage> second = AssistantOrb::loadAtlas();
    first.waitForFinished();
    ASSERT_TRUE(second.isFinished());
    const QImage a = first.result();
    ASSERT_FALSE(a.isNull()) << AssistantOrb::atlasPath().toStdString();
    EXPECT_EQ(a.cacheKey(), second.result().cacheKey());
    // Decoded at the size the orbs show, not the asset's 78 px cells.
    const int cell = AssistantOrb::atlasCellFor(qGuiApp->devicePixelRatio());
    EXPECT_LT(cell, AssistantOrb::kCell);
    EXPECT_EQ(a.size(), QSize(12 * cell, 10 * cell));
}

// The mapping of this process that holds `address`: its permissions and what it maps (a file's
// path, or empty for the process's own memory), from /proc/self/maps.
struct Mapping {
    QByteArray permissions;
    QByteArray path;
};
std::optional<Mapping> mappingOf(const void* address) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto at = reinterpret_cast<quintptr>(address);
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5) continue;
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() != 2) continue;
        if (at < range[0].toULongLong(nullptr, 16) || at >= range[1].toULongLong(nullptr, 16)) continue;
        return Mapping{fields[1], fields.size() > 5 ? fields[5] : QByteArray()};
    }
    return std::nullopt;
}

TEST_F(OrbAtlas, TheBuildsAtlasIsTheAssetDecodedAtItsCellsPixelForPixel) {
    const int cell = 32;
    const std::optional<QImage> baked = orbatlas::baked(cell);
    ASSERT_TRUE(baked.has_value()) << "the build bakes the atlas for screens of pixel ratio 1";
    EXPECT_EQ(cell, AssistantOrb::atlasCellFor(1.0)) << "baked for the cells a pixel ratio of 1 asks for";
    const QImage decoded = orbatlas::decode(AssistantOrb::atlasPath(), cell);
    ASSERT_FALSE(decoded.isNull()) << AssistantOrb::atlasPath().toStdString();
    EXPECT_EQ(baked->format(), decoded.format());
    ASSERT_EQ(baked->size(), decoded.size());
    EXPECT_TRUE(*baked == decoded) << "the same pixels as decoding the shipped asset gives";
    // Only that size is baked; any other is decoded.
    for (const int other : {1, 31, 33, 64, 78}) EXPECT_FALSE(orbatlas::baked(other).has_value()) << other;
}

TEST_F(OrbAtlas, AtPixelRatioOneTheSharedAtlasLiesInTheLibrarysReadOnlyData) {
    if (AssistantOrb::atlasCellFor(qGuiApp->devicePixelRatio()) != 32) GTEST_SKIP() << "a screen of another pixel ratio";
    AssistantOrb::resetAtlasForTesting();
    const QImage atlas = AssistantOrb::loadAtlas().result();
    ASSERT_FALSE(atlas.isNull());
    // Not the process's own memory: read-only pages of the file that carries them.
    const std::optional<Mapping> mapping = mappingOf(atlas.constBits());
    ASSERT_TRUE(mapping.has_value());
    EXPECT_FALSE(mapping->permissions.contains('w')) << mapping->permissions.constData();
    EXPECT_TRUE(mapping->path.startsWith('/')) << "mapped from a file, not " << mapping->path.constData();
    const std::optional<Mapping> last = mappingOf(atlas.constScanLine(atlas.height() - 1));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->path, mapping->path);
    // An atlas asked for from another file is decoded from it, as before.
    AssistantOrb::resetAtlasForTesting(AssistantOrb::atlasPath());
    const QImage decoded = AssistantOrb::loadAtlas().result();
    ASSERT_FALSE(decoded.isNull());
    EXPECT_TRUE(decoded == atlas);
    const std::optional<Mapping> own = mappingOf(decoded.constBits());
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->permissions.contains('w')) << own->permissions.constData();
}

TEST_F(OrbAtlas, DecodesTheGridAtTheShownSize) {
    // Atlases whose cells each hold one flat colour, written as PNG files: exactly the grid, the
    // grid with more beyond it, and one too small to hold the grid.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto colourOf = [](int frame) { return QColor(frame * 2, 255 - frame * 2, 40 + frame); };
    const auto write = [&](QSize size, const QString& name) {
        QImage atlas(size, QImage::Format_ARGB32);
        atlas.fill(Qt::magenta);
        QPainter fill(&atlas);
        for (int f = 0; f < 120; ++f) {
            const QRect cell = AssistantOrb::cellRect(f);
            if (QRect(QPoint(), size).contains(cell)) fill.fillRect(cell, colourOf(f));
        }
        fill.end();
        const QString path = dir.filePath(name);
        EXPECT_TRUE(atlas.save(path, "PNG"));
        return path;
    };
    const int cell = AssistantOrb::atlasCellFor(qGuiApp->devicePixelRatio());
    struct Case {
        QSize size;
        const char* name;
        bool decoded;
    };
    for (const Case& c : {Case{{936, 780}, "exact.png", true}, Case{{1000, 800}, "larger.png", true},
                          Case{{500, 400}, "small.png", false}}) {
        AssistantOrb::resetAtlasForTesting(write(c.size, QString::fromLatin1(c.name)));
        const QImage atlas = AssistantOrb::loadAtlas().result();
        if (!c.decoded) {
            EXPECT_TRUE(atlas.isNull()) << c.name << ": a picture too small for the grid is no atlas";
            continue;
        }
        ASSERT_EQ(atlas.size(), QSize(12 * cell, 10 * cell)) << c.name;
        for (const int f : {0, 13, 59, 119}) {
            const QPoint middle = AssistantOrb::cellRect(f, cell).center();
            EXPECT_EQ(atlas.pixelColor(middle), colourOf(f)) << c.name << " frame " << f;
        }
    }
}

TEST_F(OrbAtlas, PlaysFramesOnceTheAtlasArrives) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    AssistantOrb::resetAtlasForTesting();
    AssistantOrb orb(40);
    orb.show();
    EXPECT_EQ(orb.size(), QSize(40, 40));
    QTRY_VERIFY(orb.hasAtlas());
    EXPECT_TRUE(orb.animation()->ticking());
    clock.advance(2000ms);
    EXPECT_EQ(orb.frame(), 60);
    clock.advance(2000ms);
    EXPECT_EQ(orb.frame(), 119);
    clock.advance(4000ms);
    EXPECT_EQ(orb.frame(), 0);
}

TEST_F(OrbAtlas, WakesUpOncePerFrameChange) {
    // 119 frame changes each way in a cycle of 8 s: 238 ticks, each with a new frame, where a
    // tick every 16 ms would have been 500.
    VirtualClock clock;
    ScopedClock scoped(clock);
    AssistantOrb::resetAtlasForTesting();
    AssistantOrb orb(30);
    orb.show();
    QTRY_VERIFY(orb.hasAtlas());
    std::vector<int> frames;
    QObject::connect(orb.animation(), &KitClock::ticked, [&] { frames.push_back(orb.frame()); });
    int previous = orb.frame();
    clock.advance(8000ms);
    EXPECT_EQ(frames.size(), 238u);
    for (const int frame : frames) {
        EXPECT_EQ(std::abs(frame - previous), 1) << "a tick that did not move the orb by one frame";
        previous = frame;
    }
    EXPECT_EQ(orb.frame(), 0);
    EXPECT_EQ(clock.pendingCount(), 1u) << "one timer, for the next frame";
    orb.hide();
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(OrbAtlas, PaintsEachFrameScaledOnceAndAsTheCellDrawsIt) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    AssistantOrb::resetAtlasForTesting();
    const QImage atlas = AssistantOrb::loadAtlas().result();
    ASSERT_FALSE(atlas.isNull());
    AssistantOrb orb(30);
    orb.show();
    QTRY_VERIFY(orb.hasAtlas());
    const auto cellDrawn = [&atlas](int frame) {
        QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintOrb(painter, QRectF(0, 0, 30, 30), atlas, frame);
        return image;
    };
    ASSERT_EQ(orb.frame(), 0);
    EXPECT_EQ(render(orb), cellDrawn(0));
    const int scaledBefore = AssistantOrb::scaledFrameCount();
    for (const int frame : {30, 60}) {  // 1 s and 2 s in
        clock.advance(1000ms);
        ASSERT_EQ(orb.frame(), frame);
        EXPECT_EQ(render(orb), cellDrawn(frame)) << "frame " << frame;
    }
    EXPECT_EQ(AssistantOrb::scaledFrameCount(), scaledBefore + 2);
    // Shown again: copied, not scaled again.
    clock.advance(6000ms);  // 8 s in: frame 0 again
    ASSERT_EQ(orb.frame(), 0);
    EXPECT_EQ(render(orb), cellDrawn(0));
    EXPECT_EQ(AssistantOrb::scaledFrameCount(), scaledBefore + 2);

    // Faded, each pixel is the same colour at 0.88 of its opacity.
    orb.setOpacity(0.88);
    const QImage faded = render(orb);
    const QImage full = cellDrawn(orb.frame());
    for (const QPoint p : {QPoint(15, 15), QPoint(10, 20), QPoint(5, 5)}) {
        EXPECT_NEAR(qAlpha(faded.pixel(p)), qAlpha(full.pixel(p)) * 0.88, 1.5) << p.x() << "," << p.y();
    }
}

TEST_F(OrbAtlas, MissingAssetKeepsTheGradientCircle) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    AssistantOrb::resetAtlasForTesting(QStringLiteral("/nonexistent/assistant_orb.png"));
    AssistantOrb orb(40);
    orb.show();
    AssistantOrb::loadAtlas().waitForFinished();
    QTest::qWait(20);
    EXPECT_FALSE(orb.hasAtlas());
    EXPECT_FALSE(orb.animation()->ticking());
    const QImage image = render(orb);
    const QColor centre = QColor::fromRgba(image.pixel(20, 20));
    const QColor corner = QColor::fromRgba(image.pixel(1, 1));
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_GT(centre.red(), centre.blue());  // warm
    EXPECT_EQ(corner.alpha(), 0);            // a circle, not a square
}

TEST_F(OrbAtlas, StandsStillWithReducedMotion) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    BoundEngine bound;
    AssistantOrb::resetAtlasForTesting();
    AssistantOrb orb(40);
    orb.show();
    QTRY_VERIFY(orb.hasAtlas());
    clock.advance(1000ms);
    const int frame = orb.frame();
    EXPECT_GT(frame, 0);
    bound.engine.setAnimationsDisabled(true);
    clock.advance(1500ms);
    EXPECT_EQ(orb.frame(), frame);
    bound.engine.setAnimationsDisabled(false);
    clock.advance(500ms);
    EXPECT_NE(orb.frame(), frame);
}

TEST(OrbPainter, CopiesTheFramesCell) {
    // An atlas whose cells each hold one flat colour: the painted square shows that cell's colour.
    QImage atlas(12 * 78, 10 * 78, QImage::Format_ARGB32_Premultiplied);
    QPainter fill(&atlas);
    for (int f = 0; f < 120; ++f) fill.fillRect(AssistantOrb::cellRect(f), QColor(f * 2, 255 - f * 2, 7));
    fill.end();
    for (int frame : {0, 13, 119}) {
        QImage target(30, 30, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        paintOrb(painter, QRectF(0, 0, 30, 30), atlas, frame);
        painter.end();
        EXPECT_EQ(QColor(target.pixel(15, 15)), QColor(frame * 2, 255 - frame * 2, 7)) << frame;
    }
}

// ---------------------------------------------------------------------------------------------
// The orb's frames copied by the display from a sheet it keeps (os::WindowSprites, faked).

// A window drawn as a panel draws its dock: an opaque fill, the orb (30 px) at (20, 10).
struct OrbWindow {
    static constexpr QPoint kAt{20, 10};
    static inline const QColor kFill{0x12, 0x34, 0x56};
    QWidget window;
    AssistantOrb* orb;
    OrbWindow() : orb(new AssistantOrb(30, &window)) {
        window.resize(80, 50);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kFill);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        orb->move(kAt);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // What the window shows over the orb's square when Qt paints it (a repaint of its own).
    QImage painted() {
        return window.grab(QRect(kAt, orb->size())).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
};

// Runs the clock on as the event loop would, painting what was asked for on the way.
void play(VirtualClock& clock, std::chrono::milliseconds total) {
    for (auto done = 0ms; done < total; done += 10ms) {
        clock.advance(10ms);
        QCoreApplication::processEvents();
    }
}

class OrbSheet : public testing::Test {
protected:
    void SetUp() override { AssistantOrb::resetAtlasForTesting(); }
    void TearDown() override { AssistantOrb::resetAtlasForTesting(); }
    // Plays until the orb has its sheet (it waits for its square to be still first).
    void playUntilSheet(OrbWindow& w) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.orb->hasAtlas(); }));
        play(clock, 100ms);
        EXPECT_FALSE(w.orb->hasSheet()) << "a sheet made before the square was still";
        play(clock, AssistantOrb::kSettle + 100ms);
        ASSERT_TRUE(w.orb->hasSheet());
    }
    VirtualClock clock;
    ScopedClock scoped{clock};
};

TEST_F(OrbSheet, CopiesOneFramePerChangeWithoutPainting) {
    os::FakeWindowSprites sprites;
    OrbWindow w;
    playUntilSheet(w);
    ASSERT_EQ(sprites.sheets().size(), 1u);
    const os::FakeWindowSprites::Sheet& sheet = sprites.sheets().front();
    EXPECT_EQ(sheet.window, w.window.windowHandle());
    EXPECT_EQ(sheet.cell, 30);
    EXPECT_EQ(sheet.count, 120);
    EXPECT_EQ(sheet.puts, 120) << "one picture per frame";

    std::vector<int> frames;
    QObject::connect(w.orb->animation(), &KitClock::ticked, [&] { frames.push_back(w.orb->frame()); });
    const std::size_t before = sprites.draws().size();
    const int paints = w.orb->paintCount();
    play(clock, 1000ms);
    EXPECT_EQ(w.orb->paintCount(), paints) << "a copied frame was painted as well";
    EXPECT_GE(frames.size(), 28u);
    ASSERT_EQ(sprites.draws().size() - before, frames.size()) << "one copy per frame change";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const os::FakeWindowSprites::Draw& draw = sprites.draws()[before + i];
        EXPECT_EQ(draw.sheet, 1);
        EXPECT_EQ(draw.index, frames[i]);
        EXPECT_EQ(draw.part, QRect(0, 0, 30, 30));
        EXPECT_EQ(draw.at, OrbWindow::kAt);
    }
    EXPECT_EQ(w.orb->copyCount(), static_cast<int>(sprites.draws().size()));

    // A tick that keeps the frame copies nothing and paints nothing.
    const std::size_t copies = sprites.draws().size();
    emit w.orb->animation()->ticked();
    QCoreApplication::processEvents();
    EXPECT_EQ(sprites.draws().size(), copies);
    EXPECT_EQ(w.orb->paintCount(), paints);

    // The sheet holds each frame as the window shows it: the fill around the orb, the frame over it.
    const QImage cell = sprites.cellOf(1, w.orb->frame());
    EXPECT_EQ(cell.pixelColor(0, 0), OrbWindow::kFill);
    EXPECT_EQ(cell.convertToFormat(QImage::Format_ARGB32_Premultiplied), w.painted());
    EXPECT_NE(sprites.cellOf(1, 0), sprites.cellOf(1, 60));
}

TEST_F(OrbSheet, ASquareClippedByItsParentCopiesOnlyWhatIsSeen) {
    // The orb in a box 6 px narrower than itself: the last 6 columns belong to whatever is beside
    // the box, which may change without the orb being repainted.
    os::FakeWindowSprites sprites;
    QWidget window;
    window.resize(80, 50);
    auto* box = new QWidget(&window);
    box->setGeometry(20, 10, 24, 30);
    auto* orb = new AssistantOrb(30, box);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return orb->hasAtlas(); }));
    play(clock, AssistantOrb::kSettle + 200ms);
    ASSERT_TRUE(orb->hasSheet());
    ASSERT_FALSE(sprites.draws().empty());
    EXPECT_EQ(sprites.draws().back().part, QRect(0, 0, 24, 30));
    EXPECT_EQ(sprites.draws().back().at, QPoint(20, 10));
}

TEST_F(OrbSheet, ARepaintItDidNotAskForDropsTheSheetUntilStillAgain) {
    // Each way of changing what the square shows: something around it repainting, a paint of the
    // window taken from outside, its own opacity.
    const std::vector<std::pair<const char*, std::function<void(OrbWindow&)>>> spoilers{
        {"the window repaints", [](OrbWindow& w) { w.window.update(); }},
        {"the window is rendered", [](OrbWindow& w) { (void)w.painted(); }},
        {"the orb fades", [](OrbWindow& w) { w.orb->setOpacity(0.5); }},
    };
    for (const auto& [name, spoil] : spoilers) {
        SCOPED_TRACE(name);
        os::FakeWindowSprites sprites;
        OrbWindow w;
        playUntilSheet(w);
        const QImage before = sprites.cellOf(1, 40);
        spoil(w);
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.orb->hasSheet());
        EXPECT_EQ(sprites.liveSheets(), 0);
        // Back to painting each frame meanwhile.
        const std::size_t copies = sprites.draws().size();
        const int paints = w.orb->paintCount();
        play(clock, 200ms);
        EXPECT_EQ(sprites.draws().size(), copies);
        EXPECT_GE(w.orb->paintCount() - paints, 5);
        // Still again: a new sheet, as the window shows the square now.
        play(clock, AssistantOrb::kSettleAtMost);
        EXPECT_TRUE(w.orb->hasSheet());
        ASSERT_EQ(sprites.sheets().size(), 2u);
        EXPECT_EQ(sprites.liveSheets(), 1);
        const QImage after = sprites.cellOf(2, 40);
        if (w.orb->opacity() < 1) EXPECT_NE(after, before);
        else EXPECT_EQ(after, before);
    }
}

TEST_F(OrbSheet, StandsStillWithoutCopiesWhenHiddenOrWithReducedMotion) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "hidden");
        BoundEngine bound;
        os::FakeWindowSprites sprites;
        OrbWindow w;
        playUntilSheet(w);
        play(clock, 100ms);
        const int frame = w.orb->frame();
        const int paints = w.orb->paintCount();
        if (reduced) bound.engine.setAnimationsDisabled(true);
        else w.window.hide();
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.orb->hasSheet());
        EXPECT_EQ(sprites.liveSheets(), 0);
        EXPECT_EQ(clock.pendingCount(), 0u) << "nothing left to wake up for";
        // Standing in view, the window's own pixels take the frame the display showed last.
        if (reduced) {
            EXPECT_EQ(w.orb->paintCount(), paints + 1);
            EXPECT_EQ(sprites.cellOf(1, frame).convertToFormat(QImage::Format_ARGB32_Premultiplied), w.painted());
        }
        const std::size_t copies = sprites.draws().size();
        play(clock, 1000ms);
        EXPECT_EQ(sprites.draws().size(), copies);
        EXPECT_EQ(w.orb->frame(), frame);
    }
}

TEST_F(OrbSheet, PaintsEachFrameWhereTheDisplayKeepsNoSheets) {
    os::FakeWindowSprites sprites(false);
    OrbWindow w;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.orb->hasAtlas(); }));
    const int paints = w.orb->paintCount();
    play(clock, 1000ms);
    EXPECT_TRUE(sprites.sheets().empty());
    EXPECT_FALSE(w.orb->hasSheet());
    EXPECT_GE(w.orb->paintCount() - paints, 28);
    EXPECT_EQ(w.orb->copyCount(), 0);
}

TEST_F(OrbSheet, ASheetTheDisplayRefusedIsAskedForAgainOnlyMuchLater) {
    os::FakeWindowSprites sprites;
    sprites.setRefusePictures(true);
    OrbWindow w;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.orb->hasAtlas(); }));
    play(clock, AssistantOrb::kSettle + 200ms);
    ASSERT_EQ(sprites.sheets().size(), 1u);
    EXPECT_FALSE(w.orb->hasSheet());
    EXPECT_EQ(sprites.liveSheets(), 0);
    const int paints = w.orb->paintCount();
    play(clock, AssistantOrb::kSettleAtMost - 500ms);
    EXPECT_EQ(sprites.sheets().size(), 1u) << "asked again too soon";
    EXPECT_GE(w.orb->paintCount() - paints, 200) << "frames not painted meanwhile";
    sprites.setRefusePictures(false);
    play(clock, 1000ms);
    EXPECT_EQ(sprites.sheets().size(), 2u);
    EXPECT_TRUE(w.orb->hasSheet());
}

// The orb's own frame changes as its clock ticks them, for the `span` after now (frames and when
// each one came), with no sheet in the way.
std::vector<std::pair<std::chrono::nanoseconds, int>> tickedFrames(VirtualClock& clock, std::chrono::milliseconds span) {
    os::FakeWindowSprites none(false);
    QWidget window;
    auto* orb = new AssistantOrb(30, &window);
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return orb->hasAtlas(); }));
    std::vector<std::pair<std::chrono::nanoseconds, int>> frames;
    const std::chrono::nanoseconds start = clock.monotonic() - orb->animation()->elapsed();
    int last = orb->frame();
    QObject::connect(orb->animation(), &KitClock::ticked, [&] {
        if (orb->frame() != last) frames.emplace_back(clock.monotonic() - start, last = orb->frame());
    });
    for (auto done = 0ms; done < span; done += 1ms) clock.advance(1ms);
    return frames;
}

TEST_F(OrbSheet, ADisplayThatPlaysTheSheetShowsEachFrameWithoutTheOrbWakingUp) {
    os::FakeWindowSprites sprites;
    sprites.setPlays(true);
    OrbWindow w;
    playUntilSheet(w);
    ASSERT_EQ(sprites.plays().size(), 1u);
    const os::FakeWindowSprites::Play& played = sprites.plays().front();
    EXPECT_TRUE(w.orb->playing());
    EXPECT_EQ(played.sheet, 1);
    EXPECT_EQ(played.part, QRect(0, 0, 30, 30));
    EXPECT_EQ(played.at, OrbWindow::kAt);
    EXPECT_FALSE(played.stopped);
    EXPECT_TRUE(w.orb->animation()->ticking());
    EXPECT_TRUE(w.orb->animation()->silent());
    EXPECT_EQ(clock.pendingCount(), 0u) << "the orb still wakes up while the display plays";

    // Nothing painted or copied by the orb while the display plays.
    const std::size_t copies = sprites.draws().size();
    const int paints = w.orb->paintCount();
    play(clock, 2000ms);
    EXPECT_EQ(sprites.draws().size(), copies);
    EXPECT_EQ(w.orb->paintCount(), paints);

    // The display's schedule is the orb's own: for a whole back-and-forth cycle and on, each frame
    // the clock's ticks would show, due at the moment they would show it (to the millisecond the
    // ticks are timed in), and nothing in between.
    const std::chrono::nanoseconds origin = clock.monotonic() - w.orb->animation()->elapsed();
    const auto ticked = tickedFrames(clock, 9000ms);
    ASSERT_GE(ticked.size(), 260u);
    std::chrono::nanoseconds at = origin;
    os::SpriteSheet::Due due = played.schedule(at);
    EXPECT_EQ(due.index, 0);
    for (const auto& [when, frame] : ticked) {
        SCOPED_TRACE(testing::Message() << "frame " << frame << " at " << when.count() << " ns");
        ASSERT_GT(due.next, at);
        at = due.next;
        due = played.schedule(at);
        EXPECT_EQ(due.index, frame);
        EXPECT_LE(at - origin, when);
        EXPECT_GT(at - origin, when - 1ms);
        // Just before its moment, the frame before it is still the one due.
        EXPECT_NE(played.schedule(at - 1ns).index, frame);
    }
}

TEST_F(OrbSheet, APlayingSheetIsTakenBackBeforeAnythingElseDrawsTheSquare) {
    // Each way the orb's square comes to be drawn otherwise, and each way the orb stops: the play
    // ends first (nothing the display copies lies over the new drawing), and the orb goes on from the
    // frame due then.
    const std::vector<std::pair<const char*, std::function<void(OrbWindow&, BoundEngine&)>>> ends{
        {"the window repaints", [](OrbWindow& w, BoundEngine&) { w.window.update(); }},
        {"the orb fades", [](OrbWindow& w, BoundEngine&) { w.orb->setOpacity(0.5); }},
        {"the orb is hidden", [](OrbWindow& w, BoundEngine&) { w.window.hide(); }},
        {"motion is turned off", [](OrbWindow&, BoundEngine& b) { b.engine.setAnimationsDisabled(true); }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        BoundEngine bound;
        os::FakeWindowSprites sprites;
        sprites.setPlays(true);
        OrbWindow w;
        playUntilSheet(w);
        ASSERT_TRUE(w.orb->playing());
        play(clock, 1234ms);
        const int due = AssistantOrb::frameFor(w.orb->animation()->value());
        ASSERT_EQ(sprites.plays().back().schedule(clock.monotonic()).index, due);
        // The play is over before the window's pixels are flushed with the square drawn anew: by the
        // orb's own paint, or, when the whole window repaints, by the paint of a widget painted
        // after it in the same pass.
        struct Watch : QObject {
            std::function<void()> onPaint;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) onPaint();
                return false;
            }
        };
        std::optional<bool> stoppedAtOrbPaint;
        std::optional<bool> stoppedAtLaterPaint;
        Watch orbWatch;
        orbWatch.onPaint = [&] { stoppedAtOrbPaint = sprites.livePlays() == 0; };
        Watch laterWatch;
        laterWatch.onPaint = [&] { stoppedAtLaterPaint = sprites.livePlays() == 0; };
        auto* later = new QWidget(&w.window);  // above the orb, beside its square
        later->setGeometry(0, 0, 6, 6);
        later->show();
        QCoreApplication::processEvents();
        const int paints = w.orb->paintCount();
        ASSERT_TRUE(w.orb->playing());
        w.orb->installEventFilter(&orbWatch);
        later->installEventFilter(&laterWatch);
        end(w, bound);
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.orb->playing());
        EXPECT_EQ(sprites.livePlays(), 0);
        EXPECT_FALSE(w.orb->animation()->silent());
        EXPECT_EQ(w.orb->frame(), due) << "not the frame the display showed last";
        if (w.window.isVisible()) {
            ASSERT_TRUE(stoppedAtOrbPaint.has_value()) << "the frame the display showed was not painted into the window";
            EXPECT_TRUE(stoppedAtLaterPaint.value_or(*stoppedAtOrbPaint));
            EXPECT_GT(w.orb->paintCount(), paints);
        }
        w.orb->removeEventFilter(&orbWatch);
        later->removeEventFilter(&laterWatch);
        const bool runs = w.orb->animation()->ticking();
        EXPECT_EQ(clock.pendingCount(), runs ? 1u : 0u);
        if (runs) {
            // Ticking frame by frame again until still once more, then played anew.
            const int before = w.orb->paintCount();
            play(clock, 200ms);
            EXPECT_GE(w.orb->paintCount() - before, 5);
            play(clock, AssistantOrb::kSettleAtMost);
            EXPECT_TRUE(w.orb->playing());
            EXPECT_EQ(sprites.livePlays(), 1);
        }
    }
}

TEST_F(OrbSheet, ADisplayThatCannotPlayIntoTheWindowLeavesTheOrbPainting) {
    os::FakeWindowSprites sprites;
    sprites.setPlays(true);
    sprites.setWindowGone(true);
    OrbWindow w;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.orb->hasAtlas(); }));
    play(clock, AssistantOrb::kSettle + 200ms);
    EXPECT_TRUE(sprites.plays().empty());
    EXPECT_FALSE(w.orb->playing());
    EXPECT_FALSE(w.orb->animation()->silent());
    const int paints = w.orb->paintCount();
    play(clock, 200ms);
    EXPECT_GE(w.orb->paintCount() - paints, 5);
}

TEST_F(OrbSheet, AWindowGoneFromTheDisplayGoesBackToPainting) {
    os::FakeWindowSprites sprites;
    OrbWindow w;
    playUntilSheet(w);
    sprites.setWindowGone(true);
    const int paints = w.orb->paintCount();
    play(clock, 200ms);
    EXPECT_FALSE(w.orb->hasSheet());
    EXPECT_GE(w.orb->paintCount() - paints, 5);
}

// ---------------------------------------------------------------------------------------------

TEST(Waveform, FollowsTheBandsAndEasesOver100ms) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    FakeBands bands;
    Waveform waveform;
    waveform.show();
    waveform.follow(&bands);
    EXPECT_EQ(waveform.size(), QSize(26, 14));
    for (double h : waveform.shownHeights()) EXPECT_EQ(h, 3.0);  // empty list: idle bars

    bands.setValue({0, 0, 1, 0, 0});
    EXPECT_NEAR(waveform.bars()[2], 1.0, 1e-9);
    clock.advance(50ms);
    const double mid = waveform.shownHeights()[2];
    EXPECT_GT(mid, 3.0);
    EXPECT_LT(mid, 14.0);
    clock.advance(70ms);
    const auto heights = waveform.shownHeights();
    EXPECT_NEAR(heights[0], 3, 1e-9);
    EXPECT_NEAR(heights[1], 6.872, 1e-9);
    EXPECT_NEAR(heights[2], 14, 1e-9);
    EXPECT_EQ(waveform.shownColor(2), panelpalette::bronze);
    EXPECT_NE(waveform.shownColor(0), panelpalette::bronze);
    EXPECT_EQ(clock.pendingCount(), 0u);  // no timer once the bars stand
}

TEST(Waveform, ActiveColourOnDarkIsLightBronze) {
    Waveform waveform(true);
    waveform.setLevels({1, 1, 1, 1, 1});
    EXPECT_EQ(waveform.shownColor(2), panelpalette::lightBronze);
}

// ---------------------------------------------------------------------------------------------

QImage glyphImage(const QString& name, QColor color = Qt::black) {
    NativeGlyph glyph(name, 32, color);
    return render(glyph);
}

TEST(NativeGlyph, UnknownNamesDrawTheCheckMark) {
    const QImage check = glyphImage(QStringLiteral("check"));
    EXPECT_EQ(glyphImage(QStringLiteral("no-such-glyph")), check);
    EXPECT_NE(glyphImage(QStringLiteral("mic")), check);
    EXPECT_NE(glyphImage(QStringLiteral("copy")), glyphImage(QStringLiteral("close")));
}

TEST(NativeGlyph, ScalesTheGridAndUsesTheColour) {
    // "close" crosses the middle of the grid: at 32 px the centre (16, 16) is drawn.
    const QImage close = glyphImage(QStringLiteral("close"), Qt::red);
    EXPECT_EQ(QColor::fromRgba(close.pixel(16, 16)).red(), 255);
    EXPECT_EQ(QColor::fromRgba(close.pixel(16, 16)).green(), 0);
    EXPECT_EQ(QColor::fromRgba(close.pixel(2, 16)).alpha(), 0);
    // The mic's body is filled: (8, 5) on the grid is (16, 10) here.
    EXPECT_EQ(QColor::fromRgba(glyphImage(QStringLiteral("mic")).pixel(16, 10)).alpha(), 255);
}

TEST(Surface, CreamCardInsideTheShadowMargin) {
    auto* content = block({80, 40});
    Surface* card = surface(content);
    std::unique_ptr<Surface> owner(card);
    card->resize(card->sizeHint());
    EXPECT_EQ(card->sizeHint(), QSize(80 + 2 * Surface::kShadowMargin, 40 + 2 * Surface::kShadowMargin));
    EXPECT_EQ(card->radius(), 14);
    const QImage image = render(*card);
    EXPECT_EQ(QColor(image.pixel(card->width() / 2, card->height() / 2)), panelpalette::cream);
    EXPECT_EQ(QColor::fromRgba(image.pixel(0, 0)).alpha(), 0);
}

}  // namespace test_panel_kit_widgets
}  // namespace tamvo

#include "test_panel_kit_widgets.moc"
