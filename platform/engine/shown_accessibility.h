#pragma once

namespace uiengine {

// The accessibility tree holds only what is on screen, as a view's semantics do: a widget its
// container hides, and a window not shown (a panel waiting for its turn, the desk hidden behind
// the tray), are left out with everything inside them, so that a screen reader never reads or
// presses a control the user cannot see. Installed once per process; later calls do nothing.
void exposeOnlyShownWidgets();

}  // namespace uiengine
