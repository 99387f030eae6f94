#pragma once

#include <QFunctionPointer>
#include <QString>

namespace tamvo::os {

// Loads the library at `path` for good (the objects it makes run its code until they are
// destroyed) and returns its function `entryPoint`, or null with the reason in `error`.
QFunctionPointer loadModuleEntry(const QString& path, const char* entryPoint, QString& error);

}  // namespace tamvo::os
