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
const Graph& settled() {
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

// One frame as the view paints it: paper, then links and markers through the pan-and-zoom.
void paintFrame(benchmark::State& state, double scale, bool hovered) {
    const Graph& g = settled();
    QImage target(1200, 900, QImage::Format_ARGB32_Premultiplied);
    GraphPainter painter;
    GraphPainter::Inputs in{&g.layout, &g.edges, std::nullopt, QStringLiteral("n3")};
    if (hovered) in.hoveredId = QStringLiteral("n5");
    // The settled layout spreads wider than the canvas: fit it as a user zooming out would.
    QTransform transform = QTransform::fromTranslate(600, 450).scale(scale, scale).translate(-500, -400);
    for (auto _ : state) {
        QPainter p(&target);
        p.fillRect(target.rect(), QColor(0xF5, 0xF2, 0xEB));
        p.setTransform(transform);
        p.setRenderHint(QPainter::Antialiasing);
        GraphPainter::paintEdges(p, in);
        painter.paintNodes(p, in);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_GraphFrame(benchmark::State& state) { paintFrame(state, 1.0, false); }
BENCHMARK(BM_GraphFrame)->Unit(benchmark::kMillisecond);

void BM_GraphFrameZoomedOut(benchmark::State& state) { paintFrame(state, 0.2, false); }
BENCHMARK(BM_GraphFrameZoomedOut)->Unit(benchmark::kMillisecond);

void BM_GraphFrameHovered(benchmark::State& state) { paintFrame(state, 0.5, true); }
BENCHMARK(BM_GraphFrameHovered)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
