#include "widgets/brand_tamvo_painter.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <gtest/gtest.h>

#include <vector>

namespace tamvo {
namespace test_brand_tamvo_painter {

// A paint device that keeps every path drawn on it with the painter state it was drawn in.
class RecordingEngine : public QPaintEngine {
public:
    struct Stroke {
        QPainterPath path;
        QTransform transform;
        QPen pen;
        QBrush brush;
        bool antialiased = false;
    };

    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & DirtyTransform) _transform = state.transform();
        if (state.state() & DirtyPen) _pen = state.pen();
        if (state.state() & DirtyBrush) _brush = state.brush();
        if (state.state() & DirtyHints) _antialiased = state.renderHints().testFlag(QPainter::Antialiasing);
    }
    void drawPath(const QPainterPath& path) override {
        strokes.push_back({path, _transform, _pen, _brush, _antialiased});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++otherDrawings; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++otherDrawings; }
    Type type() const override { return QPaintEngine::User; }

    std::vector<Stroke> strokes;
    int otherDrawings = 0;

private:
    QTransform _transform;
    QPen _pen;
    QBrush _brush;
    bool _antialiased = false;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int width, int height) : _width(width), _height(height) {}
    ~RecordingDevice() override = default;

    QPaintEngine* paintEngine() const override { return &engine; }
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return _width;
        case PdmHeight: return _height;
        case PdmWidthMM: return _width * 254 / 960;
        case PdmHeightMM: return _height * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return 0;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    int _width;
    int _height;
};

// The glyph's points in box units, stroke by stroke, in drawing order.
const std::vector<std::vector<QPointF>> kGlyph{
    {{-6.5, -4}, {-6, -17.5}, {9.5, -17.5}, {12, -4}, {13.5, 4}, {4.5, 5}, {0, 5}},
    {{-15, 4}, {-14, 0}, {-10.5, 0}, {-9.5, 4}, {-8, 11.5}, {-3.5, 11.5}, {-2, 4},
     {0, -5}, {3.5, 2}, {5.5, 6}, {8, 11}, {12, 11}, {15, 4}},
};

void expectGlyphElements(const QPainterPath& path, const std::vector<QPointF>& points, const QTransform& map,
                         const QTransform& expected) {
    ASSERT_EQ(path.elementCount(), static_cast<int>(points.size()));
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPainterPath::ElementType type = i == 0 ? QPainterPath::MoveToElement
                                               : i % 3 == 1 ? QPainterPath::CurveToElement
                                                            : QPainterPath::CurveToDataElement;
        EXPECT_EQ(element.type, type) << i;
        const QPointF got = map.map(QPointF(element.x, element.y));
        const QPointF want = expected.map(points[static_cast<size_t>(i)]);
        EXPECT_NEAR(got.x(), want.x(), 1e-9) << i;
        EXPECT_NEAR(got.y(), want.y(), 1e-9) << i;
    }
}

TEST(BrandTamvoPainter, StrokesInBoxUnits) {
    const auto strokes = BrandTamvoPainter::strokes();
    for (size_t s = 0; s < strokes.size(); ++s) {
        SCOPED_TRACE(s);
        expectGlyphElements(strokes[s], kGlyph[s], QTransform(), QTransform());
    }
}

TEST(BrandTamvoPainter, PaintedIntoA108SquareBothStrokesAreScaledByTwo) {
    const std::vector<std::pair<QSizeF, QTransform>> cases{
        {QSizeF(108, 108), QTransform(2, 0, 0, 2, 54, 54)},
        {QSizeF(54, 54), QTransform(1, 0, 0, 1, 27, 27)},
        // Both axes follow the width.
        {QSizeF(27, 80), QTransform(0.5, 0, 0, 0.5, 13.5, 40)},
    };
    for (const auto& [size, expected] : cases) {
        SCOPED_TRACE(size.width());
        RecordingDevice device(qCeil(size.width()), qCeil(size.height()));
        QPainter painter(&device);
        BrandTamvoPainter(AssistantMode::idle, false).paint(painter, size);
        EXPECT_EQ(painter.transform(), QTransform()) << "the painter is restored";
        painter.end();

        const auto& strokes = device.engine.strokes;
        ASSERT_EQ(strokes.size(), 2u);
        EXPECT_EQ(device.engine.otherDrawings, 0);
        for (size_t s = 0; s < strokes.size(); ++s) {
            SCOPED_TRACE(s);
            const auto& stroke = strokes[s];
            expectGlyphElements(stroke.path, kGlyph[s], stroke.transform, expected);
            EXPECT_DOUBLE_EQ(stroke.pen.widthF(), 3.2);
            EXPECT_FALSE(stroke.pen.isCosmetic());
            EXPECT_EQ(stroke.pen.capStyle(), Qt::RoundCap);
            EXPECT_EQ(stroke.pen.joinStyle(), Qt::RoundJoin);
            EXPECT_EQ(stroke.pen.style(), Qt::SolidLine);
            EXPECT_EQ(stroke.pen.color().rgba(), 0xFF1A1815u);
            EXPECT_EQ(stroke.brush.style(), Qt::NoBrush);
            EXPECT_TRUE(stroke.antialiased);
        }
    }
}

// The pixel whose square holds `point`: its centre is at most half a pixel away on each axis.
QPoint pixelHolding(QPointF point) { return QPoint(qFloor(point.x()), qFloor(point.y())); }

QImage paintedGlyph(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BrandTamvoPainter(AssistantMode::ready, true).paint(painter, QSizeF(side, side));
    return image;
}

TEST(BrandTamvoPainter, PixelsFollowTheScale) {
    const QImage small = paintedGlyph(54);
    const QImage large = paintedGlyph(108);
    // The ends of both strokes are inked at either size; the round caps cover them fully.
    const std::vector<QPointF> ends{{-6.5, -4}, {0, 5}, {-15, 4}, {15, 4}, {-9.5, 4}, {-2, 4}};
    for (const QPointF& end : ends) {
        const QPoint atSmall = pixelHolding(end + QPointF(27, 27));
        const QPoint atLarge = pixelHolding(end * 2 + QPointF(54, 54));
        EXPECT_EQ(small.pixel(atSmall), 0xFF1A1815u) << end.x() << "," << end.y();
        EXPECT_EQ(large.pixel(atLarge), 0xFF1A1815u) << end.x() << "," << end.y();
    }
    // 2.5 units below the second stroke's start: beyond half of a 3.2-wide stroke, within half
    // of the 6.4-wide stroke of the large glyph.
    EXPECT_EQ(qAlpha(small.pixel(QPoint(27 - 15, 27 + 4 + 2))), 0);
    EXPECT_GT(qAlpha(large.pixel(QPoint(54 - 30, 54 + 8 + 2))), 128);
    // Where the unscaled start would be, the scaled glyph leaves the square empty.
    EXPECT_EQ(qAlpha(large.pixel(QPoint(47, 50))), 0);
    EXPECT_EQ(qAlpha(large.pixel(QPoint(2, 2))), 0);
    EXPECT_EQ(qAlpha(large.pixel(QPoint(54, 100))), 0);
}

TEST(BrandTamvoPainter, RepaintsOnlyWhenModeOrHoverDiffer) {
    struct Case {
        AssistantMode oldMode;
        bool oldHovered;
        AssistantMode mode;
        bool hovered;
        bool repaint;
    };
    const std::vector<Case> cases{
        {AssistantMode::idle, false, AssistantMode::idle, false, false},
        {AssistantMode::recording, true, AssistantMode::recording, true, false},
        {AssistantMode::idle, false, AssistantMode::idle, true, true},
        {AssistantMode::idle, true, AssistantMode::idle, false, true},
        {AssistantMode::idle, false, AssistantMode::ready, false, true},
        {AssistantMode::thinking, true, AssistantMode::response, true, true},
        {AssistantMode::response, false, AssistantMode::recording, true, true},
    };
    for (const Case& c : cases) {
        const BrandTamvoPainter old(c.oldMode, c.oldHovered);
        const BrandTamvoPainter next(c.mode, c.hovered);
        EXPECT_EQ(next.shouldRepaint(old), c.repaint)
            << static_cast<int>(c.oldMode) << c.oldHovered << " -> " << static_cast<int>(c.mode) << c.hovered;
    }
}

TEST(BrandTamvoPainter, DrawingDoesNotDependOnModeOrHover) {
    const QImage reference = paintedGlyph(108);
    for (const AssistantMode mode : {AssistantMode::idle, AssistantMode::recording, AssistantMode::response}) {
        for (const bool hovered : {false, true}) {
            QImage image(108, 108, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            BrandTamvoPainter(mode, hovered).paint(painter, QSizeF(108, 108));
            painter.end();
            EXPECT_EQ(image, reference) << static_cast<int>(mode) << hovered;
        }
    }
}

}  // namespace
}  // namespace tamvo
