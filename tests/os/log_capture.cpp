#include "log_capture.h"

#include <QtGlobal>

namespace tamvo::test {

namespace log_capture {
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
    g_lines.append(QString::fromUtf8(context.category ? context.category : "") + QLatin1Char(' ') + message);
}
}  // namespace
using namespace log_capture;

LogCapture::LogCapture() {
    g_lines.clear();
    g_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture() { qInstallMessageHandler(g_previous); }

const QStringList& LogCapture::lines() const { return g_lines; }

bool LogCapture::contains(const QString& text) const {
    for (const QString& line : g_lines)
        if (line.contains(text)) return true;
    return false;
}

}  // namespace tamvo::test
