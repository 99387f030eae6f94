#pragma once

#include "os/screen_edges.h"

#include <array>
#include <cstdint>

namespace tamvo::os {

// The twelve values of _NET_WM_STRUT_PARTIAL (left, right, top, bottom, then the start and end of
// each band along its edge) for a band of `edge` covering `area`, on a root window of
// `rootWidth` by `rootHeight`; all zero for none or an area off the screen.
std::array<uint32_t, 12> x11StrutFor(ScreenEdge edge, const QRect& area, int rootWidth, int rootHeight);

// Writes the band on `window`'s X window (_NET_WM_STRUT_PARTIAL and the older _NET_WM_STRUT);
// nothing off X11 or before the window has its native window.
void reserveX11ScreenEdge(QWindow& window, ScreenEdge edge, const QRect& area);

}  // namespace tamvo::os
