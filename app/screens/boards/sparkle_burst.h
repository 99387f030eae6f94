#pragma once

#include <QPointF>

#include <vector>

namespace tamvo {

// One dot of the completion burst.
struct SparkleDot {
    QPointF centre;
    double radius = 0;
    double opacity = 0;
    // 0 is drawn amber, 1 and 2 in the accent colour.
    int ring = 0;
};

// The 14 dots of the burst for a box of `width` x `height` at animation progress `p` (0 to 1).
std::vector<SparkleDot> sparkleBurstDots(double width, double height, double p);

}  // namespace tamvo
