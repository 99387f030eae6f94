#pragma once

#include <QByteArray>
#include <QString>

namespace tamvo::os {

// The one log file both layers append to, and the whole-line writes they share.
class LogFile {
public:
    // "desktop.log" in StandardDirs::logDir().
    static QString desktopLogPath();
    // Opens `path` for appending (creating it readable by its owner only: the log names what the
    // user did), writes `bytes` with O_APPEND and closes it, so
    // lines of concurrent writers never mix and a removed file is simply created again.
    // Returns false when the file could not be opened or written.
    static bool append(const QString& path, const QByteArray& bytes);
    // Writes all of `bytes` to an open descriptor, retrying short writes and interruptions.
    static bool writeAll(int fd, const QByteArray& bytes);
};

}  // namespace tamvo::os
