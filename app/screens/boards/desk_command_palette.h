#pragma once

class QWidget;

namespace tamvo {

class DeskController;

// The command palette over `parent`, acting through the desk controller: what the desk shell
// shows while the controller's palette flag is set.
QWidget* buildDeskCommandPalette(DeskController& desk, QWidget* parent);

}  // namespace tamvo
