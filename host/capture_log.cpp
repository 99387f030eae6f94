#include "capture_log.h"

#include "clock/clock.h"
#include "os/log_file.h"
#include "os/standard_dirs.h"

#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tamvo {

namespace {

const QString& logFilePath() {
    // Fixed on first use; the folder is made then and never again.
    static const QString path = [] {
        const QString dir = os::StandardDirs::logDir();
        os::StandardDirs::ensureDir(dir);
        return os::LogFile::desktopLogPath();
    }();
    return path;
}

// The serial queue "tamvo.capture-log": one thread appends the lines in the order queued.
class SerialWriter {
public:
    SerialWriter() : _thread([this] { run(); }) {}

    ~SerialWriter() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _thread.join();
    }

    void enqueue(QByteArray bytes) {
        {
            std::lock_guard lock(_mutex);
            _pending.push_back(std::move(bytes));
        }
        _wake.notify_all();
    }

    void waitUntilIdle() {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return _pending.empty() && !_busy; });
    }

private:
    void run() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return _stopping || !_pending.empty(); });
            if (_pending.empty()) return;  // stopping, and every line is written
            QByteArray bytes = std::move(_pending.front());
            _pending.pop_front();
            _busy = true;
            lock.unlock();
            os::LogFile::append(logFilePath(), bytes);
            lock.lock();
            _busy = false;
            if (_pending.empty()) _idle.notify_all();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<QByteArray> _pending;
    bool _busy = false;
    bool _stopping = false;
    std::thread _thread;  // last, so it starts after the members it uses
};

SerialWriter& queue() {
    static SerialWriter writer;
    return writer;
}

}  // namespace

CaptureLog::Value::Value(const QString& text) : _v(text) {}
CaptureLog::Value::Value(const char* utf8) : _v(QString::fromUtf8(utf8)) {}
CaptureLog::Value::Value(bool flag) : _v(flag) {}
CaptureLog::Value::Value(Description d) : _v(std::move(d)) {}

CaptureLog::Value CaptureLog::Value::description(const QString& text) { return Value(Description{text}); }

QString CaptureLog::Value::render() const {
    if (const auto* text = std::get_if<QString>(&_v)) {
        // Only a space triggers quoting, and nothing inside is escaped.
        return text->contains(QLatin1Char(' ')) ? QLatin1Char('"') + *text + QLatin1Char('"') : *text;
    }
    if (const auto* flag = std::get_if<bool>(&_v)) return *flag ? QStringLiteral("y") : QStringLiteral("n");
    if (const auto* integer = std::get_if<int64_t>(&_v)) return QString::number(*integer);
    if (const auto* real = std::get_if<double>(&_v)) return QString::number(*real, 'g', QLocale::FloatingPointShortest);
    return std::get<Description>(_v).text;
}

bool CaptureLog::CodePointLess::operator()(const QString& a, const QString& b) const {
    return a.toUcs4() < b.toUcs4();
}

QString CaptureLog::line(const QString& level, const QString& area, const QString& event, const Fields& fields) {
    QString text = QStringLiteral("TamvoCapture ") + level + QLatin1Char(' ') + area + QLatin1Char(' ') + event;
    for (const auto& [key, value] : fields) text += QLatin1Char(' ') + key + QLatin1Char('=') + value.render();
    return text;
}

QString CaptureLog::timeStamp(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

void CaptureLog::write(const QString& line) {
    const QByteArray text = (timeStamp(clock().now()) + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8();
    os::LogFile::writeAll(STDERR_FILENO, line.toUtf8() + '\n');
    queue().enqueue(text);
}

void CaptureLog::info(const QString& area, const QString& event, const Fields& fields) {
    write(line(QStringLiteral("I"), area, event, fields));
}

void CaptureLog::warn(const QString& area, const QString& event, const Fields& fields) {
    write(line(QStringLiteral("W"), area, event, fields));
}

QString CaptureLog::filePath() { return logFilePath(); }

void CaptureLog::waitUntilWritten() { queue().waitUntilIdle(); }

}  // namespace tamvo
