#pragma once

#include "api/models/workspace_models.h"

#include <QHash>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <vector>

namespace tamvo {

// One placed note: where it is on the 1000 by 800 canvas and how fast it moves, in canvas units
// per step.
struct GraphNodePos {
    GraphNode node;
    double x = 0;
    double y = 0;
    double vx = 0;
    double vy = 0;
};

// A small pseudo-random generator with the same output on every platform (a 32-bit
// xorshift-multiply mix over a Weyl sequence).
class GraphRandom {
public:
    explicit GraphRandom(uint32_t seed);
    uint32_t next();
    // Uniform in [0, 1), from the top 24 bits of one draw.
    double unit();

private:
    uint32_t _state;
};

// The knowledge graph's force layout: a deterministic start on a ring around the centre, then
// steps of pairwise repulsion, springs along the links and a pull to the centre with damping.
class GraphLayout {
public:
    static constexpr double kWidth = 1000;
    static constexpr double kHeight = 800;
    static constexpr double kCentreX = 500;
    static constexpr double kCentreY = 400;
    static constexpr uint32_t kSeed = 42;

    // Places the nodes afresh from the seed: one draw per node, in node order. A repeated id keeps
    // its first place in the order and holds the later node.
    void start(const std::vector<GraphNode>& nodes);
    // One layout step over `edges` (ends without a place are skipped).
    void step(const std::vector<GraphEdge>& edges);

    // In insertion order.
    const std::vector<GraphNodePos>& positions() const { return _positions; }
    // The index of a note's place, -1 when it has none.
    int indexOf(const QString& id) const { return _index.value(id, -1); }
    const GraphNodePos* find(const QString& id) const;
    // Grows with every start and step: a drawing of the layout made at one revision is good
    // until the next.
    uint64_t revision() const { return _revision; }

private:
    uint64_t _revision = 0;
    std::vector<GraphNodePos> _positions;
    QHash<QString, int> _index;
};

}  // namespace tamvo
