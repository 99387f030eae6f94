#include "os/linux/window_struts.h"

#include <gtest/gtest.h>

namespace tamvo::os {

TEST(WindowStruts, TheBandOfAnEdgeReachesFromItToTheFarSideOfTheArea) {
    using Strut = std::array<uint32_t, 12>;
    const struct {
        const char* name;
        ScreenEdge edge;
        QRect area;
        Strut strut;
    } cases[] = {
        // left, right, top, bottom, left y range, right y range, top x range, bottom x range
        {"a dock at the top", ScreenEdge::top, QRect(1408, 20, 172, 52), {0, 0, 72, 0, 0, 0, 0, 0, 1408, 1579, 0, 0}},
        {"a dock at the bottom", ScreenEdge::bottom, QRect(100, 900, 200, 60), {0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 100, 299}},
        {"none", ScreenEdge::none, QRect(1408, 20, 172, 52), {}},
        {"off the screen", ScreenEdge::top, QRect(2000, 20, 172, 52), {}},
        {"partly off the screen", ScreenEdge::top, QRect(1500, -10, 172, 52), {0, 0, 42, 0, 0, 0, 0, 0, 1500, 1599, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(x11StrutFor(c.edge, c.area, 1600, 1000), c.strut);
    }
}

}  // namespace tamvo::os
