#include "os/linux/loadable_module.h"

#include <QLibrary>

namespace tamvo::os {

QFunctionPointer loadModuleEntry(const QString& path, const char* entryPoint, QString& error) {
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        error = library.errorString();
        return nullptr;
    }
    const QFunctionPointer entry = library.resolve(entryPoint);
    if (!entry) error = QStringLiteral("%1 has no %2").arg(path, QLatin1String(entryPoint));
    return entry;
}

}  // namespace tamvo::os
