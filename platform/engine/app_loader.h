#pragma once

#include <QString>

namespace uiengine {

class Engine;

// The entry point every UI-layer module exports.
using AppMainFunction = void (*)(Engine&);
inline constexpr const char* kAppEntryPoint = "tamvo_app_main";
// What a module may export besides: its preparation, which any thread may run once the
// application object exists.
using AppPrepareFunction = void (*)();
inline constexpr const char* kAppPreparation = "tamvo_app_prepare";

// Loads the UI-layer module and runs its entry point on the engine.
class AppLoader {
public:
    // "libApp.so" beside the running executable.
    static QString defaultModulePath();
    // "libApp.so" in the folder of `executablePath`.
    static QString modulePathBeside(const QString& executablePath);
    // Loads `path`, resolves the entry point and runs it. Returns an empty string on success,
    // otherwise what went wrong.
    static QString loadAndRun(Engine& engine, const QString& path = defaultModulePath());
    // Runs the preparation of the module at `path` when it is loaded already and has one; loads
    // nothing. Any thread.
    static void prepareLoaded(const QString& path);
};

}  // namespace uiengine
