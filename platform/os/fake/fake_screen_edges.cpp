#include "os/fake/fake_screen_edges.h"

namespace tamvo::os {

FakeScreenEdges::FakeScreenEdges() { setScreenEdges(this); }

FakeScreenEdges::~FakeScreenEdges() {
    if (&screenEdges() == this) setScreenEdges(nullptr);
}

void FakeScreenEdges::reserve(QWindow& window, ScreenEdge edge, const QRect& area) {
    _bands.insert(&window, {edge, edge == ScreenEdge::none ? QRect() : area});
    ++_reservations;
}

}  // namespace tamvo::os
