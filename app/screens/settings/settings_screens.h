#pragma once

namespace tamvo {

// Registers the settings frame and the settings panes with the desk's page registry.
void registerSettingsScreens();

}  // namespace tamvo
