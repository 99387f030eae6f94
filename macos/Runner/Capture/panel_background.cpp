#include "panel_background.h"

#include "os/compositing.h"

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
    }
    panel.setAutoFillBackground(!seeThrough);
}

}  // namespace tamvo
