#include "platform/debug_log.h"

#include "clock/clock.h"
#include "os/log_file.h"
#include "os/standard_dirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tamvo {


QString DebugLog::filePath() { return os::LogFile::desktopLogPath(); }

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
    os::LogFile::append(path, QByteArray());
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
    // A toolkit warning can arrive from a thread Qt starts while the process winds down, after the
    // application object (and the clock installed for it) is gone; such a line takes the system time.
    const QDateTime time = QCoreApplication::instance() ? clock().now() : QDateTime::currentDateTimeUtc();
    const std::chrono::microseconds now{time.toMSecsSinceEpoch() * 1000};
    const QByteArray bytes = formatLine(now, level, area, event, message).toUtf8() + '\n';
    os::LogFile::writeAll(STDOUT_FILENO, bytes);
    os::LogFile::append(filePath(), bytes);
}

}  // namespace tamvo
