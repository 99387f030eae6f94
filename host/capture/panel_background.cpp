#include "panel_background.h"

#include "os/compositing.h"
#include "window_shape.h"

#include <QPalette>
#include <QWidget>

namespace tamvo {

void setPanelBackground(QWidget& panel) {
    const bool seeThrough = os::compositing().seeThroughWindowsComposited();
    panel.setAttribute(Qt::WA_TranslucentBackground, seeThrough);
    if (!seeThrough) {
        panel.setAttribute(Qt::WA_NoSystemBackground, false);
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(kPanelFill));
        panel.setPalette(palette);
        // A frameless panel takes the shape of what it draws: no opaque box around its pill or card.
        if (panel.windowFlags() & Qt::FramelessWindowHint) panorel::WindowShape::follow(panel);
    }
    panel.setAutoFillBackground(!seeThrough);
}

}  // namespace tamvo
