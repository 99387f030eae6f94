#include "core/release_tools.h"

#include "core/update_errors.h"
#include "os/linux/loadable_module.h"

#include <QDir>
#include <QFileInfo>

namespace tamvo::update {

namespace {

struct LoadedReleaseTools {
    const ReleaseTools* tools = nullptr;
    QString error;
};

LoadedReleaseTools loadReleaseTools() {
    LoadedReleaseTools loaded;
    // Beside the running executable; the application object may not exist yet (tools, tests).
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString path = QFileInfo(executable).dir().filePath(QLatin1String(kReleaseToolsModuleFile));
    const auto entry = reinterpret_cast<ReleaseToolsEntry>(os::loadModuleEntry(path, kReleaseToolsEntryPoint, loaded.error));
    if (entry) loaded.tools = entry();
    if (entry && !loaded.tools) loaded.error = QStringLiteral("%1 offered no tools").arg(path);
    return loaded;
}

}  // namespace

const ReleaseTools& releaseTools() {
    static const LoadedReleaseTools loaded = loadReleaseTools();
    if (!loaded.tools)
        throw UpdateError(QStringLiteral("The signature and archive tools could not be loaded: ") + loaded.error);
    return *loaded.tools;
}

}  // namespace tamvo::update
