// The knowledge graph at 2,000 notes and 5,000 links: one layout step, and one painted frame of
// the settled layout (links, circles, icons and labels) at the canvas's size and zoomed out. A
// frame must stay under 16 ms. Run with QT_QPA_PLATFORM=offscreen.
#include "screens/graph/graph_layout.h"
#include "screens/graph/graph_painter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

using namespace tamvo;

constexpr int kNodes = 2000;
constexpr int kLinks = 5000;
// 60 frames a second for the layout's four seconds.
constexpr int kSettleSteps = 240;

struct Graph {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;
    GraphLayout layout;
};

// Notes with titles of several lengths, a share with emoji icons, and links that cluster: most
// notes link near themselves, a few to hubs.
// Fonts need a GUI application; one is made on first use.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_graph";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

const Graph& settled() {
    ensureApplication();
    static const Graph graph = [] {
        Graph g;
        GraphRandom random(7);
        const QStringList icons{QString(), QStringLiteral("📌"), QStringLiteral("💡"), QString(), QStringLiteral("🗂")};
        for (int i = 0; i < kNodes; ++i)
            g.nodes.push_back({QStringLiteral("n%1").arg(i),
                               i % 9 == 0 ? QString() : QStringLiteral("Note %1 about the quarterly planning %2").arg(i).left(8 + i % 40),
                               icons[i % icons.size()]});
        for (int e = 0; e < kLinks; ++e) {
            const int source = int(random.next() % kNodes);
            const int target = e % 10 == 0 ? int(random.next() % 20) : (source + 1 + int(random.next() % 15)) % kNodes;
            g.edges.push_back({QStringLiteral("n%1").arg(source), QStringLiteral("n%1").arg(target)});
        }
        g.layout.start(g.nodes);
        for (int s = 0; s < kSettleSteps; ++s) g.layout.step(g.edges);
        return g;
    }();
    return graph;
}

void BM_GraphLayoutStep(benchmark::State& state) {
    const Graph& g = settled();
    GraphLayout layout = g.layout;
    for (auto _ : state) {
        layout.step(g.edges);
        benchmark::DoNotOptimize(layout.positions().data());
    }
}
BENCHMARK(BM_GraphLayoutStep)->Unit(benchmark::kMillisecond);

// The size the desk meets in practice: 500 notes and 1,500 links, one step on the UI thread. A
// step must stay under 8 ms so the frame it runs in keeps its time.
void BM_GraphLayoutStep500(benchmark::State& state) {
    static const std::pair<std::vector<GraphNode>, std::vector<GraphEdge>> data = [] {
        std::vector<GraphNode> nodes;
        std::vector<GraphEdge> edges;
        GraphRandom random(11);
        for (int i = 0; i < 500; ++i) nodes.push_back({QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i), QString()});
        for (int e = 0; e < 1500; ++e)
            edges.push_back({QStringLiteral("n%1").arg(random.next() % 500), QStringLiteral("n%1").arg(random.next() % 500)});
        return std::pair(std::move(nodes), std::move(edges));
    }();
    GraphLayout layout;
    layout.start(data.first);
    for (auto _ : state) {
        layout.step(data.second);
        benchmark::DoNotOptimize(layout.positions().data());
    }
    state.counters["limit_ms"] = 8;
}
BENCHMARK(BM_GraphLayoutStep500)->Unit(benchmark::kMillisecond);

// One frame as the view paints it: paper, then links and markers through the pan-and-zoom.
// After the layout has settled the faint links are one kept layer; BM_GraphFrameFresh shows the
// cost of a frame that has to draw them anew (every frame while the layout moves).
enum Layers { kEdgeLayer = 1, kNodeLayer = 2, kAllLayers = 3 };

// `fresh`: every frame starts from a new painter, as the first frame after a layout step does.
// `hovered`: the pointer moves from note to note on every frame, so the highlighted links change.
void paintFrame(benchmark::State& state, double scale, bool hovered, int layers = kAllLayers, bool fresh = false) {
    const Graph& g = settled();
    QImage target(1200, 900, QImage::Format_ARGB32_Premultiplied);
    std::optional<GraphPainter> painter(std::in_place);
    GraphPainter::Inputs in{&g.layout, &g.edges, std::nullopt, QStringLiteral("n3")};
    int frame = 0;
    // The settled layout spreads wider than the canvas: fit it as a user zooming out would.
    QTransform transform = QTransform::fromTranslate(600, 450).scale(scale, scale).translate(-500, -400);
    for (auto _ : state) {
        if (fresh) painter.emplace();
        if (hovered) in.hoveredId = QStringLiteral("n%1").arg(frame++ % 40);
        QPainter p(&target);
        p.fillRect(target.rect(), QColor(0xF5, 0xF2, 0xEB));
        p.setTransform(transform);
        p.setRenderHint(QPainter::Antialiasing);
        if (layers & kEdgeLayer) painter->paintEdges(p, in);
        if (layers & kNodeLayer) painter->paintNodes(p, in);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_GraphFrame(benchmark::State& state) { paintFrame(state, 1.0, false); }
BENCHMARK(BM_GraphFrame)->Unit(benchmark::kMillisecond);

void BM_GraphFrameFresh(benchmark::State& state) { paintFrame(state, 1.0, false, kAllLayers, true); }
BENCHMARK(BM_GraphFrameFresh)->Unit(benchmark::kMillisecond);

void BM_GraphEdgesOnly(benchmark::State& state) { paintFrame(state, 1.0, false, kEdgeLayer); }
BENCHMARK(BM_GraphEdgesOnly)->Unit(benchmark::kMillisecond);

void BM_GraphNodesOnly(benchmark::State& state) { paintFrame(state, 1.0, false, kNodeLayer); }
BENCHMARK(BM_GraphNodesOnly)->Unit(benchmark::kMillisecond);

void BM_GraphFrameZoomedOut(benchmark::State& state) { paintFrame(state, 0.2, false); }
BENCHMARK(BM_GraphFrameZoomedOut)->Unit(benchmark::kMillisecond);

void BM_GraphFrameHovered(benchmark::State& state) { paintFrame(state, 1.0, true); }
BENCHMARK(BM_GraphFrameHovered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
