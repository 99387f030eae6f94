#pragma once

#include <QString>

class QWidget;

namespace uiengine {
class Engine;
class PluginRegistrar;
}  // namespace uiengine

namespace panorel {

// Entry points the native host calls to bind the window host to the engine.
class PanorelPlugin {
public:
    // Keeps the engine (weakly) and the desk window, hides the window and runs the UI layer's
    // entry point from `modulePath`. Returns an empty string, or why the UI layer could not start.
    static QString prepareEngine(uiengine::Engine& engine, QWidget* window, bool restoreHiddenWindowsOnActivation,
                                 const QString& modulePath);
    // Once the stored window holds an engine view, records that view as the main one and hides
    // the window again. Safe to call before the view exists and again after.
    static void registerWithRegistrar(uiengine::PluginRegistrar* registrar);

    static bool restoresHiddenWindowsOnActivation();
    static QWidget* mainWindow();
};

}  // namespace panorel
