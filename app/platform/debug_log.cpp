#include "platform/debug_log.h"

#include "clock/clock.h"
#include "os/standard_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tamvo {

namespace {

// One write per line with O_APPEND, so lines of concurrent writers never mix.
void writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= n;
    }
}

void appendToFile(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, bytes);
    ::close(fd);
}

}  // namespace

QString DebugLog::filePath() { return os::StandardDirs::logDir() + QStringLiteral("/desktop.log"); }

QString DebugLog::timeStamp(std::chrono::microseconds sinceEpoch) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(sinceEpoch);
    const auto micros = (sinceEpoch - ms).count();
    QString text = QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

QString DebugLog::formatLine(std::chrono::microseconds sinceEpoch, char level, const QString& area,
                             const QString& event, const QString& message) {
    return timeStamp(sinceEpoch) + QStringLiteral(" TamvoUI ") + QLatin1Char(level) + QLatin1Char(' ') + area +
           QLatin1Char(' ') + event + QLatin1Char(' ') + message;
}

void DebugLog::start() {
    const QString path = filePath();
    os::StandardDirs::ensureDir(QFileInfo(path).absolutePath());
    appendToFile(path, QByteArray());
    line(QStringLiteral("ui"), QStringLiteral("start"), QStringLiteral("isolate ready"));
}

void DebugLog::line(const QString& area, const QString& event, const QString& message) {
    write('I', area, event, message);
}

void DebugLog::error(const QString& area, const QString& event, const QString& errorText) {
    write('E', area, event, errorText);
}

void DebugLog::error(const QString& area, const QString& event, const std::exception& error) {
    write('E', area, event, QString::fromUtf8(error.what()));
}

void DebugLog::write(char level, const QString& area, const QString& event, const QString& message) {
    const std::chrono::microseconds now{clock().now().toMSecsSinceEpoch() * 1000};
    const QByteArray bytes = formatLine(now, level, area, event, message).toUtf8() + '\n';
    writeAll(STDOUT_FILENO, bytes);
    appendToFile(filePath(), bytes);
}

}  // namespace tamvo
