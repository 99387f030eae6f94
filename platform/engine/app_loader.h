#pragma once

#include <QString>

namespace uiengine {

class Engine;

// The entry point every UI-layer module exports.
using AppMainFunction = void (*)(Engine&);
inline constexpr const char* kAppEntryPoint = "tamvo_app_main";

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
};

}  // namespace uiengine
