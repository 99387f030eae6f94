#pragma once

#include <QDateTime>
#include <QString>

#include <concepts>
#include <cstdint>
#include <map>
#include <variant>

namespace tamvo {

// The native host's structured, append-only log. Lines go to the shared desktop log through one
// serial writer thread; the caller pays only for formatting and the system-log echo.
class CaptureLog {
public:
    CaptureLog() = delete;

    // One field value, written by its kind: text (quoted when it holds a space), y/n, a number,
    // or the description of anything else.
    class Value {
    public:
        Value(const QString& text);
        Value(const char* utf8);
        Value(bool flag);
        template <std::integral T>
            requires(!std::same_as<T, bool>)
        Value(T number) : _v(static_cast<int64_t>(number)) {}
        template <std::floating_point T>
        Value(T number) : _v(static_cast<double>(number)) {}
        // Anything else, already in its textual description; written unchanged, never quoted.
        static Value description(const QString& text);

        QString render() const;

    private:
        struct Description {
            QString text;
        };
        explicit Value(Description d);
        std::variant<QString, bool, int64_t, double, Description> _v;
    };

    // Code-point order, so upper-case keys come before lower-case ones.
    struct CodePointLess {
        bool operator()(const QString& a, const QString& b) const;
    };
    using Fields = std::map<QString, Value, CodePointLess>;

    // The line from the tag to the last field, without time stamp or line feed.
    static QString line(const QString& level, const QString& area, const QString& event, const Fields& fields = {});
    // Time-stamps the line now, echoes it to the system log and queues the append.
    static void write(const QString& line);
    static void info(const QString& area, const QString& event, const Fields& fields = {});
    static void warn(const QString& area, const QString& event, const Fields& fields = {});

    static QString filePath();
    // ISO 8601 in UTC with whole seconds.
    static QString timeStamp(const QDateTime& time);
    // Blocks until every line queued so far is in the file (shutdown and tests).
    static void waitUntilWritten();
};

}  // namespace tamvo
