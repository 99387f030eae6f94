#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace keltrig {

using LogFields = std::vector<std::pair<QString, QString>>;

// The plug-in's line in the system log: "[hotkeys] area event key=value key=value".
// Goes through the "tamvo.hotkeys" logging category, so it reaches stderr or the journal.
class HotkeyLog {
public:
    static void info(const QString& area, const QString& event, const LogFields& fields);
    static void error(const QString& area, const QString& event, const LogFields& fields);
    static QString line(const QString& area, const QString& event, const LogFields& fields);
};

}  // namespace keltrig
