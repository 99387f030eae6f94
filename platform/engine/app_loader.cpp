#include "app_loader.h"

#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace uiengine {

QString AppLoader::defaultModulePath() {
    return modulePathBeside(QCoreApplication::applicationFilePath());
}

QString AppLoader::modulePathBeside(const QString& executablePath) {
    return QFileInfo(executablePath).dir().filePath(QStringLiteral("libApp.so"));
}

QString AppLoader::loadAndRun(Engine& engine, const QString& path) {
    if (!QFileInfo::exists(path)) return QStringLiteral("UI module not found: %1").arg(path);
    // The module lives as long as the process; it is never unloaded, not even by the toolkit at exit
    // (its start-up objects stay reachable from it to the end).
    QLibrary library(path);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    if (!library.load()) return QStringLiteral("cannot load UI module: %1").arg(library.errorString());
    auto entry = reinterpret_cast<AppMainFunction>(library.resolve(kAppEntryPoint));
    if (!entry) return QStringLiteral("UI module %1 has no entry point %2").arg(path, QLatin1String(kAppEntryPoint));
    engine.runEntryPoint([entry](Engine& e) { entry(e); });
    return {};
}

void AppLoader::prepareLoaded(const QString& path) {
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return;
    if (const auto prepare = reinterpret_cast<AppPrepareFunction>(dlsym(module, kAppPreparation))) prepare();
    dlclose(module);
}

}  // namespace uiengine
