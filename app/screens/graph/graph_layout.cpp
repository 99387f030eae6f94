#include "screens/graph/graph_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamvo {

GraphRandom::GraphRandom(uint32_t seed) : _state(seed) {}

uint32_t GraphRandom::next() {
    _state += 0x9E3779B9u;
    uint32_t z = _state;
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
}

double GraphRandom::unit() { return double(next() >> 8) / double(1u << 24); }

const GraphNodePos* GraphLayout::find(const QString& id) const {
    const int i = indexOf(id);
    return i < 0 ? nullptr : &_positions[size_t(i)];
}

void GraphLayout::start(const std::vector<GraphNode>& nodes) {
    ++_revision;
    GraphRandom random(kSeed);
    const double n = double(nodes.size());
    const double radius = std::max(180.0, 80.0 * std::sqrt(n));
    _positions.clear();
    _index.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const double r = random.unit();
        const double angle = (double(i) / std::max(n, 1.0)) * 2 * std::numbers::pi;
        const double d = (0.6 + 0.4 * r) * radius;
        GraphNodePos pos{nodes[i], kCentreX + d * std::cos(angle), kCentreY + d * std::sin(angle), 0, 0};
        const auto found = _index.constFind(nodes[i].id);
        if (found != _index.cend()) {
            _positions[size_t(*found)] = std::move(pos);
        } else {
            _index.insert(nodes[i].id, int(_positions.size()));
            _positions.push_back(std::move(pos));
        }
    }
}

void GraphLayout::step(const std::vector<GraphEdge>& edges) {
    ++_revision;
    const size_t n = _positions.size();
    GraphNodePos* p = _positions.data();
    // Repulsion over every pair, in insertion order; positions stay fixed until the end.
    for (size_t i = 0; i < n; ++i) {
        const double xi = p[i].x;
        const double yi = p[i].y;
        double vxi = p[i].vx;
        double vyi = p[i].vy;
        for (size_t j = i + 1; j < n; ++j) {
            const double dx = p[j].x - xi;
            const double dy = p[j].y - yi;
            const double s = std::max(100.0, dx * dx + dy * dy);
            const double root = std::sqrt(s);
            const double f = 2400.0 / s;
            const double ux = dx / root * f;
            const double uy = dy / root * f;
            vxi -= ux;
            vyi -= uy;
            p[j].vx += ux;
            p[j].vy += uy;
        }
        p[i].vx = vxi;
        p[i].vy = vyi;
    }
    // Springs along the links, in link order: linked notes settle about 120 apart.
    for (const GraphEdge& edge : edges) {
        const int si = indexOf(edge.source);
        const int ti = indexOf(edge.target);
        if (si < 0 || ti < 0) continue;
        GraphNodePos& s = p[si];
        GraphNodePos& t = p[ti];
        const double dx = t.x - s.x;
        const double dy = t.y - s.y;
        const double dist = std::max(1.0, std::sqrt(dx * dx + dy * dy));
        const double f = (dist - 120) * 0.04;
        s.vx += dx / dist * f;
        s.vy += dy / dist * f;
        t.vx -= dx / dist * f;
        t.vy -= dy / dist * f;
    }
    // Centring and damping, then the move.
    for (size_t i = 0; i < n; ++i) {
        p[i].vx = (p[i].vx + (kCentreX - p[i].x) * 0.005) * 0.85;
        p[i].x += p[i].vx;
        p[i].vy = (p[i].vy + (kCentreY - p[i].y) * 0.005) * 0.85;
        p[i].y += p[i].vy;
    }
}

}  // namespace tamvo
