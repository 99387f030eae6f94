#include "desk_config.h"

#include "capture_log.h"
#include "os/user_defaults.h"
#include "web_url_policy.h"

#include <QUrl>

namespace tamvo {

namespace {

QString withoutOuterSlashes(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char('/')) ++first;
    while (last > first && text.at(last - 1) == QLatin1Char('/')) --last;
    return text.mid(first, last - first);
}

// Read on every snapshot: one line per refused value is enough.
void logIgnored(const QString& base) {
    static QString lastLogged;
    if (base == lastLogged) return;
    lastLogged = base;
    CaptureLog::warn(QStringLiteral("config"), QStringLiteral("apiBase"),
                     {{QStringLiteral("ignored"), WebUrlPolicy::loggable(QUrl(base))},
                      {QStringLiteral("reason"), QStringLiteral("insecure")}});
}

}  // namespace

QString DeskConfig::apiBase(const os::UserDefaults& defaults) {
    const std::optional<QString> stored = defaults.stringValue(kOverrideKey);
    if (!stored || stored->trimmed().isEmpty()) return kBuiltInApiBase;
    const QString base = withoutOuterSlashes(*stored);
    if (!WebUrlPolicy::isSecureWebUrl(QUrl(base, QUrl::StrictMode))) {
        logIgnored(base);
        return kBuiltInApiBase;
    }
    return base;
}

}  // namespace tamvo
