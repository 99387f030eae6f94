#include "windows/launch_capture_windows.h"

#include "engine/engine.h"
#include "windows/tamvo_app.h"

namespace tamvo {

namespace {

bool launched = false;

}  // namespace

void launchCaptureWindows(uiengine::Engine& engine, TamvoApp* app) {
    if (launched || !app) return;
    launched = true;
    uiengine::ViewId desk = engine.mainView();
    if (!desk) desk = engine.hasView(1) ? 1 : engine.createView();
    engine.setViewContent(desk, app);
    uiengine::Engine* const host = &engine;
    app->mount([host, desk](std::function<void()> callback) {
        host->addPostFrameCallback(desk, [callback = std::move(callback)](uiengine::ViewId) { callback(); });
    });
}

bool captureWindowsLaunched() { return launched; }

void resetCaptureWindowsForTesting() { launched = false; }

}  // namespace tamvo
