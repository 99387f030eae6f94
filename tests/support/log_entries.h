#pragma once

#include <QString>

#include <vector>

namespace tamvo::test {

// One entry of the UI layer's debug log: its area, event and message (which may run over several
// lines; stacks do).
struct LogEntry {
    QString area;
    QString event;
    QString message;
};

// The entries of the debug log at `path`, in order; none when it cannot be read.
std::vector<LogEntry> debugLogEntries(const QString& path);

}  // namespace tamvo::test
