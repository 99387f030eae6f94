#include "support/log_entries.h"

#include <QFile>
#include <QRegularExpression>

namespace tamvo::test {

std::vector<LogEntry> debugLogEntries(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    static const QRegularExpression head(QStringLiteral(R"(^\d{4}-\d\d-\d\dT[\d:.]+Z TamvoUI [IE] (\S+) (\S+) (.*)$)"));
    std::vector<LogEntry> entries;
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const auto match = head.match(line);
        if (match.hasMatch())
            entries.push_back({match.captured(1), match.captured(2), match.captured(3)});
        else if (!entries.empty())
            entries.back().message += QLatin1Char('\n') + line;
    }
    return entries;
}

}  // namespace tamvo::test
