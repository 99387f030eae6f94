#pragma once

#include <QRgb>

class QWidget;

namespace tamvo {

// The panels' card colour, which fills a panel window where nothing blends see-through windows.
inline constexpr QRgb kPanelFill = 0xFFF9F7F2;

// A panel window's background: see-through where a compositing manager blends it into the screen;
// elsewhere an opaque fill of the panels' card colour, so that no part of it shows black (the X
// server shows the clear pixels of a see-through window as black), in the shape of what it draws
// when it is frameless (panorel::WindowShape). Before the window is first shown, after its flags.
void setPanelBackground(QWidget& panel);

}  // namespace tamvo
