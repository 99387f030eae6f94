#include "core/file_update_diagnostics_sink.h"

#include <os/standard_dirs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace tamvo::update {

QString FileUpdateDiagnosticsSink::file() const {
    return os::StandardDirs::logDir() + QStringLiteral("/updater.log");
}

void FileUpdateDiagnosticsSink::ensureReady() const {
    try {
        const QString path = file();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile log(path);
        if (!log.exists() && log.open(QIODevice::WriteOnly | QIODevice::Append)) log.close();
    } catch (...) {
        // Logging is best effort.
    }
}

void FileUpdateDiagnosticsSink::record(const UpdateDiagnosticEntry& entry) {
    try {
        const QByteArray line = entry.toRedactedLogLine().toUtf8() + '\n';
        ensureReady();
        QFile log(file());
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        log.write(line);
        log.flush();
        ::fsync(log.handle());
    } catch (...) {
        // Logging is best effort.
    }
}

}  // namespace tamvo::update
