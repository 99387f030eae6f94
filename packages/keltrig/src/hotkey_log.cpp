#include "hotkey_log.h"

#include <QLoggingCategory>
#include <QStringList>

namespace keltrig {

namespace {
Q_LOGGING_CATEGORY(hotkeysCategory, "tamvo.hotkeys", QtInfoMsg)
}

QString HotkeyLog::line(const QString& area, const QString& event, const LogFields& fields) {
    QStringList pairs;
    for (const auto& [key, value] : fields) pairs << key + QLatin1Char('=') + value;
    return QStringLiteral("[hotkeys] %1 %2 %3").arg(area, event, pairs.join(QLatin1Char(' ')));
}

void HotkeyLog::info(const QString& area, const QString& event, const LogFields& fields) {
    qCInfo(hotkeysCategory).noquote() << line(area, event, fields);
}

void HotkeyLog::error(const QString& area, const QString& event, const LogFields& fields) {
    qCWarning(hotkeysCategory).noquote() << line(area, event, fields);
}

}  // namespace keltrig
