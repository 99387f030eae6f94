// The knowledge graph: the seeded layout and its steps, the link highlight rule, the screen's
// state on a virtual clock against a loopback backend, and the screen drawn offscreen.

#include "screens/graph/graph_canvas.h"
#include "screens/graph/graph_layout.h"
#include "screens/graph/graph_painter.h"

#include "clock/virtual_clock.h"
#include "desk_backend.h"
#include "support/test_env.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_message.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace tamvo {
namespace test_graph {

using test::DeskBackend;

constexpr int kBound = 10'000;  // ms; only a bound

std::vector<GraphNode> nodes(int n) {
    std::vector<GraphNode> out;
    for (int i = 0; i < n; ++i) out.push_back({QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i), QString()});
    return out;
}

double distanceFromCentre(const GraphNodePos& p) { return std::hypot(p.x - 500, p.y - 400); }

TEST(GraphLayout, StartsOnARingFromTheSeed) {
    GraphLayout empty;
    empty.start({});
    EXPECT_TRUE(empty.positions().empty());

    GraphLayout one;
    one.start(nodes(1));
    ASSERT_EQ(one.positions().size(), 1u);
    const GraphNodePos& p = one.positions().front();
    EXPECT_DOUBLE_EQ(p.y, 400);
    EXPECT_GT(p.x, 500);
    EXPECT_GE(distanceFromCentre(p), 108);
    EXPECT_LT(distanceFromCentre(p), 180);

    // R = max(180, 80 √n): 100 notes lie between 0.6 R and R of the centre, in angle order.
    GraphLayout many;
    many.start(nodes(100));
    for (const GraphNodePos& q : many.positions()) {
        EXPECT_GE(distanceFromCentre(q), 0.6 * 800 - 1e-9);
        EXPECT_LT(distanceFromCentre(q), 800);
    }
    EXPECT_NEAR(std::atan2(many.positions()[25].y - 400, many.positions()[25].x - 500), M_PI / 2, 1e-9);
}

TEST(GraphLayout, SameDataSameLayoutAtTheSameFrame) {
    const std::vector<GraphNode> ns = nodes(40);
    const std::vector<GraphEdge> es{{"n0", "n1"}, {"n1", "n2"}, {"n5", "ghost"}, {"n7", "n7"}};
    GraphLayout a;
    GraphLayout b;
    a.start(ns);
    b.start(ns);
    for (int i = 0; i < 50; ++i) {
        a.step(es);
        b.step(es);
    }
    for (size_t i = 0; i < ns.size(); ++i) {
        EXPECT_EQ(a.positions()[i].x, b.positions()[i].x);
        EXPECT_EQ(a.positions()[i].y, b.positions()[i].y);
        EXPECT_TRUE(std::isfinite(a.positions()[i].x));
    }
    // A fresh start is the same start again.
    a.start(ns);
    b.start(ns);
    EXPECT_EQ(a.positions()[3].x, b.positions()[3].x);
}

TEST(GraphLayout, ARepeatedIdKeepsItsFirstPlaceWithTheLaterNode) {
    std::vector<GraphNode> ns = nodes(3);
    ns.push_back({"n1", "Later", "🙂"});
    GraphLayout layout;
    layout.start(ns);
    ASSERT_EQ(layout.positions().size(), 3u);
    EXPECT_EQ(layout.positions()[1].node.title, QLatin1String("Later"));
    EXPECT_EQ(layout.indexOf("n1"), 1);
    EXPECT_EQ(layout.indexOf("nope"), -1);
}

TEST(GraphLayout, LinkedNotesSettleAboutTheSpringLengthApart) {
    GraphLayout layout;
    layout.start(nodes(2));
    const std::vector<GraphEdge> link{{"n0", "n1"}};
    for (int i = 0; i < 600; ++i) layout.step(link);
    const auto& p = layout.positions();
    const double d = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
    EXPECT_GT(d, 100);
    EXPECT_LT(d, 140);
    // The pull to the centre keeps the pair around it.
    EXPECT_NEAR((p[0].x + p[1].x) / 2, 500, 1);
    EXPECT_NEAR((p[0].y + p[1].y) / 2, 400, 1);
}

TEST(GraphPainter, HoveredLinksBeforeSelectedOnes) {
    const GraphEdge ab{"a", "b"};
    const GraphEdge cd{"c", "d"};
    const struct {
        std::optional<QString> hovered;
        std::optional<QString> selected;
        bool ab;
        bool cd;
    } cases[] = {
        {std::nullopt, std::nullopt, false, false},
        {QStringLiteral("a"), std::nullopt, true, false},
        {QStringLiteral("b"), QStringLiteral("c"), true, true},
        {std::nullopt, QStringLiteral("d"), false, true},
        {QStringLiteral("x"), QStringLiteral("x"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GraphPainter::highlighted(ab, c.hovered, c.selected), c.ab);
        EXPECT_EQ(GraphPainter::highlighted(cd, c.hovered, c.selected), c.cd);
    }
    EXPECT_EQ(GraphPainter::nodeLabel({"x", "", ""}), QLatin1String("Untitled"));
    EXPECT_EQ(GraphPainter::nodeLabel({"x", "<i>Plan</i>", ""}), QLatin1String("<i>Plan</i>"));
}

TEST(GraphPainter, HitsTheCircleAndTheLabel) {
    GraphLayout layout;
    layout.start(nodes(1));
    const GraphNodePos& p = layout.positions().front();
    EXPECT_EQ(GraphPainter::nodeAt(layout, QPointF(p.x + 21, p.y)), QStringLiteral("n0"));
    EXPECT_EQ(GraphPainter::nodeAt(layout, QPointF(p.x + 50, p.y + 30)), QStringLiteral("n0"));  // on the label
    EXPECT_FALSE(GraphPainter::nodeAt(layout, QPointF(p.x + 30, p.y - 20)));
}

const QByteArray kGraph = R"({"nodes":[{"id":"a","title":"Alpha","icon":"🙂"},{"id":"b","title":"","icon":""},
  {"id":"c","title":"Gamma","icon":""}],"edges":[{"source":"a","target":"b"},{"source":"b","target":"zzz"}]})";

class GraphStateTest : public ::testing::Test {
protected:
    GraphStateTest() : scoped(clock) { backend.answer("GET", "/workspace/notes/graph", kGraph); }

    VirtualClock clock;
    ScopedClock scoped;
    DeskBackend backend;
    QStringList opened;
    GraphCanvasState state{backend.client(), [this](QString id) { opened << id; }};
};

TEST_F(GraphStateTest, LoadsThenStepsForFourSecondsOfFrames) {
    test::run(state.loadGraph());
    EXPECT_FALSE(state.loading());
    EXPECT_EQ(state.countText(), QStringLiteral("3 nodes · 2 connections"));
    EXPECT_TRUE(state.simulating());
    const double startX = state.layout().positions().front().x;
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(state.simulating());
    EXPECT_NE(state.layout().positions().front().x, startX);
    clock.advance(std::chrono::milliseconds(3100));
    EXPECT_FALSE(state.simulating());
    EXPECT_EQ(state.steps(), 250);
    const double settledX = state.layout().positions().front().x;
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(state.layout().positions().front().x, settledX) << "nothing moves once the four seconds are over";
}

TEST_F(GraphStateTest, ZoomButtonsGoPastTheGestureLimits) {
    for (int i = 0; i < 6; ++i) state.zoomIn();
    EXPECT_NEAR(state.transform().m11(), std::pow(1.25, 6), 1e-9);
    EXPECT_GT(state.transform().m11(), 3.0);
    EXPECT_EQ(state.transform().dx(), 0) << "about the canvas's top-left corner";
    state.resetZoom();
    EXPECT_TRUE(state.transform().isIdentity());
    for (int i = 0; i < 30; ++i) state.zoomAt(QPointF(100, 100), 1.5);
    EXPECT_NEAR(state.transform().m11(), 3.0, 1e-9);
    // The point under the pointer stays put.
    EXPECT_NEAR(state.transform().map(state.transform().inverted().map(QPointF(100, 100))).x(), 100, 1e-9);
    for (int i = 0; i < 30; ++i) state.zoomAt(QPointF(0, 0), 0.5);
    EXPECT_NEAR(state.transform().m11(), 0.2, 1e-9);
    state.zoomOut();
    EXPECT_NEAR(state.transform().m11(), 0.16, 1e-9);
}

TEST_F(GraphStateTest, AClickSelectsBeforeItOpens) {
    std::optional<QString> selectedWhenOpened;
    GraphCanvasState* watched = nullptr;
    GraphCanvasState watching(backend.client(), [&](QString) { selectedWhenOpened = watched->selectedId(); });
    watched = &watching;
    test::run(watching.loadGraph());
    watching.click(QStringLiteral("b"));
    EXPECT_EQ(selectedWhenOpened, QStringLiteral("b"));
}

TEST_F(GraphStateTest, AFailedLoadShowsTheMessageAndNothingPlaced) {
    backend.fail("GET", "/workspace/notes/graph", "Graph unavailable", 503);
    test::run(state.loadGraph());
    EXPECT_EQ(state.error(), QStringLiteral("Graph unavailable"));
    EXPECT_EQ(state.countText(), QStringLiteral("0 nodes · 0 connections"));
    EXPECT_TRUE(state.layout().positions().empty());
    EXPECT_FALSE(state.simulating());
}

TEST(GraphCanvasScreen, Screenshot) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    DeskBackend backend;
    backend.answer("GET", "/workspace/notes/graph", kGraph);
    QStringList opened;
    GraphCanvas canvas(backend.client(), [&](QString id) { opened << id; });
    canvas.resize(1000, 800);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas.state().loading(); }, kBound));
    clock.advance(std::chrono::milliseconds(4100));
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas.findChild<QLabel*>(QStringLiteral("graphCount"))->text(), QStringLiteral("3 nodes · 2 connections"));
    const QImage shot = canvas.grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const GraphNodePos* c = canvas.state().layout().find(QStringLiteral("c"));
    ASSERT_TRUE(c);
    // Inside a circle, off its glyph: the card colour; a corner far from everything: paper.
    EXPECT_EQ(QColor(shot.pixel(QPointF(c->x - 15, c->y - 2).toPoint() * dpr)), QColor::fromRgba(Canvas::card));
    EXPECT_EQ(QColor(shot.pixel(QPoint(3, 795) * dpr)), QColor::fromRgba(Canvas::paper));
    QWidget* header = canvas.findChild<QWidget*>(QStringLiteral("graphHeader"));
    EXPECT_EQ(header->geometry().topLeft(), QPoint(14, 14));
    EXPECT_EQ(header->width(), 1000 - 28);
    // The pointer over a node marks it hovered; leaving the nodes clears the mark.
    QTest::mouseMove(&canvas.view(), QPointF(c->x + 10, c->y).toPoint());
    EXPECT_EQ(canvas.state().hoveredId(), QStringLiteral("c"));
    QTest::mouseMove(&canvas.view(), QPoint(5, 790));
    EXPECT_FALSE(canvas.state().hoveredId());
    // A drag pans instead of opening.
    const QPointF before = canvas.state().transform().map(QPointF(0, 0));
    QTest::mousePress(&canvas.view(), Qt::LeftButton, {}, QPoint(300, 700));
    QMouseEvent drag(QEvent::MouseMove, QPointF(340, 720), canvas.view().mapToGlobal(QPointF(340, 720)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas.view(), &drag);
    QTest::mouseRelease(&canvas.view(), Qt::LeftButton, {}, QPoint(340, 720));
    EXPECT_EQ(canvas.state().transform().map(QPointF(0, 0)) - before, QPointF(40, 20));
    EXPECT_TRUE(opened.isEmpty());
    canvas.state().resetZoom();
    // A click on a node opens it.
    QTest::mouseClick(&canvas.view(), Qt::LeftButton, {}, QPointF(c->x, c->y).toPoint());
    EXPECT_EQ(opened, QStringList{"c"});
    EXPECT_EQ(canvas.state().selectedId(), QStringLiteral("c"));
    if (const QString dir = qEnvironmentVariable("TAMVO_SHOT_DIR"); !dir.isEmpty()) shot.save(dir + QStringLiteral("/graph.png"));
}

}  // namespace test_graph
}  // namespace tamvo

namespace tamvo {
namespace test_graph {

TEST_F(GraphStateTest, TheRunIsAFixedNumberOfStepsWhateverTheFrames) {
    test::run(state.loadGraph());
    // A machine that managed one frame in ten seconds still takes every step, and no more.
    clock.advance(std::chrono::seconds(10));
    EXPECT_FALSE(state.simulating());
    EXPECT_EQ(state.steps(), GraphCanvasState::kSteps);
    GraphLayout direct;
    direct.start(state.nodes());
    for (int i = 0; i < GraphCanvasState::kSteps; ++i) direct.step(state.edges());
    ASSERT_EQ(direct.positions().size(), state.layout().positions().size());
    for (size_t i = 0; i < direct.positions().size(); ++i) {
        EXPECT_EQ(direct.positions()[i].x, state.layout().positions()[i].x);
        EXPECT_EQ(direct.positions()[i].y, state.layout().positions()[i].y);
    }
}

TEST(GraphPainter, FiveHundredNotesLaidOutShowNamesThatNeverOverlap) {
    std::vector<GraphNode> many;
    std::vector<GraphEdge> links;
    for (int i = 0; i < 500; ++i)
        many.push_back({QStringLiteral("n%1").arg(i), QStringLiteral("Quarterly planning %1").arg(i), QString()});
    for (int i = 0; i < 1500; ++i) links.push_back({QStringLiteral("n%1").arg(i % 500), QStringLiteral("n%1").arg((i * 7 + 3) % 500)});
    GraphLayout layout;
    layout.start(many);
    for (int i = 0; i < GraphCanvasState::kSteps; ++i) layout.step(links);
    const std::vector<double> widths(many.size(), GraphPainter::kLabelWidth);
    const std::optional<QString> hovered = QStringLiteral("n250");
    const std::vector<bool> shown = GraphPainter::labelsShown(layout, widths, hovered, std::nullopt);
    std::vector<QRectF> boxes;
    const double r = GraphPainter::kNodeDiameter / 2;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i]) {
            const GraphNodePos& p = layout.positions()[i];
            boxes.emplace_back(p.x - GraphPainter::kLabelWidth / 2, p.y + r + 4, GraphPainter::kLabelWidth, GraphPainter::kLabelHeight);
        }
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b) ASSERT_FALSE(boxes[a].intersects(boxes[b])) << a << " " << b;
    EXPECT_TRUE(shown[size_t(layout.indexOf(QStringLiteral("n250")))]) << "the hovered note is always named";
    // Laid out, the notes are spread so that a good share of them can be named.
    EXPECT_GT(boxes.size(), 100u);
}

}  // namespace test_graph
}  // namespace tamvo
