#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <exception>

namespace tamvo {

// The UI layer's diagnostic log: one line per event on standard output and appended to the
// desktop log that the native host writes too.
class DebugLog {
public:
    DebugLog() = delete;

    // Creates the log folder and file, then writes the start line.
    static void start();
    static void line(const QString& area, const QString& event, const QString& message);
    static void error(const QString& area, const QString& event, const QString& errorText);
    static void error(const QString& area, const QString& event, const std::exception& error);

    static QString filePath();
    // The text of one line without its line feed.
    static QString formatLine(std::chrono::microseconds sinceEpoch, char level, const QString& area,
                              const QString& event, const QString& message);
    // UTC, milliseconds always, microseconds only when they are not zero.
    static QString timeStamp(std::chrono::microseconds sinceEpoch);

private:
    static void write(char level, const QString& area, const QString& event, const QString& message);
};

}  // namespace tamvo
