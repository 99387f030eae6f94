#pragma once

#include <QString>

#include <memory>

class QMenu;
class QWidget;

namespace uiengine {
class Engine;
class PluginRegistrar;
}  // namespace uiengine

namespace panorel {

class HostWindow;
class PanorelImpl;

// The window host's face towards the native host. Every entry uses the shared PanorelImpl.
class PanorelPlugin {
public:
    // Keeps the engine (weakly) and the main window, hides the window and runs the UI layer's
    // entry point from `modulePath`. Our engine always drives one view per native window, so there
    // is no mode to switch. Returns an empty string, or why the UI layer could not start.
    static QString prepareEngine(uiengine::Engine& engine, QWidget* window, bool restoreHiddenWindowsOnActivation,
                                 const QString& modulePath);
    // Opens "panorel" and the screen channels on the registrar's messenger and installs the
    // application hooks; once the main window holds an engine view, registers that view as the
    // main one and hides the window again. Safe to call before the view exists and again after.
    static void registerWithRegistrar(uiengine::PluginRegistrar* registrar);

    // The same on a given window host (tests make their own).
    static QString prepareEngine(PanorelImpl& impl, uiengine::Engine& engine, std::shared_ptr<HostWindow> window,
                                 bool restoreHiddenWindowsOnActivation, const QString& modulePath);
    static void registerWith(PanorelImpl& impl, uiengine::PluginRegistrar& registrar);

    // Forwarders for an application delegate that wants the window host to answer.
    static bool applicationShouldTerminateAfterLastWindowClosed();
    static bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // True: terminate now; false: cancel (the UI layer has been asked).
    static bool applicationShouldTerminate();
    static std::unique_ptr<QMenu> applicationDockMenu();
};

}  // namespace panorel
