#pragma once

namespace uiengine {
class Engine;
}

namespace tamvo {

class TamvoApp;

// Puts the root application into the engine's main view (the desk) and mounts it; the floating
// panels join from their own windows. Runs once: later calls leave `app` alone.
void launchCaptureWindows(uiengine::Engine& engine, TamvoApp* app);
bool captureWindowsLaunched();
// For tests.
void resetCaptureWindowsForTesting();

}  // namespace tamvo
