#include "os/screen_edges.h"

#include "os/linux/window_struts.h"

namespace tamvo::os {

namespace {

class DisplayScreenEdges final : public ScreenEdges {
public:
    void reserve(QWindow& window, ScreenEdge edge, const QRect& area) override { reserveX11ScreenEdge(window, edge, area); }
};

ScreenEdges* installed = nullptr;

}  // namespace

ScreenEdges::~ScreenEdges() = default;

ScreenEdges& screenEdges() {
    static DisplayScreenEdges display;
    return installed ? *installed : display;
}

void setScreenEdges(ScreenEdges* edges) { installed = edges; }

}  // namespace tamvo::os
