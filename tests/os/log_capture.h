#pragma once

#include <QStringList>

namespace tamvo::test {

// Collects Qt log messages for its lifetime, then restores the previous handler.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const;
    bool contains(const QString& text) const;
};

}  // namespace tamvo::test
