#pragma once

#include "clock/clock.h"
#include "engine/encodable_value.h"
#include "panorel_multi_window.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace uiengine {
class Engine;
}

namespace tamvo {

class TamvoApp;

// How long start-up waits for one capture panel to attach before it gives up on the rest.
inline constexpr Millis kCaptureAttachLimit{15000};

// The options of the panel windows. All are created hidden; their native hosts show them. The
// window host makes the free dialog titled exactly "Tamvo Assistant" the panel that takes the
// keyboard without activating the application, so that title must not change.
panorel::DialogOptions assistantPanelOptions();
// "Tamvo " and the kind as the title; 600 by 360, the rewrite panel 520 by 360.
panorel::DialogOptions capturePanelOptions(const QString& kind);

// The last step of start-up, once: sets the panel-windows flag, then launchAssistantPanel. Later
// calls leave `app` alone.
void launchCaptureWindows(uiengine::Engine& engine, TamvoApp* app);

// Installs the capture panels' and then the assistant panel's channel handlers, then runs the
// multi-window root with `app` as the main window's content, unchanged. `onMounted` runs once
// `app` sits in its view, with that view's id, at the start of the desk's first frame. At the end
// of that frame the assistant panel opens as a dialog of the desk; after its "attach" call has
// returned the capture panels open one at a time, each after the one before has attached.
void launchAssistantPanel(uiengine::Engine& engine, QWidget* app, std::function<void(int64_t view)> onMounted);

bool captureWindowsLaunched();

// The multi-window calls start-up makes. For tests; an unset member means the framework's own.
struct PanelWindowsFramework {
    std::function<QCoro::Task<void>(uiengine::Engine&, panorel::MultiAppConfig, panorel::ViewBuilder)> runMultiApp;
    std::function<QCoro::Task<uiengine::EncodableValue>(panorel::ViewBuilder, panorel::DialogOptions, QWidget*)> addDialog;
};
void setPanelWindowsFrameworkForTesting(PanelWindowsFramework framework);

// Clears the flag and the panel values so that start-up can launch again. For tests.
void resetCaptureWindowsForTesting();

}  // namespace tamvo
